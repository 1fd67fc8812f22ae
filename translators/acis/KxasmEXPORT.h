// ACIS part-file export: a model written as a set of SAT or SAB files with an assembly description
// (".saa", import/KxlistLN.h) that places them.
//
// Assembly mode (KxAcisWriteFiles, "-write_acis_assembly"): out.sat holds the model's top-level
// entities that are not occurrences; each definition of parts gets one part file out_<part>.sat
// (an assembly definition with parts of its own too), and out.saa lists the occurrence trees. The
// part name is the definition's name cleaned for a file name ("NoName" and a number when nothing
// is left); definitions whose cleaned names meet get "_2", "_3", ... so that no part file is
// written twice. Every occurrence of a repeated assembly keeps its placements.
// "-write_acis_saaonly" writes the description alone.
//
// Layered mode (KxAcisWriteFilesBatch, "-write_layeredfiles"): one part file per layer,
// out_<layer>.sat, one out_no_set.sat for the top-level entities on no layer, and out.saa with a
// part record per file. The output path itself is not written.
//
// Every file goes through a temporary file renamed over its target when all is written.
#pragma once

#include "app/KxioRESULT.h"

#include <string>

class KxdbINSTgroup;
struct KxioCONTEXT;
class KxdbMODEL;
class Kxlayer;

// Assembly mode; Failed unless every file was written; the check list names what the part files
// left out.
KxioRESULT KxAcisWriteFiles(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                            bool saaOnly);
// Layered mode; the same.
KxioRESULT KxAcisWriteFilesBatch(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                                 bool saaOnly);

// The part name of a definition (the name of its only member for a default-named definition of one
// member) and of a layer, cleaned for a file name.
std::u16string KxAcisPartName(const KxdbINSTgroup& definition);
std::u16string KxAcisLayerPartName(const Kxlayer& layer);
// The cleaning: characters that may stand in a file name, leading and trailing white space cut;
// "NoName" and the sum of the source's UTF-16 units modulo 4096 when nothing is left.
std::u16string KxAcisCleanPartName(std::u16string_view name);

// The ACIS model writer of the file type table: the plain export, or the part-file sets that the
// batch switches ask for.
KxioRESULT KxAcisWriteModel(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                            bool summary);
