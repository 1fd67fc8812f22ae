// IGES structure entities into the model: views become stored views holding the entities shown
// in them, group associativities become model groups (or coordinate systems in files of this
// system), top-level matrices become coordinate systems on request, drawings and other entities
// passed over are named in warnings; collapsed spans of parametric spline surfaces go; NX dummy
// faces are left out. Hostile structure (groups holding themselves or each other, pointers
// outside the file) fails cleanly. The structure survives the program's ".qrn" output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/KxpendingNAMES.h"
#include "app/KxtransOPTIONS.h"
#include "app/tests/KxrunPROGRAM.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "translators/iges/KxigesCONTEXT.h"
#include "translators/iges/KxigesGEOMhelp.h"
#include "translators/iges/KxigesTODB.h"
#include "translators/iges/tests/KxigesTEST.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/Kxattri.h"
#include "model/KxdbENTITY.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbGROUP.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/Kxlayer.h"
#include "model/KxqrnFILE.h"
#include "platform/tests/KxcorpusDIR.h"

using igestest::Builder;
using igestest::Converted;
using igestest::DE;
using igestest::Read;

namespace
{

// The stored view of that name, or null.
const Kxview* ViewNamed(const KxdbMODEL& model, const std::u16string& name)
{
    // The first view of that name wins. The pointer returned is not owning; it is good only while
    // the model keeps the view.
    for (const auto& v : model.GetViews())
        if (v->GetName() == name)
            return v.get();
    return nullptr;
}

// After each conversion the switches go back to their defaults.
struct Imported : Converted {
    explicit Imported(const std::string& text, const std::function<void()>& options = {})
        : Converted(text, options)
    {
        // The base constructor has already read, set the options and converted when this runs, so
        // the reset cannot affect this import, only what comes after it.
        KxResetTransOptions();
    }
    const Kxview* View(const std::u16string& name) const { return ViewNamed(model, name); }
};

// An IGES line (type 110) given by its start and end points, by default from the origin to (1, 0,
// 0). The label matters: it becomes the entity's name, by which the tests recognize members.
DE Line(const std::string& label, const std::string& params = "0.,0.,0.,1.,0.,0.")
{
    DE d(110, params);
    d.label = label;
    return d;
}

// The names of the members of a view or group, sorted.
template <class Holder> std::vector<std::u16string> MemberNames(const Holder& h)
{
    // Sorting makes the comparison independent of member order. Duplicates stay in, so an entity
    // entered twice in a holder would fail the comparison.
    std::vector<std::u16string> out;
    for (const auto* e : h.Members().Items())
        if (e)
            out.push_back(e->FullName());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Views

TEST(IgesViews, EntitiesGoIntoTheViewsTheirViewFieldNames)
{
    Builder b;
    // The entity at index i has directory number 2i + 1: the views are 1 and 3, the list is 5 and
    // the lines are 7 to 13. The list "2,0,1,3" names two views and no entities, then the views 1
    // and 3.
    b.entities = {DE(410, "1,1.,0,0,0,0,0,0"),
                  DE(410, "2,2.5,0,0,0,0,0,0"),
                  DE(402, "2,0,1,3", 3),
                  Line("A"),
                  Line("B"),
                  Line("C"),
                  Line("D")};
    b.entities[3].view = 1; // A: view 1 only
    b.entities[5].view = 5; // C: the view list of both views
    b.entities[6].view = 3; // D: view 2 only
    Imported im(b.Text());
    ASSERT_EQ(im.model.ViewCount(), 2) << im.log;
    const Kxview* v1 = im.View(u"1");
    const Kxview* v2 = im.View(u"2");
    ASSERT_TRUE(v1 && v2);
    // B keeps view field 0, which limits it to no view, so it is expected in both.
    EXPECT_EQ(MemberNames(*v1), (std::vector<std::u16string>{u"A", u"B", u"C"}));
    EXPECT_EQ(MemberNames(*v2), (std::vector<std::u16string>{u"B", u"C", u"D"}));
    EXPECT_DOUBLE_EQ(v1->ScaleValue(), 1.0);
    EXPECT_DOUBLE_EQ(v2->ScaleValue(), 2.5);
    // The views have six memberships between them but there are four curves: being shown in two
    // views does not copy an entity.
    EXPECT_EQ(im.Count(KxdbTypeCurve), 4);
}

TEST(IgesViews, ViewMatrixIsTheViewsTransformation)
{
    Builder b;
    DE view(410, "4,1.,0,0,0,0,0,0");
    // Directory number 3 is the second entity, the matrix below.
    view.xform = 3;
    b.entities = {view, DE(124, "1.,0.,0.,5.,0.,1.,0.,6.,0.,0.,1.,7."), Line("A")};
    // The second pair of status digits marks the matrix as dependent on another entity, here the
    // view, and not as an entity standing by itself.
    b.entities[1].status = "00010000";
    Imported im(b.Text());
    const Kxview* v = im.View(u"4");
    ASSERT_TRUE(v) << im.log;
    // A 124 lists three rows of four numbers, the last of each row being the translation: 5, 6 and
    // 7 end up in column 3.
    EXPECT_DOUBLE_EQ(v->Matrix().At(0, 3), 5.0);
    EXPECT_DOUBLE_EQ(v->Matrix().At(1, 3), 6.0);
    EXPECT_DOUBLE_EQ(v->Matrix().At(2, 3), 7.0);
}

// A file in inches read into a model in millimetres: the view moves with the entities, once.
TEST(IgesViews, ViewsFollowTheUnitChange)
{
    Builder b;
    // Unit flag 1 is inches and 2 is millimetres. The 8 is the length of the text replaced, and
    // the 4 in "4HINCH" is the length of the string after the H; they have to agree with the text.
    b.global.replace(b.global.find(",2,2HMM,"), 8, ",1,4HINCH,");
    DE view(410, "1,1.,0,0,0,0,0,0");
    view.xform = 3;
    // Moves by 1 in x, which is one inch in this file.
    DE m(124, "1.,0.,0.,1.,0.,1.,0.,0.,0.,0.,1.,0.");
    m.status = "00010000";
    b.entities = {view, m, Line("A")};
    KxigesCONTEXT ctx;
    const std::string log = Read(b.Text(), ctx);
    KxdbMODEL model;
    // The model's unit has to be set between its creation and the conversion, so this test goes
    // through the steps itself and does not use Imported.
    model.SetUnit(KxUnitFromIgesFlag(2));
    KxpendingNAMES names;
    const auto ents = KxIgesToDb(model, ctx, names);
    const Kxview* v = ViewNamed(model, u"1");
    ASSERT_TRUE(v) << log;
    // One inch is 25.4 mm; scaling twice would give 645.16.
    EXPECT_NEAR(v->Matrix().At(0, 3), 25.4, 1e-12);
    EXPECT_EQ(v->Members().Count(), 1);
    EXPECT_TRUE(KxAttriFind(v->Attributes(), KxAttrXformed).AbsentP());
    ASSERT_EQ(ents.size(), 1u);
    double end[3];
    // The cast is unchecked and relies on the line being stored as a B-spline curve. Its end lies
    // at x = 1 inch, so it must scale by the same factor as the view.
    static_cast<const KxdbTOPbsplCRV&>(*ents.front()).Crv()->EndPt(end);
    EXPECT_NEAR(end[0], 25.4, 1e-12);
}

// ---------------------------------------------------------------------------------------
// Groups and coordinate systems

TEST(IgesGroups, GroupOfCurvesBecomesAModelGroup)
{
    Builder b;
    // The parameters are the member count and then the directory numbers: 1, 3 and 5 are A, B and
    // C.
    DE group(402, "3,1,3,5", 7);
    group.label = "GRP";
    DE dependent = Line("C", "0.,0.,0.,0.,0.,1.");
    dependent.status = "00010000"; // left alone unless a group holds it
    b.entities = {Line("A"), Line("B", "0.,0.,0.,0.,1.,0."), dependent, group};
    Imported im(b.Text());
    ASSERT_EQ(im.model.GroupCount(), 1) << im.log;
    const auto& g = static_cast<const KxdbGROUP&>(*im.model.GetGroups().front());
    EXPECT_EQ(g.FullName(), u"GRP");
    EXPECT_EQ(MemberNames(g), (std::vector<std::u16string>{u"A", u"B", u"C"}));
    // Membership leaves the curves in place as entities of their own, the dependent one included.
    EXPECT_EQ(im.Count(KxdbTypeCurve), 3);
    // The text means "isolated": C is marked dependent, but the group uses it, so it must not be
    // reported as left over.
    EXPECT_EQ(im.log.find("孤立"), std::string::npos) << im.log;
}

// Hostile structure: each file converts without harm and keeps what can be kept.
TEST(IgesGroups, HostileMembershipFailsCleanly)
{
    // The expected count of members applies to the first group only.
    struct Case {
        const char* name;
        std::vector<DE> entities;
        int groups;
        int membersOfFirst;
    };
    // Where A comes first it has directory number 1 and the first group number 3, so "2,1,3" names
    // A and the group itself, and only A remains. Numbers 999 and -7 match no entry, and 2 is the
    // second line of A's entry, as entries start on odd lines. An impossible count gives no group
    // at all, while the last case, two groups holding only each other, keeps both of them empty.
    const std::vector<Case> cases = {
        {"holds itself", {Line("A"), DE(402, "2,1,3", 1)}, 1, 1},
        {"two groups hold each other", {Line("A"), DE(402, "2,1,5", 1), DE(402, "2,1,3", 1)}, 2, 1},
        {"pointers outside the file", {Line("A"), DE(402, "3,1,999,-7", 1)}, 1, 1},
        {"pointer to a parameter line", {Line("A"), DE(402, "2,1,2", 1)}, 1, 1},
        {"huge member count", {Line("A"), DE(402, "2000000000,1", 1)}, 0, 0},
        {"negative member count", {Line("A"), DE(402, "-5,1", 1)}, 0, 0},
        {"group of nothing convertible", {DE(402, "1,3", 1), DE(402, "1,1", 1)}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Builder b;
        b.entities = c.entities;
        Imported im(b.Text());
        EXPECT_EQ(im.model.GroupCount(), c.groups) << im.log;
        // Without a group there is no front element to look at.
        if (c.groups > 0) {
            const auto& g = static_cast<const KxdbGROUP&>(*im.model.GetGroups().front());
            EXPECT_EQ(static_cast<int>(MemberNames(g).size()), c.membersOfFirst);
        }
    }
}

namespace
{

// Makes three lines held by one group. The variants differ in the system name of the global
// section and in the end point of the third line, the two things that decide whether the group is
// taken as a coordinate system.
std::string TriadFile(bool own, const std::string& zEnd)
{
    Builder b;
    if (own)
        b.global.replace(b.global.find("6HSystem"), 8, "7HQuorlin");
    // Form 15 is an ordered group, so the members can stand for x, y and z in turn.
    DE group(402, "3,1,3,5", 15);
    group.label = "AXES";
    b.entities = {Line("X"), Line("Y", "0.,0.,0.,0.,1.,0."), Line("Z", "0.,0.,0.," + zEnd), group};
    return b.Text();
}

} // namespace

TEST(IgesGroups, TriadOfOwnFilesBecomesACoordinateSystem)
{
    struct Case {
        const char* name;
        bool own;
        std::string zEnd;
        bool lcs;
    };
    // Only the first case has both the right producer and a right-handed set of perpendicular
    // lines. With z along -1 the set is left-handed; with the end (0, 1, 1) the third line is 45
    // degrees off the second.
    const std::vector<Case> cases = {
        {"own file, right-handed", true, "0.,0.,1.", true},
        {"another producer", false, "0.,0.,1.", false},
        {"own file, left-handed", true, "0.,0.,-1.", false},
        {"own file, z not from the origin", true, "0.,1.,1.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Imported im(TriadFile(c.own, c.zEnd));
        EXPECT_EQ(im.ctx.ownFile, c.own);
        EXPECT_EQ(im.model.HasLcsP(), c.lcs) << im.log;
        // As a coordinate system, the group and its three lines are used up: no curves and no
        // group remain. Otherwise the three curves stay, with an ordinary group around them.
        EXPECT_EQ(im.Count(KxdbTypeCurve), c.lcs ? 0 : 3);
        EXPECT_EQ(im.model.GroupCount(), c.lcs ? 0 : 1);
        if (c.lcs) {
            const auto& lcs = static_cast<const KxdbLCS&>(*im.model.GetLcsList().front());
            // The label of the group passes to the coordinate system.
            EXPECT_EQ(lcs.FullName(), u"AXES");
            EXPECT_DOUBLE_EQ(lcs.Frame().zAxis[2], 1.0);
            EXPECT_DOUBLE_EQ(lcs.Frame().xAxis[0], 1.0);
        }
    }
}

// A matrix that no other entity uses becomes a coordinate system only if the option is on and the
// matrix is a rotation with a translation.
TEST(IgesCoordinateSystems, TopLevelMatrixOnRequest)
{
    struct Case {
        const char* name;
        const char* matrix;
        bool option;
        bool lcs;
        bool warning;
    };
    // The refused matrices each break one condition: "scale 2" has columns of length 2, "mirror"
    // has determinant -1, and "shear" has the columns (1, 0, 0) and (0.5, 1, 0), which are not
    // perpendicular. The last case repeats the first matrix with the option off, where the matrix
    // is passed over without a warning.
    const std::vector<Case> cases = {
        {"rotation by 90 degrees", "0.,-1.,0.,10.,1.,0.,0.,20.,0.,0.,1.,30.", true, true, false},
        {"scale 2", "2.,0.,0.,0.,0.,2.,0.,0.,0.,0.,2.,0.", true, false, true},
        {"mirror", "-1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,0.", true, false, true},
        {"shear", "1.,0.5,0.,0.,0.,1.,0.,0.,0.,0.,1.,0.", true, false, true},
        {"option off", "0.,-1.,0.,10.,1.,0.,0.,20.,0.,0.,1.,30.", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Builder b;
        DE m(124, c.matrix);
        m.label = "CSYS";
        b.entities = {m};
        // The switch is set through the callback because reading resets all options; set before
        // the constructor, it would be lost.
        Imported im(b.Text(), [&] { KxGetTransOptions().IgesTopXformIn = c.option ? 1 : 0; });
        EXPECT_EQ(im.model.HasLcsP(), c.lcs) << im.log;
        EXPECT_EQ(im.log.find("Invalid IGES Transform") != std::string::npos, c.warning) << im.log;
        if (c.lcs) {
            ASSERT_EQ(im.Count(KxdbTypeLcs), 1);
            const auto& f = static_cast<const KxdbLCS&>(*im.model.GetLcsList().front()).Frame();
            // The origin is the fourth column of the matrix, and the axes are its first columns: x
            // is (0, 1, 0) and y is (-1, 0, 0).
            EXPECT_DOUBLE_EQ(f.origin[0], 10.0);
            EXPECT_DOUBLE_EQ(f.origin[1], 20.0);
            EXPECT_DOUBLE_EQ(f.origin[2], 30.0);
            EXPECT_NEAR(f.xAxis[1], 1.0, 1e-12);
            EXPECT_NEAR(f.yAxis[0], -1.0, 1e-12);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Entities passed over

TEST(IgesPassedOver, EachIsNamedInAWarning)
{
    struct Case {
        const char* name;
        DE entity;
    };
    // None of these has a counterpart in the model here: the dimension has only null pointers, the
    // associativity merely relates entities, and the last refers to another file.
    const std::vector<Case> cases = {
        {"dimension without its note", DE(216, "0,0,0,0,0")},
        {"single parent associativity", DE(402, "1,1,1,1", 9)},
        {"reference to an entity of another file", DE(416, "8Hpart.igs,4HNODE", 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Builder b;
        b.entities = {Line("A"), c.entity};
        Imported im(b.Text());
        // The entity under test comes second, so its directory number is 3, and the warning has to
        // name it by that number.
        EXPECT_NE(im.log.find("DE# = 3)"), std::string::npos) << im.log;
        // The line before it still converts, so passing over one entity does not stop the import.
        EXPECT_EQ(im.Count(KxdbTypeCurve), 1);
    }
}

// ---------------------------------------------------------------------------------------
// Parametric spline surfaces: collapsed spans

namespace
{

// A 114 of M patches along u (one along v) on breakpoints 0, 1, ..., M: patch i is x = i + s
// (s the local u), y = v, except the collapsed ones, which stay at x = their start.
std::string SplineSurface(int M, const std::vector<int>& collapsed)
{
    // The header holds two type codes, then the number of patches along u and along v; the
    // breakpoints of both directions follow.
    std::string p = "0,0," + std::to_string(M) + ",1";
    for (int i = 0; i <= M; ++i)
        p += "," + std::to_string(i) + ".";
    p += ",0.,1.";
    // The x at which the next patch starts. It advances only after a patch that is not collapsed,
    // so neighbours always meet: with M = 3 and patch 1 collapsed the starts are 0, 1 and 1, and
    // the surface ends at 2.
    double x = 0;
    // Both loops run one step past the last patch because the format holds (M + 1)(N + 1)
    // coefficient sets. The extra sets are written as zeros; without them the data would be too
    // short.
    for (int i = 0; i <= M; ++i)
        for (int j = 0; j <= 1; ++j) {
            // Sixteen coefficients for each of x, y and z. Within a coordinate the power of u runs
            // fastest, so index 16 + 4 is y, v to the first power.
            double c[48] = {};
            if (i < M && j < 1) {
                const bool flat = std::find(collapsed.begin(), collapsed.end(), i) != collapsed.end();
                c[0] = x;              // x: constant
                c[1] = flat ? 0 : 1.0; // x: u^1
                c[16 + 4] = 1.0;       // y: v^1
                if (!flat)
                    x += 1.0;
            }
            for (double v : c) {
                char buf[32];
                // Seventeen significant digits bring a double back unchanged.
                std::snprintf(buf, sizeof buf, ",%.17g", v);
                p += buf;
            }
        }
    return p;
}

} // namespace

// Checks that a span of no length in space disappears from the knots as well, and that the
// parameter range closes up over it.
TEST(IgesParamSplineSurface, CollapsedSpansAreRemoved)
{
    struct Case {
        const char* name;
        int M;
        std::vector<int> collapsed;
        int uKnots;
        double uEnd;
    };
    // Each span is a cubic piece, so three spans have 4 + 3 + 3 + 4 = 14 knots. Removing one takes
    // three knots and one unit of range: 11 knots, ending at 2. Four spans have 17 knots, and
    // losing two of them also leaves 11.
    const std::vector<Case> cases = {
        {"none collapsed", 3, {}, 14, 3.0}, {"middle span", 3, {1}, 11, 2.0},
        {"first span", 3, {0}, 11, 2.0},    {"last span", 3, {2}, 11, 2.0},
        {"two spans", 4, {1, 3}, 11, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Builder b;
        b.entities = {DE(114, SplineSurface(c.M, c.collapsed))};
        Imported im(b.Text());
        ASSERT_EQ(im.Count(KxdbTypeSurface), 1) << im.log;
        // The cast is unchecked; the count above has made sure that there is one surface.
        const auto& top = static_cast<const KxdbTOPbsplSRF&>(*im.ents.front());
        const KxgeomBSPLsrf& s = *top.Srf();
        EXPECT_EQ(s.Knots(0).KnotCount(), c.uKnots);
        EXPECT_DOUBLE_EQ(s.RangeEnd(0), c.uEnd);
        // The single span along v keeps its 4 + 4 knots, whatever happens along u.
        EXPECT_EQ(s.Knots(1).KnotCount(), 8);
        EXPECT_TRUE(s.ValidP());
        // The image stays the unit square stretched to the surviving length.
        const double expectedX = static_cast<double>(c.M - static_cast<int>(c.collapsed.size()));
        EXPECT_NEAR(s.GetCtlptBox().max[0], expectedX, 1e-12);
    }
}

TEST(IgesParamSplineSurface, CleaningLeavesOtherDirectionAlone)
{
    Builder b;
    b.entities = {DE(114, SplineSurface(3, {1}))};
    Imported im(b.Text());
    ASSERT_EQ(im.Count(KxdbTypeSurface), 1) << im.log;
    // Works on a copy, since the cleaning takes a surface it may change and the imported one is
    // reached as const.
    KxrPTR<KxgeomBSPLsrf> s =
        KxMakeRef<KxgeomBSPLsrf>(*static_cast<const KxdbTOPbsplSRF&>(*im.ents.front()).Srf());
    EXPECT_EQ(KxCleanBsplSrfKnots(s, 3, KxGetTolerances()), 0); // v only: nothing there
    // The 11 knots are those left by the import, which had already removed the collapsed span
    // along u.
    EXPECT_EQ(s->Knots(0).KnotCount(), 11);
}

// ---------------------------------------------------------------------------------------
// NX dummy faces

namespace
{

// A whole sphere of radius 1 as a surface of revolution, trimmed by its natural boundary.
std::string SphereFile(const char* preprocessor)
{
    Builder b;
    const std::string pre = preprocessor;
    // The string's length prefix is computed from the name, as a wrong count would shift every
    // field after it. The 5 is the length of "3H1.0".
    b.global.replace(b.global.find("3H1.0"), 5, std::to_string(pre.size()) + "H" + pre);
    // Turns (x, y, z) into (x, -z, y), which stands the arc's plane upright.
    DE rot(124, "1.,0.,0.,0.,0.,0.,-1.,0.,0.,1.,0.,0.");
    rot.status = "00010000";
    DE axis(110, "0.,0.,0.,0.,0.,1.");
    axis.status = "00010000";
    // A half circle from (0, -1) through (1, 0) to (0, 1). After the matrix it runs from the south
    // pole to the north pole, so a full turn about the z axis sweeps the sphere.
    DE arc(100, "0.,0.,0.,0.,-1.,0.,1.");
    arc.status = "00010000";
    arc.xform = 1;
    DE srf(120, "3,5,0.,6.283185307179586");
    srf.status = "00010000";
    // The directory numbers are 1, 3, 5 and 7 in this order. The trimmed surface takes number 7;
    // its first 0 says that the outer boundary is the surface's own, and the second that there are
    // no holes.
    b.entities = {rot, axis, arc, srf, DE(144, "7,0,0,0")};
    return b.Text();
}

} // namespace

TEST(IgesNxDummyFace, WholeSphereOfNxIsLeftOut)
{
    struct Case {
        const char* preprocessor;
        int bodies;
        bool warned;
    };
    // The geometry is the same in both cases, so the difference in bodies comes from the
    // preprocessor name alone.
    const std::vector<Case> cases = {{"UGS NX 8.5", 0, true}, {"1.0", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preprocessor);
        Imported im(SphereFile(c.preprocessor));
        EXPECT_EQ(im.Count(KxdbTypeBody), c.bodies) << im.log;
        EXPECT_EQ(im.log.find("dummy face") != std::string::npos, c.warned) << im.log;
        // Shows that the face was left out on purpose and not because its conversion failed.
        EXPECT_EQ(im.log.find("could not be made"), std::string::npos) << im.log;
    }
}

// ---------------------------------------------------------------------------------------
// Real files: the group each of these files holds becomes a model group of its bodies.

TEST(IgesGroupsCorpus, GroupOfTheFileBecomesAModelGroup)
{
    KX_REQUIRE_CORPUS("iges");
    struct Case {
        const char* file;
        const char16_t* name; // null: the model's default name
    };
    const std::vector<Case> cases = {{"iges/freecad_SOD_323.igs", u"SOD323"},
                                     {"iges/occt_hammer.iges", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::ifstream in(KxCorpusPath(c.file), std::ios::binary);
        ASSERT_TRUE(in.is_open());
        // The inner parentheses keep this from being parsed as a function declaration. The file is
        // opened as binary, so its line ends reach the reader as they are.
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Imported im(text);
        ASSERT_EQ(im.model.GroupCount(), 1) << im.log;
        const auto& g = static_cast<const KxdbGROUP&>(*im.model.GetGroups().front());
        if (c.name)
            EXPECT_EQ(g.FullName(), c.name);
        int members = 0;
        for (const KxdbENTITY* e : g.Members().Items())
            if (e) {
                ++members;
                // The cast relies on the members being top-level entities. Each must belong to
                // this model, so the group cannot refer to objects outside it.
                EXPECT_EQ(static_cast<const KxdbTOPent*>(e)->Model(), &im.model);
            }
        EXPECT_GT(members, 0);
    }
}

// ---------------------------------------------------------------------------------------
// Through the program into ".qrn" and back

TEST(IgesStructureCli, ViewGroupAndCoordinateSystemSurviveQrn)
{
    Builder b;
    DE group(402, "2,3,5", 1);
    group.label = "PAIR";
    DE m(124, "0.,-1.,0.,10.,1.,0.,0.,20.,0.,0.,1.,30.");
    m.label = "CSYS";
    // The directory numbers are 1 for the view, 3 and 5 for the lines, 7 for the group and 9 for
    // the matrix, so the group's "2,3,5" names A and B.
    b.entities = {DE(410, "7,1.,0,0,0,0,0,0"), Line("A"), Line("B", "0.,0.,0.,0.,1.,0."), group, m};
    // Only A names the view. B keeps 0 and is expected in the view all the same, as in the view
    // tests above.
    b.entities[1].view = 1;
    std::string tmpl = (std::filesystem::temp_directory_path() / "qr_istruct_XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    const std::filesystem::path dir = tmpl;
    {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the program opens it.
        std::ofstream(dir / "part.igs", std::ios::binary) << b.Text();
    }
    KxrunOPTIONS o;
    o.workDir = dir;
    // Without "-iges_topxform" the matrix would give no coordinate system, and the check for one
    // below would fail.
    const KxrunRESULT r = KxRunProgram(
        {"-console", "-iges_topxform", "-i", (dir / "part.igs").string(), "-o", (dir / "part.qrn").string()},
        o);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::ifstream in(dir / "part.qrn", std::ios::binary);
    ASSERT_TRUE(in.is_open()) << r.out << r.err;
    KxdbMODEL model;
    KxModelHolder h = KxGetModelHolder();
    // The holder only points at the local model, which the read then fills.
    h.model = &model;
    ASSERT_TRUE(KxQrnReadFile(h, in, u"part.qrn"));
    const Kxview* view = ViewNamed(model, u"7");
    ASSERT_TRUE(view);
    // The names are compared after the round trip, so both the membership and the labels must have
    // been stored.
    EXPECT_EQ(MemberNames(*view), (std::vector<std::u16string>{u"A", u"B"}));
    ASSERT_EQ(model.GroupCount(), 1);
    const auto& g = static_cast<const KxdbGROUP&>(*model.GetGroups().front());
    EXPECT_EQ(g.FullName(), u"PAIR");
    EXPECT_EQ(MemberNames(g), (std::vector<std::u16string>{u"A", u"B"}));
    ASSERT_TRUE(model.HasLcsP());
    const auto& f = static_cast<const KxdbLCS&>(*model.GetLcsList().front()).Frame();
    EXPECT_NEAR(f.origin[0], 10.0, 1e-9);
    EXPECT_NEAR(f.origin[2], 30.0, 1e-9);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
