// Archive records of B-spline curves and surfaces (native model file).
//
// Curve record (little-endian): int32 form (255: no curve, the record ends),
// byte nonrational, byte 2D, int32 stride (4 - nonrational - 2D), int32 n,
// int32 degree, int32 span hint, (n + degree + 2) knots, (n + 1) x stride
// control values (homogeneous, weight last).
//
// Surface record: int32 stored kind (255: no surface), byte offset (from
// version 170), bytes nonrational, closed in u, closed in v, int32 stride,
// u and v knot headers (n, degree, span hint), u knots, v knots, the net (u
// fastest), the offset distance (offset surfaces), then from version 170 the
// recognition byte and the analytic record (int32 1 for none).
//
// Readers check every field against what the record can hold before anything
// is allocated: unknown form or kind codes, flags other than 0 and 1, a stride
// that disagrees with the flags, degrees or indexes outside the basis limits, a
// span hint outside 0 .. n + 1 (KxbsplKNOTS::Read), sizes beyond the bytes
// left; then the object's validity check (knots finite, non-decreasing, over a
// non-empty range; control values finite; weights non-zero and of one sign) and
// a damaged analytic record. A refused record gets an error line on the message
// stream, marks the reader failed and gives null.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <cstdint>

class KxbinREADER;
class KxbinWRITER;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;

// A new curve, or null: for the missing-curve marker (files above
// version 90; the reader stays good) or for a refused record (reader failed).
KxrPTR<KxgeomBSPLcrv> KxReadBsplCrv(KxbinREADER& in, int32_t version);
// A new KxgeomBSPLsrf or KxbsplOFFSET, or null as for curves.
KxrPTR<KxgeomBSPLsrf> KxReadBsplSrf(KxbinREADER& in, int32_t version);

// The stored kind codes a surface record may carry (0-11) and the form codes of a curve record
// (-1-5): the writer writes no other, the reader reads no other.
bool KxBsplSrfKindKnownP(int32_t kind);
bool KxBsplCrvFormKnownP(int32_t form);

// The current record; null writes the int32 255 alone. A kind or form code outside the set is
// written as general (0). False when a write failed, or (with an error line, nothing written)
// for geometry that fails its validity check, which the reader would refuse.
bool KxWriteBsplCrv(const KxgeomBSPLcrv* crv, KxbinWRITER& out);
bool KxWriteBsplSrf(const KxgeomBSPLsrf* srf, KxbinWRITER& out);
