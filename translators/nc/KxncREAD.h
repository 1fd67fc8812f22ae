// The NC read entry: one G-code program file into curves of the model (the line class KxncLN
// parses the blocks).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/KxfileTYPES.h"
#include "foundation/KxrCOUNT.h"

class KxdbMODEL;
class KxdbTOPent;

// Reads the program of a file into curves of the model (as KxNcReadStream); false also when the
// file cannot be opened (reported, and the reading phase ended).
bool KxNcReadCurves(const KxioCONTEXT& io, KxdbMODEL& model, std::u16string_view path,
                    std::vector<KxrPTR<KxdbTOPent>>& out, KxioRESULT* status = nullptr);

// The reader of the format: the curves go to result. Cut short (with its error line) for a
// program cut short, nothing converted (with its error line) for one that gives no curve, failed
// when the file cannot be read.
KxioRESULT KxNcReadFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                        KxreadRESULT& result);
