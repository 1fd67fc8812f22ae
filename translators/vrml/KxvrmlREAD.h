// The VRML read entry: a file is parsed into a scene (translators/vrml/KxvrmlMODEL.h), with the
// Inline files it names, and converted into model entities (translators/vrml/KxvrmlIMPORT.h).
#pragma once

#include "app/KxfileTYPES.h"
#include "translators/vrml/KxvrmlMODEL.h"

#include <iosfwd>
#include <string>
#include <vector>

class KxdbMODEL;
class KxdbTOPent;

// How one read went: its status (cut short when the file, or a file it inlines, ends inside a
// statement) with the check list of the statements passed over, and whether the file held nodes
// to convert.
struct KxvrmlREADinfo {
    KxioRESULT io;
    bool heldNodes = false;
    bool lostInline = false;       // an Inline file that the scene names was refused or failed
    int32_t inlineConversions = 0; // inlined scenes converted (each file at most twice)
};

// Reads a VRML file into the model; the new top-level entities go to out. Ends two phases of the
// progress meter on every path. False (and nothing in the model) when the file cannot be opened
// or is no VRML file. info (when given) receives how the read went.
bool KxVrmlReadEntities(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                        std::vector<KxrPTR<KxdbTOPent>>& out, const KxvrmlREADopts& opts,
                        KxvrmlREADinfo* info = nullptr);
// The same from an opened stream (fuzzing, benchmarks): no Inline is read.
bool KxVrmlReadStream(const KxioCONTEXT& io, KxdbMODEL& model, std::istream& in, const std::u16string& path,
                      std::vector<KxrPTR<KxdbTOPent>>& out, const KxvrmlREADopts& opts,
                      KxvrmlREADinfo* info = nullptr);
// The same with the switches of the translator options.
bool KxVrmlReadEntities(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                        std::vector<KxrPTR<KxdbTOPent>>& out);

// The read entry of the descriptor: the read with the translator options into result. The answer
// is cut short for a file cut short (with its error line) or one with an Inline file that was not
// read (the refusal's error line names it), nothing converted (with its error line) for a file
// whose nodes convert to nothing, failed for a file that cannot be opened or is no VRML file; its
// check list holds what was passed over.
KxioRESULT KxVrmlReadFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                          KxreadRESULT& result);
