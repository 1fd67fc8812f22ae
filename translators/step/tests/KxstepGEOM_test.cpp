/*
 * Checks how STEP units, placements, curves and surfaces turn into scales, frames and B-splines. A
 * test writes a few instances as text, often with the tested entity as #100, has them wrapped and
 * parsed, and asks for one instance by number; the answer is geometry or null. What is made is
 * evaluated at chosen parameters and compared with points or equations worked out by hand.
 * Refusals count as much as successes: bad knots, bad weights, missing references and entities
 * that refer to themselves must give null. Surfaces also take a box, which bounds those without
 * edges of their own. A last test converts a folder of corpus files and logs counts by type.
 */
#include "translators/step/KxstepGEOM.h"
#include "translators/step/KxstepUNITS.h"

#include <gtest/gtest.h>

#include <array>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxbsplRECORD.h"
#include "foundation/KxbinSTREAM.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxvecMATH.h"
#include "model/KxdbMODEL.h"
#include "platform/KxwideTEXT.h"
#include "platform/tests/KxcorpusDIR.h"
#include "translators/step/KxstepREAD.h"
#include "step_test_util.h"

namespace
{

namespace fs = std::filesystem;

// Contexts whose units are the instances #1..#9 given; the context is #10.
std::string Units(const std::string& units, const std::string& refs)
{
    // The refs go unchanged into the unit list of #10, so they must name instances that the units
    // text defines: Units(kMilli + kRadian, "#1,#2") gives a context with a length and an angle
    // unit.
    return units + "\n#10=(GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNIT_ASSIGNED_CONTEXT((" + refs +
           ")) REPRESENTATION_CONTEXT('',''));";
}

// The instance numbers of these constants are fixed because they refer to each other: #1 here is
// the unit that kInch counts in, so kInch has to be joined with this text.
const std::string kMilli = "#1=(LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.));";
// #2 is the base of kDegree, which has to be joined with this text for its factor to have a unit.
const std::string kRadian = "#2=(NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.));";
// Defines #3 to #5. The inch is 25.4 of #1, so its size comes from following #4 to the millimetre,
// not from the name 'INCH'.
const std::string kInch = "#3=(CONVERSION_BASED_UNIT('INCH',#4) LENGTH_UNIT() NAMED_UNIT(#5));\n"
                          "#4=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#1);\n"
                          "#5=DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);";
// The degree is 0.0174532925 of the radian #2. The digits are cut short on purpose of the
// comparison below: pi/180 differs by about 2e-11, far more than the 1e-15 allowed there.
const std::string kDegree = "#6=(CONVERSION_BASED_UNIT('DEGREE',#7) NAMED_UNIT(#5) PLANE_ANGLE_UNIT());\n"
                            "#7=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925),#2);";
// A unit 5% larger than the metre: no named unit has its size.
const std::string kLongMetre = "#8=(LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT($,.METRE.));\n"
                               "#3=(CONVERSION_BASED_UNIT('LONG METRE',#4) LENGTH_UNIT() NAMED_UNIT(#5));\n"
                               "#4=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.05),#8);\n"
                               "#5=DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);";
// Takes the number #1 as kMilli does, so the two cannot be joined in one file. The expected result
// is that of a context without a length unit.
const std::string kDeci = "#1=(LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.DECI.,.METRE.));";

TEST(StepUnits, LengthAndAngleOfContexts)
{
    struct Case {
        const char* what;
        std::string data;
        KxlenUNIT modelUnit; // the model's unit before (undetermined: empty model)
        double scale;        // expected scale; -1 without length unit
        // The model's unit once ApplyLength has run. It differs from modelUnit just where the
        // model had no unit and the file gave a usable one; the deci prefix leaves it
        // undetermined.
        KxlenUNIT unitAfter;
        double angle; // expected angle factor; -1 without angle unit
    };
    // Stands for an empty model. The loop does not call SetUnit for it, so the model keeps the
    // state it was constructed with.
    const KxlenUNIT none(KxlenUNIT::kNoPrefix, KxlenUNIT::kUndetermined);
    const KxlenUNIT mm(KxlenUNIT::kMilli, KxlenUNIT::kMeters);
    const KxlenUNIT inch(KxlenUNIT::kNoPrefix, KxlenUNIT::kInches);
    const KxlenUNIT metre(KxlenUNIT::kNoPrefix, KxlenUNIT::kMeters);
    const Case cases[] = {
        {"millimetre, empty model", Units(kMilli + kRadian, "#1,#2"), none, 1.0, mm, 1.0},
        {"inch, empty model", Units(kMilli + kRadian + kInch, "#3,#2"), none, 1.0, inch, 1.0},
        {"inch into millimetres", Units(kMilli + kRadian + kInch, "#3,#2"), mm, 25.4, mm, 1.0},
        {"millimetres into inches", Units(kMilli, "#1"), inch, 1.0 / 25.4, inch, -1},
        {"5% factor", Units(kLongMetre, "#3"), none, 1.05, metre, -1},
        {"5% factor into millimetres", Units(kLongMetre, "#3"), mm, 1050.0, mm, -1},
        {"deci prefix", Units(kDeci, "#1"), none, -1, none, -1},
        {"degree", Units(kMilli + kRadian + kDegree, "#1,#6"), none, 1.0, mm, 0.0174532925},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = KxStepParseText(KxStepFile(c.data));
        // A failed ASSERT leaves the whole test, not just this round of the loop, so the cases
        // after it are not run.
        ASSERT_FALSE(m->ErrorP());
        // 10 is the number that Units gives the context.
        auto units = KxStepContextUnits(*m, 10);
        ASSERT_TRUE(units);
        // A new model for each case, because ApplyLength may set the unit and the next case must
        // not start from it.
        KxdbMODEL model;
        if (c.modelUnit.DeterminedP())
            model.SetUnit(c.modelUnit);
        // The tolerance is relative to the scale: about 1e-9 for 1050 and 4e-14 for 1/25.4. For a
        // missing length unit the expected value is the marker -1 itself.
        EXPECT_NEAR(units->ApplyLength(model), c.scale, 1e-12 * std::fabs(c.scale));
        // Has to come after ApplyLength, which is the call that gives an empty model its unit.
        EXPECT_EQ(model.Unit(), c.unitAfter);
        EXPECT_NEAR(units->AngleFactor(), c.angle, 1e-15);
        // The context scale: the angle factor moves to the reading model, a missing unit gives 1.
        KxdbMODEL model2;
        // The first model may already carry the file's unit, which would turn a case meant for an
        // empty model into a conversion, so the second call gets a model in the starting state.
        if (c.modelUnit.DeterminedP())
            model2.SetUnit(c.modelUnit);
        // Set beforehand so that a context without an angle unit can be seen to leave the factor
        // alone.
        m->angleFactor = kKxStepDegree;
        const double scale = KxStepContextScale(*m, 10, model2);
        // The marker -1 does not pass through this function: for the deci prefix ApplyLength gives
        // -1, and the scale here is 1.
        EXPECT_NEAR(scale, c.scale > 0 ? c.scale : 1.0, 1e-12 * scale);
        // With an angle unit the file's factor replaces the preset one, for example 1 for radians;
        // in the millimetres-into-inches case there is none and kKxStepDegree must still be there.
        EXPECT_NEAR(m->angleFactor, c.angle > 0 ? c.angle : kKxStepDegree, 1e-15);
    }
}

// The limit lies between a relative difference of 1e-13, which is rounding, and 0.005, which is a
// real scale. A coarser limit would lose units that are close to a standard one but not equal to
// it.
TEST(StepUnits, ScaleIsAppliedBeyondRounding)
{
    EXPECT_TRUE(KxStepScaleNeededP(1.05));
    // Factors below 1 count as well, so the comparison must look at the size of the difference and
    // not at its sign.
    EXPECT_TRUE(KxStepScaleNeededP(0.995));
    EXPECT_TRUE(KxStepScaleNeededP(25.4));
    EXPECT_FALSE(KxStepScaleNeededP(1.0));
    EXPECT_FALSE(KxStepScaleNeededP(1.0 + 1e-13));
}

// An instance of another type (#1 is a point) and a number that is not in the file (99) both give
// no units object, and the scale falls back to 1, so a caller can multiply by it without a check.
TEST(StepUnits, NoContextUnits)
{
    auto m = KxStepParseText(KxStepFile("#1=CARTESIAN_POINT('',(0.,0.,0.));"));
    EXPECT_FALSE(KxStepContextUnits(*m, 1));
    EXPECT_FALSE(KxStepContextUnits(*m, 99));
    KxdbMODEL model;
    // Zero and the unset reference are what an absent context may look like to a caller; neither
    // may fail.
    EXPECT_EQ(KxStepContextScale(*m, 0, model), 1.0);
    EXPECT_EQ(KxStepContextScale(*m, kStepUnsetRef, model), 1.0);
    EXPECT_EQ(KxStepContextScale(*m, 1, model), 1.0);
}

// Reads placements and operators into frames of an origin and three axes. The directions are
// chosen so that shortcuts show: #2 has length 5, #11 has its axis along the usual x axis, #14
// carries a scale of 2, #15 gives the same direction twice, and #16 has no location.
TEST(StepFrames, PlacementsAndOperators)
{
    const std::string data = "#1=CARTESIAN_POINT('',(1.,2.,3.));\n"
                             "#2=DIRECTION('',(0.,0.,5.));\n"
                             "#3=DIRECTION('',(1.,0.,0.));\n"
                             "#4=DIRECTION('',(0.,1.,0.));\n"
                             "#10=AXIS2_PLACEMENT_3D('',#1,#2,$);\n"
                             "#11=AXIS2_PLACEMENT_3D('',#1,#3,$);\n"
                             "#12=AXIS2_PLACEMENT_2D('',#1,#4);\n"
                             "#13=AXIS1_PLACEMENT('',#1,#3);\n"
                             "#14=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','','',$,#4,#1,2.,#3);\n"
                             "#15=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','','',#3,$,#1,1.,#3);\n"
                             "#16=AXIS2_PLACEMENT_3D('',$,#2,$);\n"
                             "#17=VECTOR('',#2,4.);";
    auto m = KxStepParseText(KxStepFile(data));
    ASSERT_FALSE(m->ErrorP());
    // The triple product of the axes must be 1; a left-handed frame would give -1. This makes the
    // check too strict for an operator that mirrors, so #14 is checked by separate lines.
    const auto orthonormal = [](const KxframeREC& f) {
        EXPECT_NEAR(KxDotProduct(f.xAxis, f.yAxis, 3), 0, 1e-12);
        EXPECT_NEAR(KxDotProduct(f.xAxis, f.zAxis, 3), 0, 1e-12);
        EXPECT_NEAR(KxDotProduct(f.xAxis, f.xAxis, 3), 1, 1e-12);
        double c[3];
        KxCrossProduct(c, f.xAxis, f.yAxis);
        EXPECT_NEAR(KxDotProduct(c, f.zAxis, 3), 1, 1e-12);
    };
    KxframeREC f;
    ASSERT_TRUE(KxStepFindTransform(*m, 10, f));
    EXPECT_EQ(f.origin[2], 3.0);
    // The axis (0, 0, 5) arrives with length 1. With no reference direction given, x falls on (1,
    // 0, 0).
    EXPECT_EQ(f.zAxis[2], 1.0);
    EXPECT_EQ(f.xAxis[0], 1.0);
    EXPECT_EQ(f.yAxis[1], 1.0);
    // Projecting the default (1, 0, 0) onto the plane across this axis would give a zero vector,
    // so another x axis has to be picked.
    ASSERT_TRUE(KxStepFindTransform(*m, 11, f)); // axis along the default first axis
    EXPECT_NEAR(f.xAxis[0], 0.0, 1e-12);
    orthonormal(f);
    ASSERT_TRUE(KxStepFindTransform(*m, 12, f)); // 2D: z is always (0, 0, 1)
    EXPECT_EQ(f.zAxis[2], 1.0);
    // In a 2D placement the direction given is that of x, so #4 = (0, 1, 0) comes out as the x
    // axis.
    EXPECT_EQ(f.xAxis[1], 1.0);
    // An axis placement says nothing about x, so the choice is left open and just the orthonormal
    // frame is asked for.
    ASSERT_TRUE(KxStepFindTransform(*m, 13, f));
    orthonormal(f);
    // An operator keeps the side of its given second axis, mirrored when it must; no scale.
    ASSERT_TRUE(KxStepFindTransform(*m, 14, f));
    EXPECT_EQ(f.zAxis[0], 1.0);
    EXPECT_GT(f.yAxis[1], 0.99);
    // Shows that the 2. of #14 has not reached the axes; whoever needs the operator's scale has to
    // read it elsewhere.
    EXPECT_NEAR(KxDotProduct(f.yAxis, f.yAxis, 3), 1, 1e-12);
    EXPECT_NEAR(KxDotProduct(f.xAxis, f.zAxis, 3), 0, 1e-12);
    EXPECT_FALSE(KxStepFindTransform(*m, 15, f)); // first axis along the third: no frame
    EXPECT_FALSE(KxStepFindTransform(*m, 16, f)); // no location
    // #1 is a point, which is not taken for a placement at that point.
    EXPECT_FALSE(KxStepFindTransform(*m, 1, f));
    double v[3];
    ASSERT_TRUE(KxStepVectorToVec(*m, 17, v));
    // The direction (0, 0, 5) is brought to length 1 before the magnitude 4 is applied; without
    // that step the result would be 20.
    EXPECT_EQ(v[2], 4.0);
    // A bare direction has no magnitude and is refused, though it has the three numbers.
    EXPECT_FALSE(KxStepVectorToVec(*m, 2, v));
}

// A parsed file whose curve or surface instance is #100.
struct Parsed {
    // The parse result is not checked here; a test that depends on a clean parse asserts ErrorP on
    // m itself.
    explicit Parsed(const std::string& data) : m(KxStepParseText(KxStepFile(data))) {}
    // Gives null when the instance cannot be turned into a curve, so a test can use the result
    // directly as a yes or no.
    KxrPTR<KxgeomBSPLcrv> Curve(int32_t ref = 100)
    {
        return KxStepCurveToBsplFull(m->FindInstance(ref), *m, true);
    }
    // The box matters for surfaces without limits, such as a plane or a cylinder. B-spline and
    // rectangular trimmed surfaces get an empty one in these tests, because their extent comes
    // from the file.
    KxrPTR<KxgeomBSPLsrf> Surface(const KxgeomBOX& box, int32_t ref = 100)
    {
        return KxStepSurfaceToBspl(KxGlobalIoContext().messages, m->FindInstance(ref), *m, {}, box, false);
    }
    std::unique_ptr<KxstepMODEL> m;
};

// The point comes back through p because ASSERT_EQ needs a function that returns void. A failed
// evaluation ends this helper alone: p is then left as it was and the calling test goes on.
void CurvePoint(const KxgeomBSPLcrv& c, double t, double* p)
{
    double out[3];
    // Order 0 asks for the point without derivatives, so three doubles are enough room.
    ASSERT_EQ(c.EvalDerivs(t, 0, out, false, false), 0);
    std::copy(out, out + 3, p);
}

// An arch whose x values are 0, 1, 2, 3: x alone tells which point, or which end, a curve has
// reached. It takes the numbers #1 to #4, so further instances start at #5.
const std::string kFourPts = "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(1.,1.,0.));\n"
                             "#3=CARTESIAN_POINT('',(2.,1.,0.));\n#4=CARTESIAN_POINT('',(3.,0.,0.));\n";

// A frame at (1, 2, 3) whose normal is -x, x axis y and y axis -z.
const std::string kFrame = "#1=CARTESIAN_POINT('',(1.,2.,3.));\n#2=DIRECTION('',(-1.,0.,0.));\n"
                           "#3=DIRECTION('',(0.,1.,0.));\n#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n";

// A knot vector fits when its multiplicities add up to points + degree + 1. Here that is 4 + 3 + 1
// = 8, so (4,4) is good and (3,4) with its 7 is refused. The numbers come from a file, so they
// must be checked before they size or index anything.
TEST(StepCurves, BsplineCurvesAndHostileParameters)
{
    struct Case {
        const char* what;
        std::string curve;
        bool made;
    };
    // Some cases satisfy the sum so that another rule must catch them: the decreasing knots have 2
    // + 1 + 1 + 2 = 6 = 4 + 1 + 1, and degree 7 has 8 + 4 = 12 = 4 + 7 + 1. The huge
    // multiplicities overflow a 32-bit sum. A Bezier curve of degree 2 needs an odd number of
    // points, as each span adds two, so four points leave a broken span.
    const Case cases[] = {
        {"one Bezier span",
         "B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.)",
         true},
        {"multiplicities short",
         "B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,(3,4),(0.,1.),.UNSPECIFIED.)",
         false},
        {"lists of unequal length",
         "B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.,2.),.UNSPECIFIED.)",
         false},
        {"decreasing knots",
         "B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,(2,1,1,2),(0.,2.,1.,3.),."
         "UNSPECIFIED.)",
         false},
        {"empty range",
         "B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,(4,4),(1.,1.),.UNSPECIFIED.)",
         false},
        {"degree 0",
         "B_SPLINE_CURVE_WITH_KNOTS('',0,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,(1,1,1,1),(0.,1.,2.,3.),."
         "UNSPECIFIED.)",
         false},
        {"degree above the points",
         "B_SPLINE_CURVE_WITH_KNOTS('',7,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,(8,4),(0.,1.),.UNSPECIFIED.)",
         false},
        {"huge multiplicity",
         "B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,(2147483647,2147483647),(0.,1.),"
         ".UNSPECIFIED.)",
         false},
        {"negative multiplicity",
         "B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,(-4,8),(0.,1.),.UNSPECIFIED.)",
         false},
        {"missing point",
         "B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#99),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.)",
         false},
        {"point of another type",
         "B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#100),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.)",
         false},
        {"Bezier curve", "BEZIER_CURVE('',3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.)", true},
        {"Bezier curve of broken spans", "BEZIER_CURVE('',2,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.)", false},
        {"quasi-uniform curve", "QUASI_UNIFORM_CURVE('',2,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.)", true},
        {"rational Bezier",
         "(BEZIER_CURVE() B_SPLINE_CURVE(3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.) BOUNDED_CURVE() CURVE() "
         "GEOMETRIC_REPRESENTATION_ITEM() RATIONAL_B_SPLINE_CURVE((1.,2.,2.,1.)) REPRESENTATION_ITEM(''))",
         true},
        {"rational with a zero weight",
         "(BOUNDED_CURVE() B_SPLINE_CURVE(3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.) "
         "B_SPLINE_CURVE_WITH_KNOTS((4,4),(0.,1.),"
         ".UNSPECIFIED.) CURVE() GEOMETRIC_REPRESENTATION_ITEM() RATIONAL_B_SPLINE_CURVE((1.,0.,1.,1.)) "
         "REPRESENTATION_ITEM(''))",
         false},
        {"rational with too few weights",
         "(BOUNDED_CURVE() B_SPLINE_CURVE(3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.) "
         "B_SPLINE_CURVE_WITH_KNOTS((4,4),(0.,1.),"
         ".UNSPECIFIED.) CURVE() GEOMETRIC_REPRESENTATION_ITEM() RATIONAL_B_SPLINE_CURVE((1.,1.,1.)) "
         "REPRESENTATION_ITEM(''))",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // As the curve itself is #100, the case with #100 in its point list names the curve as its
        // own point, while #99 is not in the file.
        Parsed p(kFourPts + "#100=" + c.curve + ";");
        // The refused cases parse without error too, so the null must come from the conversion and
        // not from a file that was not read.
        ASSERT_FALSE(p.m->ErrorP());
        KxrPTR<KxgeomBSPLcrv> crv = p.Curve();
        ASSERT_EQ(crv != nullptr, c.made);
        if (!crv)
            continue;
        EXPECT_TRUE(crv->ValidP());
        double a[3], b[3];
        // With full multiplicity at both ends a curve starts on its first control point and ends
        // on its last, also with weights, so one check of x = 0 and x = 3 serves the cases that
        // are made.
        CurvePoint(*crv, crv->RangeStart(), a);
        CurvePoint(*crv, crv->RangeEnd(), b);
        EXPECT_NEAR(a[0], 0.0, 1e-12);
        EXPECT_NEAR(b[0], 3.0, 1e-12);
    }
}

// Three points with the middle weight cos 45 degrees give an exact quarter circle of radius 2. The
// middle is (0.5 + 0.7071) / 0.8536 = 1.4142 in x and y, at distance 2; without the weight it
// would be 1.5 in both, at distance 2.12. So a lost weight shows at once.
TEST(StepCurves, RationalQuarterCircleFromComplexInstance)
{
    const std::string pts = "#1=CARTESIAN_POINT('',(2.,0.,0.));\n#2=CARTESIAN_POINT('',(2.,2.,0.));\n"
                            "#3=CARTESIAN_POINT('',(0.,2.,0.));\n";
    // The text shared by #100 and #101. It ends before the rational part, so the two instances
    // differ in that part alone.
    const std::string parts = "(BOUNDED_CURVE() B_SPLINE_CURVE(2,(#1,#2,#3),.CIRCULAR_ARC.,.F.,.F.) "
                              "B_SPLINE_CURVE_WITH_KNOTS((3,3),(0.,1.),.UNSPECIFIED.) CURVE() "
                              "GEOMETRIC_REPRESENTATION_ITEM() ";
    Parsed p(pts + "#100=" + parts +
             "RATIONAL_B_SPLINE_CURVE((1.,0.7071067811865476,1.)) REPRESENTATION_ITEM(''));\n" +
             "#101=" + parts + "REPRESENTATION_ITEM(''));");
    KxrPTR<KxgeomBSPLcrv> c = p.Curve();
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->NonrationalP());
    // The form comes from .CIRCULAR_ARC. in the file.
    EXPECT_EQ(c->form, KxgeomBSPLcrv::FORM_CIRCLE);
    // The knots run from 0 to 1, so k / 16 covers the curve with both ends included.
    for (int k = 0; k <= 16; ++k) {
        double q[3];
        CurvePoint(*c, k / 16.0, q);
        EXPECT_NEAR(std::hypot(q[0], q[1]), 2.0, 1e-12) << k;
    }
    EXPECT_FALSE(p.Curve(101)); // without its rational part
}

// Line parameters count in lengths of the line's vector: #7 starts at the origin with a vector of
// length 2, so parameter t lies at x = 2t. Several instances refer to themselves or to each other
// and must be refused instead of being followed without end.
TEST(StepCurves, LinesPolylinesTrimsAndSurfaceCurves)
{
    const std::string data = kFourPts +
                             "#5=DIRECTION('',(1.,0.,0.));\n#6=VECTOR('',#5,2.);\n"
                             "#7=LINE('',#1,#6);\n"
                             "#8=POLYLINE('',(#1,#2,#3,#4));\n"
                             "#9=POLYLINE('',(#1));\n"
                             "#10=TRIMMED_CURVE('',#7,(PARAMETER_VALUE(0.5)),(PARAMETER_VALUE(1.5)),.F.,"
                             ".PARAMETER.);\n"
                             "#11=TRIMMED_CURVE('',#7,(#2),(#3),.T.,.CARTESIAN.);\n"
                             "#12=SURFACE_CURVE('',#8,(#7),.CURVE_3D.);\n"
                             "#13=SEAM_CURVE('',#14,(#7),.CURVE_3D.);\n"
                             "#14=SEAM_CURVE('',#13,(#7),.CURVE_3D.);\n"
                             "#15=COMPOSITE_CURVE('',(#16),.F.);\n"
                             "#16=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.F.,#7);\n"
                             "#17=TRIMMED_CURVE('',#17,(#2),(#3),.T.,.CARTESIAN.);\n"
                             "#100=CARTESIAN_POINT('',(0.,0.,0.));";
    Parsed p(data);
    ASSERT_FALSE(p.m->ErrorP());
    double a[3], b[3];
    KxrPTR<KxgeomBSPLcrv> line = p.Curve(7);
    ASSERT_TRUE(line);
    CurvePoint(*line, line->RangeEnd(), b);
    // An untrimmed line has no end of its own; the conversion gives the piece from its point to
    // the tip of its vector.
    EXPECT_EQ(b[0], 2.0);
    KxrPTR<KxgeomBSPLcrv> poly = p.Curve(8);
    ASSERT_TRUE(poly);
    // N() is the highest index, not the count: four points give 3.
    EXPECT_EQ(poly->N(), 3);
    EXPECT_FALSE(p.Curve(9)); // one point is no curve
    // Parameters 0.5 and 1.5 lie at x = 1 and x = 3, and the sense .F. swaps the ends.
    KxrPTR<KxgeomBSPLcrv> trim = p.Curve(10);
    ASSERT_TRUE(trim);
    CurvePoint(*trim, trim->RangeStart(), a);
    CurvePoint(*trim, trim->RangeEnd(), b);
    EXPECT_EQ(a[0], 3.0); // reversed: from the second trim to the first
    EXPECT_EQ(b[0], 1.0);
    KxrPTR<KxgeomBSPLcrv> trimPts = p.Curve(11);
    ASSERT_TRUE(trimPts);
    CurvePoint(*trimPts, trimPts->RangeStart(), a);
    // The trimming points #2 and #3 lie at y = 1, off the line, which runs at y = 0. The curve
    // starts at the point given and not at its foot on the line.
    EXPECT_EQ(a[1], 1.0);
    KxrPTR<KxgeomBSPLcrv> onSrf = p.Curve(12);
    ASSERT_TRUE(onSrf);
    // The surface curve is replaced by its 3D curve #8, hence the same four points.
    EXPECT_EQ(onSrf->N(), 3);
    EXPECT_FALSE(p.Curve(13)); // surface curves that refer to each other end
    KxrPTR<KxgeomBSPLcrv> comp = p.Curve(15);
    ASSERT_TRUE(comp);
    CurvePoint(*comp, comp->RangeStart(), a);
    EXPECT_EQ(a[0], 2.0);      // the segment runs against its curve
    EXPECT_FALSE(p.Curve(17)); // a trimmed curve on itself ends
    // In this file #100 is a plain point, so it gives no curve.
    EXPECT_FALSE(p.Curve(100));
    double q[3];
    // Here a polyline's parameter counts legs from 0: 2.5 is the middle between #3 at x = 2 and #4
    // at x = 3. The end 3.0 still belongs to the range.
    EXPECT_TRUE(KxStepPolylinePointAt(p.m->FindInstance(8), *p.m, 2.5, q));
    EXPECT_EQ(q[0], 2.5);
    EXPECT_TRUE(KxStepPolylinePointAt(p.m->FindInstance(8), *p.m, 3.0, q));
    EXPECT_EQ(q[0], 3.0);
    EXPECT_FALSE(KxStepPolylinePointAt(p.m->FindInstance(8), *p.m, 3.5, q));
    EXPECT_FALSE(KxStepPolylinePointAt(p.m->FindInstance(8), *p.m, -0.5, q));
    // Comparisons with NaN are false, so a test of the form t < 0 || t > 3 would let it through to
    // an index.
    EXPECT_FALSE(KxStepPolylinePointAt(p.m->FindInstance(8), *p.m, NAN, q));
    // A line goes on in both directions, so a negative parameter is valid: -1 times the vector
    // length 2 gives x = -2.
    EXPECT_TRUE(KxStepLinePointAt(p.m->FindInstance(7), *p.m, -1.0, q));
    EXPECT_EQ(q[0], -2.0);
}

// A 3 x 2 net of points z = x y over rows of u: the file lists the u rows.
std::string SurfacePoints()
{
    // Point (i, j) gets the number 2i + j + 1, so #4 = (1, 1, 1) and #6 = (2, 1, 2). Tests that
    // add instances therefore start at #7.
    std::string s;
    int n = 1;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j)
            s += "#" + std::to_string(n++) + "=CARTESIAN_POINT('',(" + std::to_string(i) + ".," +
                 std::to_string(j) + ".," + std::to_string(i * j) + ".));\n";
    return s;
}

TEST(StepSurfaces, EverySurfaceFormIsKeptInTheNativeRecord)
{
    // The form a file declares becomes the stored kind (8 ruled, 9 quadric, 10 generalised cone
    // included); the native record keeps it, and the record written is the record read.
    const std::string net = "((#1,#2),(#3,#4),(#5,#6))";
    // The net and the knots are the same in each case and just the form changes. The kind must
    // therefore come from what the file declares, even where the points do not have that shape.
    const struct {
        const char* form;
        int32_t kind;
    } forms[] = {{".UNSPECIFIED.", 0},        {".PLANE_SURF.", 1},
                 {".CYLINDRICAL_SURF.", 2},   {".CONICAL_SURF.", 3},
                 {".SPHERICAL_SURF.", 4},     {".TOROIDAL_SURF.", 5},
                 {".SURF_OF_REVOLUTION.", 6}, {".SURF_OF_LINEAR_EXTRUSION.", 7},
                 {".RULED_SURF.", 8},         {".QUADRIC_SURF.", 9},
                 {".GENERALISED_CONE.", 10}};
    for (const auto& f : forms) {
        SCOPED_TRACE(f.form);
        Parsed p(SurfacePoints() + "#100=B_SPLINE_SURFACE_WITH_KNOTS('',2,1," + net + "," + f.form +
                 ",.F.,.F.,.F.,(3,3),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.);");
        // An empty box is enough, as a B-spline surface is bounded by its knots.
        KxrPTR<KxgeomBSPLsrf> s = p.Surface(KxgeomBOX());
        ASSERT_TRUE(s);
        EXPECT_EQ(s->kind, f.kind);
        std::vector<std::byte> first;
        KxbinWRITER w(first);
        ASSERT_TRUE(KxWriteBsplSrf(s.get(), w));
        KxbinREADER r(first);
        // Read back from the bytes just written, so the kind has to survive both directions.
        KxrPTR<KxgeomBSPLsrf> back = KxReadBsplSrf(r, 180);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->kind, f.kind);
        std::vector<std::byte> second;
        KxbinWRITER w2(second);
        ASSERT_TRUE(KxWriteBsplSrf(back.get(), w2));
        // Comparing the bytes covers the whole record: a field that the reader dropped or changed
        // would show here even if the kind were right.
        EXPECT_EQ(second, first);
    }
}

// The knot rule holds for each direction by itself: u has 3 points of degree 2, so 3 + 2 + 1 = 6 =
// 3 + 3; v has 2 points of degree 1, so 2 + 1 + 1 = 4 = 2 + 2. The weights must form a grid of the
// same size as the net and be positive.
TEST(StepSurfaces, BsplineSurfacesRoundTrip)
{
    const std::string net = "((#1,#2),(#3,#4),(#5,#6))";
    struct Case {
        const char* what;
        std::string surface;
        bool made;
    };
    const Case cases[] = {
        {"with knots",
         "B_SPLINE_SURFACE_WITH_KNOTS('',2,1," + net +
             ",.UNSPECIFIED.,.F.,.F.,.F.,(3,3),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.)",
         true},
        {"u knots short",
         "B_SPLINE_SURFACE_WITH_KNOTS('',2,1," + net +
             ",.UNSPECIFIED.,.F.,.F.,.F.,(3,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.)",
         false},
        {"v knots decrease",
         "B_SPLINE_SURFACE_WITH_KNOTS('',2,1," + net +
             ",.UNSPECIFIED.,.F.,.F.,.F.,(3,3),(2,2),(0.,1.),(1.,0.),.UNSPECIFIED.)",
         false},
        {"ragged net",
         "B_SPLINE_SURFACE_WITH_KNOTS('',2,1,((#1,#2),(#3,#4),(#5)),.UNSPECIFIED.,.F.,.F.,.F.,(3,3),(2,2),(0."
         ",1.),(0.,1.),.UNSPECIFIED.)",
         false},
        {"degree beyond the net",
         "B_SPLINE_SURFACE_WITH_KNOTS('',3,1," + net +
             ",.UNSPECIFIED.,.F.,.F.,.F.,(4,4),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.)",
         false},
        {"Bezier", "BEZIER_SURFACE('',2,1," + net + ",.UNSPECIFIED.,.F.,.F.,.F.)", true},
        {"quasi-uniform", "QUASI_UNIFORM_SURFACE('',2,1," + net + ",.UNSPECIFIED.,.F.,.F.,.F.)", true},
        {"rational",
         "(BOUNDED_SURFACE() B_SPLINE_SURFACE(2,1," + net +
             ",.UNSPECIFIED.,.F.,.F.,.F.) "
             "B_SPLINE_SURFACE_WITH_KNOTS((3,3),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.) "
             "GEOMETRIC_REPRESENTATION_ITEM() RATIONAL_B_SPLINE_SURFACE(((1.,1.),(2.,2.),(1.,1.))) "
             "REPRESENTATION_ITEM('') SURFACE())",
         true},
        {"rational weight grid short",
         "(BOUNDED_SURFACE() B_SPLINE_SURFACE(2,1," + net +
             ",.UNSPECIFIED.,.F.,.F.,.F.) "
             "B_SPLINE_SURFACE_WITH_KNOTS((3,3),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.) "
             "GEOMETRIC_REPRESENTATION_ITEM() RATIONAL_B_SPLINE_SURFACE(((1.,1.),(2.,2.))) "
             "REPRESENTATION_ITEM('') SURFACE())",
         false},
        {"rational negative weight",
         "(BOUNDED_SURFACE() B_SPLINE_SURFACE(2,1," + net +
             ",.UNSPECIFIED.,.F.,.F.,.F.) "
             "B_SPLINE_SURFACE_WITH_KNOTS((3,3),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.) "
             "GEOMETRIC_REPRESENTATION_ITEM() RATIONAL_B_SPLINE_SURFACE(((1.,1.),(-2.,2.),(1.,1.))) "
             "REPRESENTATION_ITEM('') SURFACE())",
         false},
        {"rational part missing",
         "(BOUNDED_SURFACE() B_SPLINE_SURFACE(2,1," + net +
             ",.UNSPECIFIED.,.F.,.F.,.F.) "
             "B_SPLINE_SURFACE_WITH_KNOTS((3,3),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.) "
             "GEOMETRIC_REPRESENTATION_ITEM() REPRESENTATION_ITEM('') SURFACE())",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed p(SurfacePoints() + "#100=" + c.surface + ";");
        // A case that is to be refused may already be reported by the parser; a clean parse is
        // demanded just of those that must be made.
        ASSERT_TRUE(!c.made || !p.m->ErrorP());
        KxrPTR<KxgeomBSPLsrf> s = p.Surface(KxgeomBOX());
        ASSERT_EQ(s != nullptr, c.made);
        if (!s)
            continue;
        EXPECT_TRUE(s->ValidP());
        // The highest index in each direction: 3 rows give 2 for u, 2 columns give 1 for v.
        // Swapped directions would fail here.
        EXPECT_EQ(s->Knots(0).n, 2);
        EXPECT_EQ(s->Knots(1).n, 1);
        // The corners are the file's corner points: u runs along the rows.
        for (int corner = 0; corner < 4; ++corner) {
            double u, v, out[3];
            s->CornerParams(corner, u, v);
            ASSERT_EQ(s->EvalDerivs(u, v, 0, out, nullptr, false), 0);
            // The corners go round the patch: (0, 0), (2, 0), (2, 1), (0, 1). At corner 2 the
            // height is 2 * 1 = 2. Weights do not move the corners, so the rational surface passes
            // the same check.
            const double x = corner == 1 || corner == 2 ? 2.0 : 0.0;
            const double y = corner >= 2 ? 1.0 : 0.0;
            EXPECT_NEAR(out[0], x, 1e-12);
            EXPECT_NEAR(out[1], y, 1e-12);
            EXPECT_NEAR(out[2], x * y, 1e-12);
        }
    }
}

// A plane has no edges, so its patch is cut to cover the given box, here a flat one lying in the
// plane z = 5.
TEST(StepSurfaces, PlaneOverTheLoopsBox)
{
    Parsed p("#1=CARTESIAN_POINT('',(0.,0.,5.));\n#2=DIRECTION('',(0.,0.,1.));\n"
             "#3=AXIS2_PLACEMENT_3D('',#1,#2,$);\n#100=PLANE('',#3);");
    KxgeomBOX box;
    const double a[3] = {-1, -2, 5}, b[3] = {3, 4, 5};
    box.AddPt(a);
    box.AddPt(b);
    KxrPTR<KxgeomBSPLsrf> s = p.Surface(box);
    ASSERT_TRUE(s);
    double u, v, out[3];
    s->CornerParams(0, u, v);
    ASSERT_EQ(s->EvalDerivs(u, v, 0, out, nullptr, false), 0);
    EXPECT_NEAR(out[2], 5.0, 1e-12);
    // Strictly less: the patch reaches past the box, so that loops on its border do not fall on
    // the edge of the surface.
    EXPECT_LT(out[0], -1.0);
    EXPECT_FALSE(p.Surface(KxgeomBOX())); // nothing to cover
}

TEST(StepSurfaces, AnalyticSurfacesOnTheirPlacements)
{
    // Each surface on the frame of kFrame; f gives the implicit equation in local coordinates.
    struct Case {
        const char* surface;
        // Zero for a point on the surface, in the coordinates of the placement; the loop converts
        // each model point before the call.
        std::function<double(double, double, double)> f;
        int32_t kind;
    };
    // The slope for the cone's 30., which shows that angles are read as degrees in a file without
    // a unit context.
    const double t = std::tan(30.0 * M_PI / 180.0);
    // The revolved circle satisfies the same equation as the torus of radii 5 and 1 but keeps the
    // kind of a revolution. A torus of major radius 0 is a sphere of its minor radius, and its
    // kind must say so.
    const Case cases[] = {
        {"CYLINDRICAL_SURFACE('',#4,2.)", [](double x, double y, double) { return std::hypot(x, y) - 2.0; },
         KxgeomBSPLsrf::KIND_CYLINDER},
        {"CONICAL_SURFACE('',#4,1.,30.)",
         [t](double x, double y, double z) { return std::hypot(x, y) - (1.0 + z * t); },
         KxgeomBSPLsrf::KIND_CONE},
        {"SPHERICAL_SURFACE('',#4,2.)",
         [](double x, double y, double z) { return std::sqrt(x * x + y * y + z * z) - 2.0; },
         KxgeomBSPLsrf::KIND_SPHERE},
        {"TOROIDAL_SURFACE('',#4,5.,1.)",
         [](double x, double y, double z) { return std::hypot(std::hypot(x, y) - 5.0, z) - 1.0; },
         KxgeomBSPLsrf::KIND_TORUS},
        {"TOROIDAL_SURFACE('',#4,1.,3.)", // the tube crosses the axis: its far side lies beyond it
         [](double x, double y, double z) {
             // The distance from the axis has no sign, so the far side needs a second form. At the
             // inner end of the tube, 1 - 3 = -2, the distance is 2: the first form gives |2 - 1|
             // - 3 = -2, the second |2 + 1| - 3 = 0.
             const double rho = std::hypot(x, y);
             return std::min(std::fabs(std::hypot(rho - 1.0, z) - 3.0),
                             std::fabs(std::hypot(rho + 1.0, z) - 3.0));
         },
         KxgeomBSPLsrf::KIND_TORUS},
        {"SURFACE_OF_REVOLUTION('',#6,#7)",
         [](double x, double y, double z) { return std::hypot(std::hypot(x, y) - 5.0, z) - 1.0; },
         KxgeomBSPLsrf::KIND_REVOLUTION},
        {"TOROIDAL_SURFACE('',#4,0.,3.)",
         [](double x, double y, double z) { return std::sqrt(x * x + y * y + z * z) - 3.0; },
         KxgeomBSPLsrf::KIND_SPHERE},
    };
    KxgeomBOX box;
    // In the frame's coordinates the box runs from z = -2 to z = 4, while the cone's apex lies at
    // z = -1 / tan 30 = -1.73. The cone's equation holds on one side of the apex, so the patch
    // must stop there although the box goes on.
    const double lo[3] = {-3, -1, 0}, hi[3] = {3, 5, 6};
    box.AddPt(lo);
    box.AddPt(hi);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.surface);
        // #6: a circle of radius 1 about the point 5 along x, in the plane of x and z; #7: the z axis.
        Parsed p(kFrame +
                 "#5=CARTESIAN_POINT('',(1.,7.,3.));\n#8=DIRECTION('',(0.,0.,1.));\n"
                 "#9=AXIS2_PLACEMENT_3D('',#5,#8,#3);\n#6=CIRCLE('',#9,1.);\n#7=AXIS1_PLACEMENT('',#1,#2);\n"
                 "#100=" +
                 c.surface + ";");
        ASSERT_FALSE(p.m->ErrorP());
        KxrPTR<KxgeomBSPLsrf> s = p.Surface(box);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->kind, c.kind);
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 8; ++j) {
                // Nine values in each direction, both ends included, so seams, poles and the
                // borders of a patch are tested as well as its inside.
                const double u = s->RangeStart(0) + (s->RangeEnd(0) - s->RangeStart(0)) * i / 8.0;
                const double v = s->RangeStart(1) + (s->RangeEnd(1) - s->RangeStart(1)) * j / 8.0;
                double q[3];
                ASSERT_EQ(s->EvalDerivs(u, v, 0, q, nullptr, false), 0);
                // Frame: origin (1, 2, 3), x = (0, 1, 0), y = (0, 0, -1), z = (-1, 0, 0).
                EXPECT_NEAR(c.f(q[1] - 2.0, 3.0 - q[2], 1.0 - q[0]), 0.0, 1e-9);
            }
    }
}

// An offset surface is kept as its basis surface with a distance. Nested offsets are folded
// together: #102 is 1 on top of the 2 of #100, so it has the distance 3 on the net of #7.
TEST(StepSurfaces, OffsetSurfaces)
{
    Parsed p(SurfacePoints() + "#7=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#2),(#5,#6)),.UNSPECIFIED.,.F.,.F."
                               ",.F.,(2,2),(2,2),(0.,1.),"
                               "(0.,1.),.UNSPECIFIED.);\n"
                               "#100=OFFSET_SURFACE('',#7,2.,.F.);\n#101=OFFSET_SURFACE('',#101,2.,.F.);\n"
                               "#102=OFFSET_SURFACE('',#100,1.,.F.);");
    ASSERT_FALSE(p.m->ErrorP());
    for (const auto& [ref, distance] : {std::pair{100, 2.0}, std::pair{102, 3.0}}) {
        KxrPTR<KxgeomBSPLsrf> s = p.Surface(KxgeomBOX(), ref);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->GetKind(), KxgeomBSPLsrf::KIND_OFFSET);
        EXPECT_EQ(s->OffsetDistance(), distance);
        EXPECT_EQ(s->Knots(0).n, 1); // the basis net, the distance beside it
    }
    EXPECT_FALSE(p.Surface(KxgeomBOX(), 101)); // an offset of itself
}

TEST(StepCurves, ConicsOnTheirPlacements)
{
    // In the frame of kFrame the point #7 is (2, 0) and #8 is (0, 2), so they mark 0 and 90
    // degrees on the circle #5. The ellipse has the half axes 3 along x and 1 along y.
    const std::string data = kFrame +
                             "#5=CIRCLE('',#4,2.);\n#6=ELLIPSE('',#4,3.,1.);\n"
                             "#7=CARTESIAN_POINT('',(1.,4.,3.));\n#8=CARTESIAN_POINT('',(1.,2.,1.));\n"
                             "#9=TRIMMED_CURVE('',#5,(#7),(#8),.T.,.CARTESIAN.);\n"
                             "#10=TRIMMED_CURVE('',#5,(#7),(#8),.F.,.CARTESIAN.);\n"
                             "#11=TRIMMED_CURVE('',#5,(PARAMETER_VALUE(90.)),(PARAMETER_VALUE(0.)),.T.,"
                             ".PARAMETER.);\n"
                             "#12=CIRCLE('',#4,0.);\n#100=CARTESIAN_POINT('',(0.,0.,0.));";
    Parsed p(data);
    ASSERT_FALSE(p.m->ErrorP());
    // Local coordinates of a model point in the frame.
    const auto local = [](const double* q, double* xy) {
        xy[0] = q[1] - 2.0;
        xy[1] = 3.0 - q[2];
        // The return value is the distance from the plane of the curve, with its sign reversed;
        // the callers that need just x and y ignore it.
        return q[0] - 1.0;
    };
    const auto onConic = [&](const KxgeomBSPLcrv& c, double a, double b, double t0, double t1) {
        for (int k = 0; k <= 32; ++k) {
            double q[3], xy[2];
            CurvePoint(c, c.RangeStart() + (c.RangeEnd() - c.RangeStart()) * k / 32.0, q);
            EXPECT_NEAR(local(q, xy), 0.0, 1e-12);
            EXPECT_NEAR(xy[0] * xy[0] / (a * a) + xy[1] * xy[1] / (b * b), 1.0, 1e-12);
            // For x = a cos t and y = b sin t this is atan2(ab sin t, ab cos t) = t, the parameter
            // of the conic; on an ellipse it differs from the plain angle of the point.
            const double angle = std::atan2(xy[1] * a, xy[0] * b);
            // For a full conic the limits -pi and pi admit any angle; the limits do their work for
            // the quarter arc.
            EXPECT_GE(angle, t0 - 1e-9);
            EXPECT_LE(angle, t1 + 1e-9);
        }
    };
    KxrPTR<KxgeomBSPLcrv> circle = p.Curve(5);
    ASSERT_TRUE(circle);
    onConic(*circle, 2, 2, -M_PI, M_PI);
    double q[3], xy[2];
    CurvePoint(*circle, circle->RangeStart(), q);
    local(q, xy);
    EXPECT_NEAR(xy[0], 2.0, 1e-12); // starts on the reference direction
    KxrPTR<KxgeomBSPLcrv> ellipse = p.Curve(6);
    ASSERT_TRUE(ellipse);
    onConic(*ellipse, 3, 1, -M_PI, M_PI);
    KxrPTR<KxgeomBSPLcrv> quarter = p.Curve(9); // the circle's own direction from (2, 0) to (0, 2)
    ASSERT_TRUE(quarter);
    onConic(*quarter, 2, 2, 0, M_PI / 2);
    KxrPTR<KxgeomBSPLcrv> rest = p.Curve(10); // from the second point round to the first
    ASSERT_TRUE(rest);
    CurvePoint(*rest, rest->RangeStart(), q);
    local(q, xy);
    EXPECT_NEAR(xy[1], 2.0, 1e-12);
    // The arc from 90 round to 360 degrees has its middle near 225, where x is about -1.4. The
    // short arc between the same two points would not reach negative x.
    CurvePoint(*rest, 0.5 * (rest->RangeStart() + rest->RangeEnd()), q);
    local(q, xy);
    EXPECT_LT(xy[0], 0.0);                        // through the far side
    KxrPTR<KxgeomBSPLcrv> byAngles = p.Curve(11); // degrees: from 90 round to 360
    ASSERT_TRUE(byAngles);
    CurvePoint(*byAngles, byAngles->RangeStart(), q);
    local(q, xy);
    // The first angle of #11 is 90 degrees, at (0, 2). The second is smaller, so a full turn is
    // added to it and the arc still runs in the circle's own direction.
    EXPECT_NEAR(xy[1], 2.0, 1e-12);
    CurvePoint(*byAngles, byAngles->RangeEnd(), q);
    local(q, xy);
    EXPECT_NEAR(xy[0], 2.0, 1e-12);
    EXPECT_FALSE(p.Curve(12)); // no radius
}

// The loop goes out along the line from x = 0 to x = 3 and returns along #9, whose points are
// listed from #4 back to #1, so the two segments meet at x = 3.
TEST(StepCurves, CompositesAndCutsOfBsplines)
{
    const std::string data = kFourPts +
                             "#5=DIRECTION('',(1.,0.,0.));\n#6=VECTOR('',#5,1.);\n"
                             "#7=LINE('',#1,#6);\n"
                             "#8=TRIMMED_CURVE('',#7,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(3.)),.T.,"
                             ".PARAMETER.);\n"
                             "#9=B_SPLINE_CURVE_WITH_KNOTS('',3,(#4,#3,#2,#1),.UNSPECIFIED.,.F.,.F.,(4,4),"
                             "(0.,1.),.UNSPECIFIED.);\n"
                             "#10=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#8);\n"
                             "#11=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#9);\n"
                             "#12=COMPOSITE_CURVE('',(#10,#11),.F.);\n"
                             "#13=TRIMMED_CURVE('',#9,(PARAMETER_VALUE(0.25)),(PARAMETER_VALUE(0.75)),.T.,"
                             ".PARAMETER.);\n"
                             "#14=COMPOSITE_CURVE('',(#10,#99),.F.);\n"
                             "#100=CARTESIAN_POINT('',(0.,0.,0.));";
    Parsed p(data);
    ASSERT_FALSE(p.m->ErrorP());
    KxrPTR<KxgeomBSPLcrv> loop = p.Curve(12);
    ASSERT_TRUE(loop);
    // The straight piece is raised from degree 1 to 3, as one B-spline has a single degree for its
    // whole length.
    EXPECT_EQ(loop->Degree(), 3);
    double a[3], b[3];
    CurvePoint(*loop, loop->RangeStart(), a);
    CurvePoint(*loop, loop->RangeEnd(), b);
    EXPECT_NEAR(a[0], 0.0, 1e-12);
    EXPECT_NEAR(b[0], 0.0, 1e-12); // back along the arch
    KxrPTR<KxgeomBSPLcrv> whole = p.Curve(9);
    KxrPTR<KxgeomBSPLcrv> middle = p.Curve(13);
    ASSERT_TRUE(whole && middle);
    // A cut keeps the parameters of the basis curve: the piece runs from 0.25, and the same
    // parameter gives the same point on both curves.
    EXPECT_NEAR(middle->RangeStart(), 0.25, 1e-12);
    CurvePoint(*middle, middle->RangeStart(), a);
    CurvePoint(*whole, 0.25, b);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(a[k], b[k], 1e-12);
    // One missing segment refuses the whole curve; leaving it out would close up a gap without
    // notice.
    EXPECT_FALSE(p.Curve(14)); // a segment that is not in the file
    // An edge's curve between its vertices.
    const auto* P = static_cast<const KxstepCARTEpoint*>(p.m->FindInstance(100));
    // The casts are not checked at run time; they rely on #100 and #4 being points in the data
    // above.
    const auto* Q = static_cast<const KxstepCARTEpoint*>(p.m->FindInstance(4));
    KxrPTR<KxgeomBSPLcrv> line = KxStepCurveToBspl(p.m->FindInstance(7), *p.m, P, Q, false, DBL_MAX);
    ASSERT_TRUE(line);
    CurvePoint(*line, line->RangeEnd(), b);
    // The curve ends at the vertex #4 at x = 3, not at the tip of the line's vector, which is at x
    // = 1.
    EXPECT_EQ(b[0], 3.0);
}

// In a trim the points of a polyline count from 1: 1 to 4 is the whole of #5, and 1.5 is the
// middle of its first leg. KxStepPolylinePointAt counts from 0, so its parameters are smaller by 1
// for the same place.
TEST(StepCurves, TrimmedBasisCurves)
{
    const std::string data = kFourPts +
                             "#5=POLYLINE('',(#1,#2,#3,#4));\n"
                             "#6=TRIMMED_CURVE('',#5,(PARAMETER_VALUE(1.)),(PARAMETER_VALUE(4.)),.T.,"
                             ".PARAMETER.);\n"
                             "#7=TRIMMED_CURVE('',#5,(PARAMETER_VALUE(1.5)),(PARAMETER_VALUE(3.)),.T.,"
                             ".PARAMETER.);\n"
                             "#8=TRIMMED_CURVE('',#5,(PARAMETER_VALUE(1.5)),(PARAMETER_VALUE(9.)),.T.,"
                             ".PARAMETER.);\n"
                             "#9=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,(4,4),"
                             "(0.,1.),.UNSPECIFIED.);\n"
                             "#10=TRIMMED_CURVE('',#9,(PARAMETER_VALUE(2.)),(PARAMETER_VALUE(1.9999999)),.F.,"
                             ".PARAMETER.);\n"
                             "#11=TRIMMED_CURVE('',#9,(#1,PARAMETER_VALUE(0.)),(PARAMETER_VALUE(1.)),.F.,"
                             ".PARAMETER.);\n"
                             "#100=CARTESIAN_POINT('',(0.,0.,0.));";
    Parsed p(data);
    ASSERT_FALSE(p.m->ErrorP());
    KxrPTR<KxgeomBSPLcrv> all = p.Curve(6);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->N(), 3); // every point
    KxrPTR<KxgeomBSPLcrv> part = p.Curve(7);
    ASSERT_TRUE(part);
    ASSERT_EQ(part->N(), 2); // the middle of the first leg, the second and the third point
    double q[3];
    part->GetCtlpt(0, q);
    // Halfway from x = 0 to x = 1. Counted from 0, the parameter 1.5 would give x = 1.5 instead.
    EXPECT_EQ(q[0], 0.5);
    part->GetCtlpt(2, q);
    EXPECT_EQ(q[0], 2.0);
    // 9 is refused, not pulled back to the last point.
    EXPECT_FALSE(p.Curve(8)); // beyond the last point
    // A parameter range of a B-spline only parameterises it anew (ends within 1e-6 snap).
    KxrPTR<KxgeomBSPLcrv> whole = KxStepTrimCurveByParams(p.m->FindInstance(9), *p.m, 0.0, 1.0, false);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->RangeEnd(), 1.0);
    KxrPTR<KxgeomBSPLcrv> reversed = p.Curve(11); // a point and a parameter: the parameter decides
    ASSERT_TRUE(reversed);
    // The sense .F. turns the curve round, so its first control point is #4, the last one of the
    // basis.
    reversed->GetCtlpt(0, q);
    EXPECT_EQ(q[0], 3.0);
}

TEST(StepSurfaces, RectangularTrimmedSurfaces)
{
    const std::string net = "((#1,#2),(#3,#4),(#5,#6))";
    // The plane #10 is trimmed in lengths along the axes of its placement, the B-spline #12 in its
    // own knot parameters.
    const std::string data = SurfacePoints() +
                             "#7=CARTESIAN_POINT('',(0.,0.,5.));\n#8=DIRECTION('',(0.,0.,1.));\n"
                             "#9=AXIS2_PLACEMENT_3D('',#7,#8,$);\n#10=PLANE('',#9);\n"
                             "#11=RECTANGULAR_TRIMMED_SURFACE('',#10,-1.,3.,-2.,4.,.T.,.T.);\n"
                             "#12=B_SPLINE_SURFACE_WITH_KNOTS('',2,1," +
                             net +
                             ",.UNSPECIFIED.,.F.,.F.,.F.,(3,3),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.);\n"
                             "#13=RECTANGULAR_TRIMMED_SURFACE('',#12,1.,0.,0.,1.,.F.,.T.);\n"
                             "#14=RECTANGULAR_TRIMMED_SURFACE('',#12,0.,0.5,0.,1.,.T.,.T.);\n"
                             "#15=RECTANGULAR_TRIMMED_SURFACE('',#15,0.,1.,0.,1.,.T.,.T.);";
    Parsed p(data);
    ASSERT_FALSE(p.m->ErrorP());
    // The trims give the limits, so an unbounded plane needs no box here; compare the untrimmed
    // plane, which gives null for an empty one.
    KxrPTR<KxgeomBSPLsrf> plane = p.Surface(KxgeomBOX(), 11);
    ASSERT_TRUE(plane);
    double u, v, out[3];
    plane->CornerParams(0, u, v);
    ASSERT_EQ(plane->EvalDerivs(u, v, 0, out, nullptr, false), 0);
    // The corner lies exactly on the trims -1 and -2, without the margin that a patch cut to a box
    // has.
    EXPECT_NEAR(out[0], -1.0, 1e-12);
    EXPECT_NEAR(out[1], -2.0, 1e-12);
    EXPECT_NEAR(out[2], 5.0, 1e-12);
    KxrPTR<KxgeomBSPLsrf> turned = p.Surface(KxgeomBOX(), 13);
    ASSERT_TRUE(turned);
    turned->CornerParams(0, u, v);
    ASSERT_EQ(turned->EvalDerivs(u, v, 0, out, nullptr, false), 0);
    EXPECT_NEAR(out[0], 2.0, 1e-12);          // reversed in u
    EXPECT_FALSE(p.Surface(KxgeomBOX(), 15)); // trimmed on itself
}

// Patches of analytic and swept surfaces over a parameter box (angles in degrees): the points at
// the patch's first corner, at its last corner, and the kind of surface made.
TEST(StepSurfaces, RectangularTrimmedAnalyticPatches)
{
    // Supplies the lines for the swept surfaces: #9 stands upright at x = 2, #10 runs along x from
    // the origin.
    const std::string axis = "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n"
                             "#3=DIRECTION('',(1.,0.,0.));\n#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n"
                             "#5=AXIS1_PLACEMENT('',#1,#2);\n#6=VECTOR('',#3,1.);\n"
                             "#7=CARTESIAN_POINT('',(2.,0.,0.));\n#8=VECTOR('',#2,1.);\n#9=LINE('',#7,#8);\n"
                             "#10=LINE('',#1,#6);\n#11=VECTOR('',#2,1.);\n";
    const struct {
        const char* what;
        // The trims are u1, u2, v1, v2 and the two senses. For the turned surfaces u is an angle
        // and v an angle or a length along the axis, so 45 degrees on a cone of radius 1 gives
        // radius 2 at v = 1.
        std::string basis, trims;
        // The points at the start and at the end of both ranges. For a sense of .F. the first trim
        // is still the start: 90 to 0 on the cylinder begins at (0, 2, 1). For 270 to 90 the patch
        // passes through the end of the turn.
        std::array<double, 3> first, last;
        int32_t kind;
    } cases[] = {
        {"cylinder",
         "CYLINDRICAL_SURFACE('',#4,2.)",
         "0.,90.,1.,3.,.T.,.T.",
         {2, 0, 1},
         {0, 2, 3},
         KxgeomBSPLsrf::KIND_CYLINDER},
        {"cylinder against u",
         "CYLINDRICAL_SURFACE('',#4,2.)",
         "90.,0.,1.,3.,.F.,.T.",
         {0, 2, 1},
         {2, 0, 3},
         KxgeomBSPLsrf::KIND_CYLINDER},
        {"cylinder through the end of the turn",
         "CYLINDRICAL_SURFACE('',#4,2.)",
         "270.,90.,0.,1.,.T.,.T.",
         {0, -2, 0},
         {0, 2, 1},
         KxgeomBSPLsrf::KIND_CYLINDER},
        {"cone",
         "CONICAL_SURFACE('',#4,1.,45.)",
         "0.,90.,0.,1.,.T.,.T.",
         {1, 0, 0},
         {0, 2, 1},
         KxgeomBSPLsrf::KIND_CONE},
        {"sphere zone above the equator",
         "SPHERICAL_SURFACE('',#4,1.)",
         "0.,90.,0.,90.,.T.,.T.",
         {1, 0, 0},
         {0, 0, 1},
         KxgeomBSPLsrf::KIND_SPHERE},
        {"torus",
         "TOROIDAL_SURFACE('',#4,3.,1.)",
         "0.,90.,0.,90.,.T.,.T.",
         {4, 0, 0},
         {0, 3, 1},
         KxgeomBSPLsrf::KIND_TORUS},
        {"revolved line",
         "SURFACE_OF_REVOLUTION('',#9,#5)",
         "0.,90.,0.,1.,.T.,.T.",
         {2, 0, 0},
         {0, 2, 1},
         KxgeomBSPLsrf::KIND_REVOLUTION},
        {"extruded line",
         "SURFACE_OF_LINEAR_EXTRUSION('',#10,#11)",
         "0.,2.,0.,3.,.T.,.T.",
         {0, 0, 0},
         {2, 0, 3},
         KxgeomBSPLsrf::KIND_GENERAL},
        {"extruded line against v",
         "SURFACE_OF_LINEAR_EXTRUSION('',#10,#11)",
         "0.,2.,3.,0.,.T.,.F.",
         {0, 0, 3},
         {2, 0, 0},
         KxgeomBSPLsrf::KIND_GENERAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed p(axis + "#100=" + c.basis + ";\n#101=RECTANGULAR_TRIMMED_SURFACE('',#100," + c.trims + ");");
        ASSERT_FALSE(p.m->ErrorP());
        // The empty box shows that the trims alone bound the patch, also for the cylinder and the
        // cone.
        KxrPTR<KxgeomBSPLsrf> s = p.Surface(KxgeomBOX(), 101);
        ASSERT_TRUE(s);
        EXPECT_TRUE(s->ValidP());
        EXPECT_EQ(s->kind, c.kind);
        double out[3];
        // Reversed patches are evaluated at the start of their ranges like the others, because the
        // reversal is built into the surface and its parameters still increase.
        ASSERT_EQ(s->EvalDerivs(s->Knots(0).RangeStart(), s->Knots(1).RangeStart(), 0, out, nullptr, false),
                  0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(out[k], c.first[k], 1e-9) << k;
        ASSERT_EQ(s->EvalDerivs(s->Knots(0).RangeEnd(), s->Knots(1).RangeEnd(), 0, out, nullptr, false), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(out[k], c.last[k], 1e-9) << k;
    }
}

// A line turned about an axis covers the face's box: along the axis for a line beside it, out to
// the farthest corner for a line across it.
TEST(StepSurfaces, RevolvedLinesOverTheBox)
{
    // Both lines go through (2, 0, 1): #9 runs along the axis and makes a cylinder of radius 2,
    // #11 points away from the axis and makes a flat disc at height 1.
    const std::string axis = "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n"
                             "#3=DIRECTION('',(1.,0.,0.));\n#5=AXIS1_PLACEMENT('',#1,#2);\n"
                             "#7=CARTESIAN_POINT('',(2.,0.,1.));\n#8=VECTOR('',#2,1.);\n#9=LINE('',#7,#8);\n"
                             "#10=VECTOR('',#3,1.);\n#11=LINE('',#7,#10);\n";
    KxgeomBOX box;
    // The farthest corner is hypot(3, 3) = sqrt(18), about 4.24, from the axis, which is the
    // radius that the disc must reach.
    const double lo[3] = {-3, -3, 0}, hi[3] = {3, 3, 5};
    box.AddPt(lo);
    box.AddPt(hi);
    const struct {
        const char* what;
        int line;
        double zMin, zMax, rMax; // the surface covers at least these heights and radii
    } cases[] = {
        {"a line beside the axis", 9, 0, 5, 2},
        {"a line across the axis", 11, 1, 1, std::sqrt(18.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed p(axis + "#100=SURFACE_OF_REVOLUTION('',#" + std::to_string(c.line) + ",#5);");
        KxrPTR<KxgeomBSPLsrf> s = p.Surface(box);
        ASSERT_TRUE(s);
        // Start values that the first sample replaces; the radius can start at 0, as it is not
        // negative.
        double zMin = DBL_MAX, zMax = -DBL_MAX, rMax = 0;
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 8; ++j) {
                const double u =
                    s->Knots(0).RangeStart() + i * (s->Knots(0).RangeEnd() - s->Knots(0).RangeStart()) / 8;
                const double v =
                    s->Knots(1).RangeStart() + j * (s->Knots(1).RangeEnd() - s->Knots(1).RangeStart()) / 8;
                double out[3];
                ASSERT_EQ(s->EvalDerivs(u, v, 0, out, nullptr, false), 0);
                zMin = std::min(zMin, out[2]);
                zMax = std::max(zMax, out[2]);
                rMax = std::max(rMax, std::hypot(out[0], out[1]));
            }
        // The first three checks ask for cover and allow more than needed.
        EXPECT_LE(zMin, c.zMin + 1e-9);
        EXPECT_GE(zMax, c.zMax - 1e-9);
        EXPECT_GE(rMax, c.rMax - 1e-9);
        // Holds the surplus down: below 7 for the cylinder and about 11.5 for the disc. A line
        // made far too long to be sure of covering the box would fail here.
        EXPECT_LT(rMax, 2 * c.rMax + 3);
    }
}

// Tells which radii bring the warning. A cone's radius may be negative by rounding, as -1.E-12,
// but not by 1. A torus may have the major radius 0, since that makes a sphere, while the
// degenerate torus may not; the minor radius must be positive in both.
TEST(StepSurfaces, AnalyticRadiiThatCannotBe)
{
    const std::string frame = "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=AXIS2_PLACEMENT_3D('',#1,$,$);\n";
    const struct {
        const char* surface;
        bool warned;
    } cases[] = {
        {"CYLINDRICAL_SURFACE('',#2,0.)", true},
        {"CYLINDRICAL_SURFACE('',#2,-1.)", true},
        {"CYLINDRICAL_SURFACE('',#2,1.)", false},
        {"CYLINDRICAL_SURFACE('',#9,0.)", false}, // no placement: nothing to say of the radius
        {"SPHERICAL_SURFACE('',#2,0.)", true},
        {"CONICAL_SURFACE('',#2,-1.E-12,0.5)", false},
        {"CONICAL_SURFACE('',#2,-1.,0.5)", true},
        {"TOROIDAL_SURFACE('',#2,5.,0.)", true},
        {"TOROIDAL_SURFACE('',#2,0.,1.)", false},
        {"DEGENERATE_TOROIDAL_SURFACE('',#2,0.,1.,.T.)", true},
        {"DEGENERATE_TOROIDAL_SURFACE('',#2,1.,0.,.T.)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.surface);
        Parsed p(frame + "#100=" + c.surface + ";");
        ASSERT_FALSE(p.m->ErrorP());
        // Has to exist before the conversion, so that the message raised there is caught.
        KxstepCAPTURE capture;
        // The result is ignored: the box is empty, so a good cylinder may give nothing here, and
        // the test is about the message alone.
        p.Surface(KxgeomBOX());
        EXPECT_EQ(capture.Has("解析したサーフェスにゼロ又はマイナス半径があります"), c.warned)
            << capture.text;
    }
}

// Every curve and surface of the corpus files is converted; the counts by type go to the log.
TEST(StepCorpus, GeometryConverts)
{
    KX_REQUIRE_CORPUS("step");
    // Sorted by name, so the logs of two runs can be compared line by line.
    std::map<std::string, std::pair<int, int>> counts; // made, not made
    for (const auto& entry : fs::directory_iterator(KxCorpusPath("step"))) {
        KxstepCAPTURE capture;
        KxstepMODEL m;
        ASSERT_TRUE(KxStepReadModel(KxGlobalIoContext(), m, KxUtf8ToU16(entry.path().string())).OkP());
        KxgeomBOX box;
        // Large limits for surfaces without their own; what an infinite plane or cylinder becomes
        // depends on this box.
        const double lo[3] = {-1000, -1000, -1000}, hi[3] = {1000, 1000, 1000};
        box.AddPt(lo);
        box.AddPt(hi);
        m.ForEachInstance([&](int32_t, KxstepAent* e) {
            // The name for the log: complex instances share one entry, and a type without a schema
            // record is listed by its number.
            const std::string name = e->typeCode == 12 ? "complex instance"
                                     : m.Schema().CodeRecord(e->typeCode)
                                         ? m.Schema().CodeRecord(e->typeCode)->name.c_str()
                                         : std::to_string(e->typeCode);
            // 1 stands for a curve and 2 for a surface; other instances are passed over and not
            // counted.
            const int kind = KxStepGeometryKind(*e);
            if (kind == 1) {
                // A null does not fail the test, it just adds to the second count; what is made
                // must be valid.
                auto c = KxStepCurveToBsplFull(e, m, true);
                if (c) {
                    EXPECT_TRUE(c->ValidP());
                }
                ++(c ? counts[name].first : counts[name].second);
            } else if (kind == 2) {
                auto s = KxStepSurfaceToBspl(KxGlobalIoContext().messages, e, m, {}, box, false);
                if (s) {
                    EXPECT_TRUE(s->ValidP());
                }
                ++(s ? counts[name].first : counts[name].second);
            }
        });
    }
    // The table goes to the error stream for reading by eye; no check is made on the counts.
    std::fprintf(stderr, "%-36s %8s %8s\n", "type", "made", "not made");
    for (const auto& [name, n] : counts)
        std::fprintf(stderr, "%-36s %8d %8d\n", name.c_str(), n.first, n.second);
}

} // namespace
