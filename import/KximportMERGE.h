// The import layer's entry for the readers: a format descriptor that takes KxImportMerge gets the merge of
// what it read into the model (import/KxdbIMPORT.h) with the progress meter, the product's body preparation
// and orientation (import/KxbodyORIENT.h) and the source-system code reset after each file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/KxfileTYPES.h"

class KxdbMODEL;
class KxmsgSTREAM;

// The merge of one read: the model's merge of imported entities, then the source-system code
// reset. The read's new entities become those whose display is to be generated. While it merges,
// the context's stream is the thread's message stream (the merge's jobs hold their messages
// through it) and its sink the installed progress sink.
bool KxMergeReadEntities(const KxioCONTEXT& io, KxdbMODEL& model, KxreadRESULT& read, int32_t type);

// The outcome of a read that made nothing: a file that holds geometry and gave no entity is a
// failed import, named on the stream as an error with the file's path, its status nothing
// converted (false); anything else stands (true).
bool KxImportMadeSomethingP(KxmsgSTREAM& ms, KxreadRESULT& read, bool fileHoldsGeometry,
                            std::u16string_view path);

// A file that ends before its data does: the status becomes cut short and an error line names
// the format and the file ("ACIS: the file is cut short; what came before the cut is kept: ..."),
// then where the cut is when the reader knows it (", line 12", ", byte 484").
void KxImportCutShort(KxmsgSTREAM& ms, KxioRESULT& io, std::u16string_view format, std::u16string_view path,
                      std::u16string_view where = {});
// The place texts for KxImportCutShort: "line 12", "byte 484".
std::u16string KxCutLineText(int64_t line);
std::u16string KxCutByteText(int64_t byte);

// Takes what a reader kept apart into the read's result: the status (made no better) and the
// check list; a cut-short one prints its error line as KxImportCutShort does.
void KxImportTakeIo(KxmsgSTREAM& ms, KxreadRESULT& read, KxioRESULT&& from, std::u16string_view format,
                    std::u16string_view path);

// The merge of what the reader of an imported format read, for its descriptor: KxMergeReadEntities
// as a typed result (Failed when it broke off).
KximportMERGE KxImportMerge();
