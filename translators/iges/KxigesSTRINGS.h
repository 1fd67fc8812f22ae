// String-table entries of the IGES reader's messages.
#pragma once

#include "resources/KxstringIDS.h"

namespace igesstr
{
// Gives the messages of the IGES reader their numeric ids as named constants, so that code can
// refer to a text by name instead of by number. Being inline constexpr, they can be included in
// many translation units and used in constant expressions. The ids in this list are distinct but
// not contiguous: 62491 is followed by 62493, so an id must not be worked out by adding to a
// neighbour.
inline constexpr int kStrTooManyErrors = 62490;
inline constexpr int kStrTooManyWarnings = 62491;
inline constexpr int kStrAtLine = 62493;
inline constexpr int kStrAtLineColumn = 62494;
inline constexpr int kStrEndAfterLine = 62531;
inline constexpr int kStrShortLine = 62532;
inline constexpr int kStrInvalidEntity = 62556;
inline constexpr int kStrWeight = 62559;
inline constexpr int kStrSplineSegments = 62562;
inline constexpr int kStrSplineBreaks = 62563;
inline constexpr int kStrCompositeEmpty = 62564;
inline constexpr int kStrNegativeTuples = 62565;
inline constexpr int kStrOffsetBase = 62566;
inline constexpr int kStrOffsetDistance = 62567;
inline constexpr int kStrOffsetDistanceCurve = 62568;
inline constexpr int kStrTypeMismatch = 62569;
inline constexpr int kStrBadColor = 62570;
inline constexpr int kStrInvalidInputPointer = 62571;
inline constexpr int kStrGlobalMissing = 62572;
inline constexpr int kStrInvalidRecordType = 62573;
inline constexpr int kStrDeMismatch = 62574;
inline constexpr int kStrInvalidPointer = 62575;
inline constexpr int kStrHollerithCount = 62576;
inline constexpr int kStrNoTerminate = 62577;
inline constexpr int kStrEntityType = 62578;
inline constexpr int kStrExternalFile = 62581;
inline constexpr int kStrNoRecordEnd = 62582;
inline constexpr int kStrInvalidValue = 62589;
inline constexpr int kStrDeNotFound = 63006;
// From here the values no longer rise with the lines: 62549 follows 63006. A new entry has to be
// compared with the whole list, not just the last line, to avoid a duplicate.
inline constexpr int kStrZeroRadius = 62549;
inline constexpr int kStrNoCurves = 62555;
inline constexpr int kStrNoShell = 62557;
inline constexpr int kStrShellNoFaces = 62558;
inline constexpr int kStrConeAngle = 62579;
inline constexpr int kStrOffsetNoBase = 62580;
inline constexpr int kStrBoundedNoBoundary = 62875;
inline constexpr int kStrBadKnots = 62536;
inline constexpr int kStrNearKnots = 62535;
inline constexpr int kStrKnotGap = 62537;
inline constexpr int kStrParamOutside = 62560;
inline constexpr int kStrParamOrder = 62561;
inline constexpr int kStrOrphans = 63051;
inline constexpr int kStrFileLimit = 63040;
inline constexpr int kStrLoneInstance = 69740;
} // namespace igesstr
