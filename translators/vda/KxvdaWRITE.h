// The VDA-FS writer: the whole model as a VDA-FS 2.0 file in millimetres.
//
// Free points, free curves (the members of composite curves one by one) and free surfaces are
// written as POINT, CURVE and SURF records; the faces of bodies as a SURF, one CONS per edge use
// (the use's parameter-space curve on the surface, with the CURVE of its edge) and a FACE. The
// entities on no layer go into one set ("WHOLE0", or the first "WHOLEn" that names no layer),
// each layer's members into a set of the layer's name; every group of the model becomes a GROUP
// of the elements its members became. VDA-FS holds only polynomial geometry: rational and offset
// geometry is replaced by polynomial approximations (a replacement that misses its tolerance is
// warned about). A face that cannot be written (no polynomial surface, an edge use without a
// parameter-space curve, or no surface number left) is left out with its CONS, with a warning.
#pragma once

#include <ctime>
#include <iosfwd>
#include <string>

#include "app/KxfileTYPES.h"

class KxdbMODEL;

// The element counts of one write.
struct KxvdaWRITTEN {
    int points = 0, curves = 0, surfaces = 0, cons = 0, faces = 0, sets = 0, groups = 0;
    int facesLeftOut = 0;
};

// Writes the model into the stream; fileName is the name the header gives, when the header's
// date. Failed when the stream failed; a check item for every face or mesh left out.
KxioRESULT KxVdaWriteStream(const KxioCONTEXT& io, KxdbMODEL& model, std::ostream& out,
                            const std::string& fileName, std::time_t when, KxvdaWRITTEN* written = nullptr);

// Writes the model to path (through a temporary file renamed on success): failed when the file
// could not be written; a check item for every face or mesh left out.
KxioRESULT KxVdaWriteFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path);

// True for a VDA-FS element name: at most 8 characters, an ASCII letter, then letters or digits.
bool KxVdaNameP(const std::string& name);
