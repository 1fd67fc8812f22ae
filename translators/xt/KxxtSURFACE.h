// The surface nodes of a transmit file evaluated from their fields, and turned into the model
// surfaces of faces: planes, cylinders, cones, spheres and tori through the import layer's one
// analytic-face builder and seam rule; B-surfaces and constant-parameter surfaces as model
// B-splines; swept and spun surfaces that are analytic ones (a line, or a circle or ellipse along
// its normal, swept; a line or a circle in a plane through the axis spun) as those; other swept
// and spun surfaces (B-curve, ellipse, trimmed and skew sections and profiles) as exact B-splines:
// the section extruded along the sweep, the profile turned about the axis (rational), typed by
// the section's or profile's analytic form; offsets of all these (an offset of an analytic surface
// is the analytic surface it is, along the node's own normal; any other the model's offset of its
// B-spline, an explicit approximation where one is close enough). Blends are not converted yet:
// KxXtSurfaceConvertibleP tells the caller so that it can say why.
//
// Parametrisations (u first; x the x axis, A the axis, y = A x x; angles from x towards y):
//   plane     P + u x + v y
//   cylinder  P + v A + r (cos u x + sin u y)
//   cone      P + v A + rho (cos u x + sin u y), rho = r + v tan(half angle)
//   sphere    C + R (cos v cos u x + cos v sin u y + sin v A)
//   torus     C + (R + r cos v)(cos u x + sin u y) + r sin v A
//   offset    the base's point + d n (n the base's unit normal, d negated for sense "-")
//   swept     the section's point at u + v D (Su the section geometry's derivative, its sense undone)
//   spun      the profile's point at u turned by the angle v about the axis line (Su the profile's
//             derivative as evaluated, turned with it; Sv = axis x (S - F), F the foot on the axis)
// The natural normal Su x Sv of these points out of cylinders, cones, spheres and tori, along the
// normal of a plane. The surface's own sense is not used in evaluation: a face applies it.
#pragma once

#include "foundation/KxrCOUNT.h"
#include "geometry/KxsrfINTtrace.h"
#include "translators/xt/KxxtPROJECT.h"

#include <array>
#include <cstddef>
#include <vector>

class KxdbLOOP;
class KxgeomBOX;
class KxxtCURVE;
class KxgeomBSPLcrv;
class KxxtINTSECT;
class KxgeomBSPLsrf;
class KxnameTABLE;
class KxxtBSPLINEsurf;
class KxxtNURBSsrf;
class KxxtSURFACEdata;
class KxxtSURFACE;
struct KximportANALYTIC;

// The kinds converted to model surfaces: plane, cylinder, cone, sphere, torus, B-surface,
// constant-parameter surface, swept and spun surfaces whose section or profile converts (a line
// swept along itself does not), and offsets of these.
bool KxXtSurfaceConvertibleP(const KxxtSURFACE& s);

// The point, dS/du and dS/dv at uv (out: three 3-vectors) by the parametrisations above; false
// for a node that cannot be evaluated. The B-spline kinds are converted once and kept with the
// node; a B-surface is evaluated on its surface continued (to first order) as its surface data
// node records, so that points a little beyond the face's own patch can be had.
bool KxXtSurfaceEvalDerivs(const KxxtSURFACE& s, const double uv[2], double out[9]);

// How strongly the surface bends along the unit tangent direction dir at uv (not negative; a
// measure for step lengths along curves on it), with tu the unit direction round the axis at u:
// plane 0; cylinder |tu.d| / r; cone the same with the radius at v (0 where it is gone); sphere
// 1 / R; torus |tu.d| / (R + r cos v) + |tv.d| / r (tv round the tube); swept surface the
// section's curvature times the cosine of dir with the section; spun surface the profile's
// curvature times the cosine with the turned profile plus |tv.d| / h (tv round the axis from the
// node's x axis, h the profile point's distance from the axis); offset 1 / (1/k + |offset|) of
// the base's k; B-surface its model surface's, 0 while none has been made (this makes none);
// blend 1 / radius; 1 for every other kind.
double KxXtSurfaceNormalCurvature(const KxxtSURFACE& s, const double uv[2], const double dir[3]);

// The bending of a surface node told to the surface intersection tracer while it marches over the
// node's model surface: KxXtSurfaceNormalCurvature at the node's own parameters of the point
// (KxXtSurfaceParamsAt). Planes, cylinders, cones, spheres, tori, swept and spun surfaces whose
// section or profile is a line, circle, ellipse, B-curve, constant-parameter curve or a trimmed
// one of these, and offsets of all these answer; every other node (B-surfaces among them, which
// bend as their model surface does) leaves it to the model surface (ActiveP false), as does a
// point whose parameters are not found.
class KxxtSRFbend final : public KxsrfBEND
{
  public:
    explicit KxxtSRFbend(const KxxtSURFACE& s);
    bool ActiveP() const { return active_; }
    double NormalCurvature(const double* p, const double* uv, const double* dir) override;
    // The node's parameters (as KxXtSurfaceEvalDerivs takes them) of point p on or near the
    // surface: a swept surface's section parameter is that of the section point nearest p seen
    // along the sweep, a spun surface's profile parameter that of the profile point nearest p in
    // the half plane through the axis, and its angle the turn from there to p; the analytic
    // kinds in closed form (a cone's v from the foot on its line in that half plane). Under an
    // offset the base's. Each search starts from the last parameter found, then from the nearest
    // of 64 samples. False where the node is not of these kinds or no section or profile point
    // comes within 1e-4 of the curve's size (plus the offsets over it).
    bool ParamsAt(const double* p, double uv[2]);

  private:
    bool CurveParamAt(const double* p, double& t);
    void Reduce(const double* x, double* r) const;

    const KxxtSURFACE* node_ = nullptr;
    const KxxtSURFACE* base_ = nullptr; // under the offsets
    const KxxtCURVE* curve_ = nullptr;  // the section or profile
    bool active_ = false, anyParam_ = false;
    double t0_ = 0.0, t1_ = 0.0, size_ = 0.0, offsets_ = 0.0;
    double axis_[3] = {0, 0, 1}, origin_[3] = {0, 0, 0};
    std::vector<double> samples_; // reduced points of the curve at even parameters
    double last_ = 0.0;
    bool lastSet_ = false;
};

// The model surface a B-surface or constant-parameter surface node has made already (null when it
// has none: none is made here), and uv wrapped into its periods and clamped to its ranges (at).
const KxgeomBSPLsrf* KxXtKeptModelSrf(const KxxtSURFACE& s, const double uv[2], double at[2]);

// The continuation a B-surface's surface data node records: for u (index 0) and v (1) the side
// code (-1 none, 0 the start, 1 the end, 2 both) and the parameter lengths at the start and end,
// where the extended interval differs from the original by at least 1e-6 and the original end is
// not marked 'P'; intervals with an end unset give none. The direction code: -1 none, 0 u, 1 v,
// 2 both.
int KxXtSurfaceDataExtension(const KxxtSURFACEdata& data, int sides[2], double starts[2], double ends[2]);

// The foot of point p on a B-surface, constant-parameter surface, blend or an offset of one (followed as
// deep as the conversion follows offsets): uv in: the start (the largest double in both for none),
// out: the foot's parameters; foot, the unit normal there (the surface's own, Su x Sv) and dist
// (in: the distance expected, the largest double for none; out: (p - foot) . normal). A foot found
// within 1e-6 of the expected distance is taken. Otherwise, while the foot stays on a side of the
// patch, the patch is continued to first order (along its tangent planes) beyond that side, by
// the parameter length that reaches the point times 2, 4, 8, 15, 25, 40, 100 and 250 in turn (eight
// rounds at most), and the point projected again; the parameters then run on past the patch's
// ranges. An offset projects onto its base with the expected distance moved by the offset and
// moves the foot along the normal. A blend projects onto the tube its ball sweeps
// (KxXtBlendProjectPt: uv[0] the spine parameter). False, with uv set to the largest double, for
// other kinds and when no foot is found.
bool KxXtSurfaceProjectPt(const KxxtSURFACE& s, const double* p, double uv[2], double foot[3],
                          double normal[3], double& dist);
// The same projection with extension onto a model surface made for a node (the surface a swept or
// spun node, or an offset of one, is projected onto: KxXtProjectionSrf).
bool KxXtModelSrfProjectPt(const KxgeomBSPLsrf& s, const double* p, double uv[2], double foot[3],
                           double normal[3], double& dist);
// The model surface that points in box project onto for a swept or spun node or an offset of one
// (its model surface over the box); null for other kinds, which project by KxXtSurfaceProjectPt
// or in closed form.
KxrPTR<KxgeomBSPLsrf> KxXtProjectionSrf(const KxxtSURFACE& s, const KxgeomBOX& box);
// The model curve of an intersection curve node from point a to point b (both null: from the
// first to the last point of its chart; without a chart either, from the start limit's point to
// the end limit's), traced between its two surfaces (the model surfaces of a
// face on each, made large enough for the box of the ends and the chart with room to spare) by the
// one surface intersection tracer, its steps sized by the nodes' own bending (KxxtSRFbend), and
// fitted by cubics through the traced points within 1e-6 of the box's size. It leaves a towards the first
// chart point away from a; a == b traces a closed curve. Null when a surface does not convert or the trace
// fails.
KxrPTR<KxgeomBSPLcrv> KxXtIntersectionCrv(const KxxtINTSECT& c, const double* a, const double* b);
// The points and unit tangents of that trace (the curve's ends included), and the size of the box
// it ran in; false where the trace cannot be made or a surface is a blend's boundary.
bool KxXtIntTracePts(const KxxtINTSECT& c, const double* a, const double* b, std::vector<double>& points,
                     std::vector<double>& tangents, double& size);
// The analytic surface of a plane, cylinder, cone, sphere or torus node (or of an offset of one)
// as the import layer's builder takes it: a right-handed unit frame from (origin, axis or normal,
// x axis made square to it). False for other kinds and for unsound values (a radius not above
// zero, a half angle not below a right angle, an offset that turns the surface inside out).
bool KxXtAnalyticForm(const KxxtSURFACE& s, KximportANALYTIC& form);

// The model B-spline of a B-surface's data node: sizes from the node, the vertices (listed with v
// varying fastest in the file) in the model's u-fastest net, homogeneous when rational, each knot
// vector written from its knot and multiplicity lists, which must fill it exactly, then clamped.
// Null when the node fails (an invalid knot sequence is also a warning naming it).
KxrPTR<KxgeomBSPLsrf> KxXtNurbsSrfToBspl(const KxxtNURBSsrf& n);
// The same for a constant-parameter surface's data node (nonrational, vertices u fastest, the
// first n + degree + 2 knots of each knot vector node).
KxrPTR<KxgeomBSPLsrf> KxXtBsplineSrfToBspl(const KxxtBSPLINEsurf& b);

// A face runs against its surface when exactly one of the face's and the surface's senses is
// reversed ("-" or "?"); a sense not given (-1) counts as forward.
bool KxXtFaceReversedP(int faceSense, int surfaceSense);

// The model surface of a face on this surface node (a B-surface's own patch, without its surface
// data node's continuation): the face's loops (their edges made) bound an
// analytic surface, which the builder makes as large as they and the box of the face's vertex-loop
// points need; the seam rule places its seam and may join a band's two loops across a seam edge
// (loops changes then). reversed (KxXtFaceReversedP): u and v are exchanged, which turns the
// normal round; a swept or spun surface whose own normal runs against its analytic form's turns it
// once more. Null when nothing can be made.
KxrPTR<KxgeomBSPLsrf> KxXtFaceSrf(const KxxtSURFACE& s, std::vector<KxrPTR<KxdbLOOP>>& loops,
                                  const KxgeomBOX& vertexBox, bool reversed, KxnameTABLE* table);

// Two surface nodes made ready for projecting the points of one run (a blend's supports, the
// surfaces of an intersection curve): analytic nodes project in closed form, the B-spline kinds
// onto their own patch continued as KxXtSurfaceProjectPt does, and a swept or spun node (or an
// offset of one) onto its model surface over the box of the points (narrow sides widened to 2 %
// of the largest on both ends, then grown by its own extent on every side). A node may be null:
// it never projects.
class KxxtSRFpair
{
  public:
    KxxtSRFpair(const KxxtSURFACE* s0, const KxxtSURFACE* s1, const double* pts, std::size_t count);

    // The foot of P on surface k (0 or 1) with the expected signed distance `hint` (along the
    // surface's normal; kXtNoDistanceHint for none): uv in the start values (the largest double
    // for none), out the foot's parameters; foot and the unit normal out.
    bool Project(int k, const double* P, double hint, double uv[2], double foot[3], double normal[3]) const;
    // Whether surface k can be projected onto.
    bool UsableP(int k) const;

  private:
    std::array<const KxxtSURFACE*, 2> node_{};
    std::array<KxxtANALYform, 2> form_{};
    std::array<KxrPTR<KxgeomBSPLsrf>, 2> model_;
};
