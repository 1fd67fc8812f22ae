// The DXF writer: every free curve of a model as a LINE or SPLINE entity of a
// DXF file (the cross sections hand it a model of their section curves).
#pragma once

#include <string>

#include "app/KxfileTYPES.h"

class KxdbMODEL;
class KxdbTOPent;
class KxdxfLN;

// Writes the entity when it is a free curve, else nothing; true when written.
bool KxDxfWriteEnt(KxdxfLN& writer, KxdbTOPent* ent);
// Writes the model's free curves to path as DXF (a straight curve as a LINE, any other as a
// SPLINE, with the plane normal when it is planar) and says how many went into it. A model
// without a curve to write gives no file (nothing converted; an older file stays). Failed when the file
// cannot be written (the old one then stays as it was); a check item when curves were left out. written: the
// number of curves written.
KxioRESULT KxDxfWriteFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                          int* written = nullptr);
