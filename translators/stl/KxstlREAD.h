// The STL read entry: one STL file, text or binary, into one polygon mesh of the model (the line
// class KxstlLN reads the facets).
#pragma once

#include <string>
#include <string_view>

#include "app/KxfileTYPES.h"

class KxdbMODEL;
class KxdbPOLYGON;
struct KxstlCUT;

// Reads one STL file into a new polygon mesh of the model (registered and named after the file's
// base name). Null with empty set: the file holds an empty solid (success, nothing added); null
// without it: failure (a file that cannot be opened is reported).
KxdbPOLYGON* KxStlReadMesh(const KxioCONTEXT& io, KxdbMODEL& model, std::u16string_view fileName, bool& empty,
                           KxstlCUT* cut = nullptr);

// The reader of the format: the mesh goes to result. Whole also for a file that holds no facets
// (there was nothing to convert); cut short, with its error line naming the line or byte, for a
// file that ends before its facets do (the whole facets before the cut stay); failed when the file
// cannot be read.
KxioRESULT KxStlReadFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                         KxreadRESULT& result);
