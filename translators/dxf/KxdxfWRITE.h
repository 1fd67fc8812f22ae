// The DXF writer: every free curve of a model as a LINE or SPLINE entity of a
// DXF file (the cross sections hand it a model of their section curves).
#pragma once

#include <string>

class KxdbMODEL;
class KxdbTOPent;
class KxdxfLN;

// Writes the model's free curves to path as DXF (a straight curve as a LINE,
// any other as a SPLINE, with the plane normal when it is planar); false when
// the file cannot be written (the old one then stays as it was). written: the
// number of curves written.
bool KxDxfExportFile(KxdbMODEL& model, const std::u16string& path, int* written = nullptr);
// Writes the entity when it is a free curve, else nothing; true when written.
bool KxDxfWriteEnt(KxdxfLN& writer, KxdbTOPent* ent);
// The save dispatcher's DXF output: a model without free curves is refused
// with a message and no file; after the file, the line saying how many curves
// went into it.
bool KxDxfSaveModel(KxdbMODEL& model, const std::u16string& path);
