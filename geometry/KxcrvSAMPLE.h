// Sampling of B-spline curves and surfaces: the parameters at which a curve or
// surface is evaluated so that the polyline (or grid) through the points
// follows it. The parameters are chosen from the control polygon alone, span
// by span, by a fineness value (a turning-angle limit) and an optional
// chord-length bound, with caps on the total (5000 samples a curve, 9000 grid
// points a surface) and a minimum.
#pragma once

#include "geometry/KxmeshINFO.h"

#include <cstdint>
#include <vector>

class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class KxbsplKNOTS;

// Most samples a curve gets; most grid points a surface gets.
inline constexpr int KxCRV_SAMPLE_CAP = 5000;
inline constexpr int KxSRF_SAMPLE_CAP = 9000;

// ---- the rule, span by span (exposed for tests) ----
// One span of the control polygon: its knot range and the first knot index.
struct KxsampleSPAN {
    double start = 0.0, end = 0.0;
    int32_t knot = 0; // index j of knots[j] = start (degree <= j <= n)
};
// The spans of positive length of the active range, in order.
std::vector<KxsampleSPAN> KxSampleSpans(const KxbsplKNOTS& knots);
// Turning of the control polygon over each span (negative: a corner before the
// span). pts: n + 1 points of 3 doubles (dehomogenised).
std::vector<float> KxSpanAngles(const KxbsplKNOTS& knots, const std::vector<KxsampleSPAN>& spans,
                                const std::vector<double>& pts);
// Length of each span's control legs divided by the chord bound.
std::vector<float> KxSpanLegLengths(const KxbsplKNOTS& knots, const std::vector<KxsampleSPAN>& spans,
                                    const std::vector<double>& pts, double bound);
// Samples for an accumulated turning and relative leg length (negative: no
// bound) at fineness f; -1 when the turning is below the threshold.
int KxSpanSampleCount(double angle, double legs, float f) noexcept;
// Samples of each span (a span's count includes its start); the total is 1 plus the sum.
std::vector<int> KxDistributeSpanSamples(const std::vector<float>& angles, const std::vector<float>* legs,
                                         float f);
// Scales the counts by factor with a running remainder that carries only over
// spans left without samples.
void KxScaleSampleCounts(std::vector<int>& counts, double factor);
// Raises the total (1 plus the sum) to at least m.
void KxRaiseSampleCounts(std::vector<int>& counts, int m);
// The smallest parameter step between the samples of a direction whose knot range is range: a
// span shorter than it gets no samples inside, however long it is in space.
double KxSampleMinStep(double range);
// The sample parameters of the spans; mergeTiny drops the breakpoint after a
// tiny first span or before a tiny last one (surfaces merge, curves do not).
std::vector<double> KxEmitSampleParams(const KxbsplKNOTS& knots, const std::vector<KxsampleSPAN>& spans,
                                       const std::vector<int>& counts, bool mergeTiny);

// ---- curves and surfaces ----
// The sample parameters of a curve at fineness f, chord bound b (0 none) and
// minimum m; points (3 doubles each) when asked for. Refuses an invalid curve.
int KxCrvSampleParams(const KxgeomBSPLcrv& curve, float f, double b, int m, std::vector<double>* params,
                      std::vector<double>* points = nullptr);

// The sample grid of a surface.
struct KxsrfSAMPLES {
    bool surfaceFlag = false;      // in: one family wanted; out: one family given
    int32_t isoCounts[2] = {0, 0}; // in: fixed-u lines wanted (above 0: one family); out: lines
    int32_t sampleCounts[2] = {0, 0};
    std::vector<double> isoValues[2];
    std::vector<double> sampleValues[2];
    std::vector<double> points; // when asked for
    // in: a tiny first or last span is merged with its neighbour (the breakpoint between them is
    // no sample), which suits a display grid; a fit that must follow every span switches it off.
    bool mergeShortEnds = true;
};
// Refuses an invalid surface.
void KxSrfSampleGrid(const KxgeomBSPLsrf& srf, float f, double b, int m, KxsrfSAMPLES& out, bool wantPoints);
