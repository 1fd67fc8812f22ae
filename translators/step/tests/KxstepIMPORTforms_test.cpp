// Forms other systems write: draughting models that show the product, closed shells that share
// faces, construction history beside the shape, numbers that cannot be read and the lines that
// syntax errors name.
#include "translators/step/tests/KxstepIMPORTfixture.h"
#include "platform/tests/KxcorpusDIR.h"

#include <map>
#include <sstream>

using namespace kxstepimport;

namespace kxstepforms
{

using W = KxstepBOXwriter;

int Placement(W& w, const std::array<double, 3>& at)
{
    const int z = w.Direction({0, 0, 1}), x = w.Direction({1, 0, 0});
    return w.Add("AXIS2_PLACEMENT_3D(''," + W::Ref(w.Point(at)) + "," + W::Ref(z) + "," + W::Ref(x) + ")");
}

void Product(W& w, const std::string& id, int rep)
{
    const int p = w.Add("PRODUCT('" + id + "','" + id + "','',())");
    const int f = w.Add("PRODUCT_DEFINITION_FORMATION('',''," + W::Ref(p) + ")");
    const int d = w.Add("PRODUCT_DEFINITION('',''," + W::Ref(f) + ",$)");
    const int s = w.Add("PRODUCT_DEFINITION_SHAPE('',''," + W::Ref(d) + ")");
    w.Add("SHAPE_DEFINITION_REPRESENTATION(" + W::Ref(s) + "," + W::Ref(rep) + ")");
}

// A saved view: a draughting model whose mapped item shows the representation.
int View(W& w, int origin, int rep, int models = 1)
{
    const int map = w.Add("REPRESENTATION_MAP(" + W::Ref(origin) + "," + W::Ref(rep) + ")");
    const int shown =
        w.Add("MAPPED_ITEM('view'," + W::Ref(map) + "," + W::Ref(Placement(w, {0, 0, 0})) + ")");
    int model = 0;
    for (int k = 0; k < models; ++k)
        model = w.Add("DRAUGHTING_MODEL('view " + std::to_string(k) + "',(" + W::Ref(shown) + ")," +
                      W::Ref(w.context) + ")");
    return model;
}

struct KxdraughtFORM {
    bool assembly = true;      // two boxes placed by mapped items; else one part
    int models = 1;            // draughting models that list the view
    bool viewOfPlaced = false; // the view shows the placed part through the assembly's own map
};

std::string DraughtedText(const KxdraughtFORM& form)
{
    W w;
    const int origin = Placement(w, {0, 0, 0});
    const int solid = w.Solid("box", w.Shell("CLOSED_SHELL", w.BoxFaces({0, 0, 0}, {1, 1, 1})));
    const int part = w.Representation({solid, origin});
    Product(w, "part", part);
    if (!form.assembly) {
        View(w, origin, part, form.models);
        return w.data;
    }
    const int map = w.Add("REPRESENTATION_MAP(" + W::Ref(origin) + "," + W::Ref(part) + ")");
    std::vector<int> items;
    for (const std::array<double, 3>& at : {std::array<double, 3>{10, 0, 0}, std::array<double, 3>{0, 20, 0}})
        items.push_back(w.Add("MAPPED_ITEM(''," + W::Ref(map) + "," + W::Ref(Placement(w, at)) + ")"));
    const int top = Placement(w, {0, 0, 0});
    items.push_back(top);
    const int assembly = w.Representation(items, "SHAPE_REPRESENTATION");
    Product(w, "assembly", assembly);
    if (form.viewOfPlaced)
        w.Add("DRAUGHTING_MODEL('view',(" + W::Ref(items[0]) + ")," + W::Ref(w.context) + ")");
    else
        View(w, top, assembly, form.models);
    return w.data;
}

// A draughting model shows the product by mapping its representation: the product is still read
// whole, where its structure puts it (before: nothing was converted).
TEST(StepForms, DraughtingModelThatMapsTheRootLeavesTheProductWhole)
{
    const struct {
        const char* what;
        KxdraughtFORM form;
        bool assembly;
    } cases[] = {
        {"a part that a view shows", {.assembly = false}, false},
        {"an assembly whose root a view shows", {}, true},
        {"an assembly whose root two draughting models show", {.models = 2}, true},
        {"a view of a mapped item of the assembly itself", {.viewOfPlaced = true}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(DraughtedText(c.form));
        ASSERT_TRUE(r.ok) << capture.text;
        ASSERT_EQ(r.top.size(), 1u) << capture.text;
        ASSERT_EQ(r.bodies.size(), 1u) << capture.text;
        EXPECT_EQ(r.bodies[0]->FaceCount(), 6);
        EXPECT_TRUE(r.bodies[0]->AllShellsClosedP());
        if (!c.assembly) {
            EXPECT_EQ(r.top[0]->TypeCode(), KxdbTypeBody);
            continue;
        }
        ASSERT_EQ(r.top[0]->TypeCode(), KxdbTypeInstance);
        const auto& top = static_cast<const KxdbINSTANCE&>(*r.top[0]);
        EXPECT_EQ(top.FullName(), u"assembly");
        ASSERT_NE(top.Group(), nullptr);
        std::set<std::array<double, 3>> at;
        for (const auto& m : top.Group()->Members())
            if (m->TypeCode() == KxdbTypeInstance)
                if (const KxviewMATRIX* x = static_cast<const KxdbINSTANCE&>(*m).Xform())
                    at.insert({x->m[12], x->m[13], x->m[14]});
        EXPECT_EQ(at, (std::set<std::array<double, 3>>{{10, 0, 0}, {0, 20, 0}})) << capture.text;
        EXPECT_TRUE(capture.Has("1トップ・アセンブリの総数")) << capture.text;
    }
}

// ---- mapped items that name themselves

// A box placed by a MAPPED_ITEM whose mapping target (or its map's origin) is the mapped item
// itself: the box comes in once, where its representation stands, with a warning naming the item
// (before: its placement was dropped without a word).
TEST(StepForms, AMappedItemThatNamesItselfAsItsPlacementIsNamed)
{
    const struct {
        const char* what;
        bool product;    // the assembly is a product (the item becomes an instance)
        bool originSelf; // the map's origin is the item, not its target
    } cases[] = {
        {"the target, as an item", false, false},
        {"the target, in a product", true, false},
        {"the map's origin, as an item", false, true},
        {"the map's origin, in a product", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        W w;
        const int origin = Placement(w, {0, 0, 0});
        const int solid = w.Solid("box", w.Shell("CLOSED_SHELL", w.BoxFaces({0, 0, 0}, {1, 1, 1})));
        const int part = w.Representation({solid, origin});
        if (c.product)
            Product(w, "part", part);
        const int target = Placement(w, {10, 0, 0});
        const int self = w.last + 2;
        const int map =
            w.Add("REPRESENTATION_MAP(" + W::Ref(c.originSelf ? self : origin) + "," + W::Ref(part) + ")");
        const int item =
            w.Add("MAPPED_ITEM(''," + W::Ref(map) + "," + W::Ref(c.originSelf ? target : self) + ")");
        ASSERT_EQ(item, self);
        const int assembly = w.Representation({item, Placement(w, {0, 0, 0})}, "SHAPE_REPRESENTATION");
        if (c.product)
            Product(w, "assembly", assembly);
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(w.data);
        ASSERT_TRUE(r.ok) << capture.text;
        ASSERT_EQ(r.bodies.size(), 1u) << capture.text;
        EXPECT_TRUE(capture.Has("[警告]:STEP #" + std::to_string(item) +
                                ": the mapped item names itself as its placement"))
            << capture.text;
        EXPECT_NEAR(r.bodies[0]->GetBox(false, nullptr).min[0], 0.0, 1e-9);
    }
}

// ---- closed shells that share faces

enum class KxsharedUSE {
    Same,        // the neighbour's shell lists the same face
    Turned,      // ... an ORIENTED_FACE of it turned over (.F.)
    AllOriented, // every entry is an ORIENTED_FACE; shared faces turned in the second shell
    TurnedTwice, // the turned face wrapped once more in an ORIENTED_FACE of .T.
};

// Four unit boxes side by side in a square, each a solid of its own closed shell; the four faces
// between them are shared by the two shells on either side.
std::string SharedFaceText(KxsharedUSE use)
{
    W w;
    using P = std::array<double, 3>;
    std::map<std::set<P>, int> faces;
    std::vector<int> solids;
    static constexpr int kQuads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    static constexpr double kNormals[6][3] = {{0, 0, -1}, {0, 0, 1},  {0, -1, 0},
                                              {0, 1, 0},  {-1, 0, 0}, {1, 0, 0}};
    const auto oriented = [&](int face, bool turned) {
        return w.Add("ORIENTED_FACE('',*," + W::Ref(face) + (turned ? ",.F.)" : ",.T.)"));
    };
    for (const auto& at : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
        const int x = at.first, y = at.second;
        const auto corner = [&](int i) {
            return P{double(x + (i & 1)), double(y + ((i >> 1) & 1)), double(i >> 2)};
        };
        std::vector<int> entries;
        for (int f = 0; f < 6; ++f) {
            std::set<P> key;
            for (const int i : kQuads[f])
                key.insert(corner(i));
            if (const auto it = faces.find(key); it != faces.end()) {
                int entry = it->second;
                if (use != KxsharedUSE::Same)
                    entry = oriented(entry, true);
                if (use == KxsharedUSE::TurnedTwice)
                    entry = oriented(entry, false);
                entries.push_back(entry);
                continue;
            }
            std::string loop;
            for (int k = 0; k < 4; ++k)
                loop += (k ? "," : "") + W::Ref(w.Edge(corner(kQuads[f][k]), corner(kQuads[f][(k + 1) % 4])));
            const int bound = w.Add("FACE_OUTER_BOUND('',#" +
                                    std::to_string(w.Add("EDGE_LOOP('',(" + loop + "))")) + ",.T.)");
            const double* n = kNormals[f];
            const P ref = n[0] != 0 ? P{0, 1, 0} : P{1, 0, 0};
            const int place =
                w.Add("AXIS2_PLACEMENT_3D(''," + W::Ref(w.Point(corner(kQuads[f][0]))) + "," +
                      W::Ref(w.Direction({n[0], n[1], n[2]})) + "," + W::Ref(w.Direction(ref)) + ")");
            const int face = w.Add("ADVANCED_FACE('',(" + W::Ref(bound) + "),#" +
                                   std::to_string(w.Add("PLANE(''," + W::Ref(place) + ")")) + ",.T.)");
            faces.emplace(key, face);
            entries.push_back(use == KxsharedUSE::AllOriented ? oriented(face, false) : face);
        }
        solids.push_back(w.Solid("box", w.Shell("CLOSED_SHELL", entries)));
    }
    w.Representation(solids);
    return w.data;
}

// Each closed shell becomes its solid whichever way it names the faces it shares (before: the
// ORIENTED_FACE entries were left out, 20 of the 24 faces came in and no solid was closed).
TEST(StepForms, ClosedShellsThatShareFacesBecomeTheirSolids)
{
    const struct {
        const char* what;
        KxsharedUSE use;
    } cases[] = {
        {"the same face in both shells", KxsharedUSE::Same},
        {"the neighbour turns it with an oriented face", KxsharedUSE::Turned},
        {"every entry an oriented face", KxsharedUSE::AllOriented},
        {"the turned face wrapped once more", KxsharedUSE::TurnedTwice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(SharedFaceText(c.use));
        ASSERT_EQ(r.bodies.size(), 4u) << capture.text;
        for (KxdbBODY* b : r.bodies) {
            EXPECT_EQ(b->FaceCount(), 6);
            EXPECT_TRUE(b->AllShellsClosedP());
            EXPECT_FALSE(b->HasFreeEdgesP());
            const KxbodyFIGURES f = BodyFigures(*b, *r.model);
            EXPECT_NEAR(f.volume, 1.0, 1e-6);
            EXPECT_NEAR(f.area, 6.0, 1e-6);
        }
        EXPECT_FALSE(capture.Has("[警告]")) << capture.text;
    }
}

// ---- construction history

// A box whose construction history holds its profile: a face on the box's bottom, on the same
// edges. The profile is history, not shape (before: it came in as a seventh face of the box; and
// where the history lists it through operations the reader does not read, as a face of its own).
TEST(StepForms, ConstructionHistoryIsNoPartOfTheShape)
{
    enum class Held { Alone, Related, Operations };
    for (const Held held : {Held::Alone, Held::Related, Held::Operations}) {
        SCOPED_TRACE(held == Held::Alone     ? "standing alone"
                     : held == Held::Related ? "related to the part's representation"
                                             : "listed by operations of the history");
        W w;
        const int solid = w.Solid("box", w.Shell("CLOSED_SHELL", w.BoxFaces({0, 0, 0}, {2, 1, 1})));
        const int part = w.Representation({solid});
        Product(w, "part", part);
        std::string loop;
        const std::array<double, 3> c[4] = {{0, 0, 0}, {0, 1, 0}, {2, 1, 0}, {2, 0, 0}};
        for (int k = 0; k < 4; ++k)
            loop += (k ? "," : "") + W::Ref(w.Edge(c[k], c[(k + 1) % 4]));
        const int bound =
            w.Add("FACE_OUTER_BOUND('',#" + std::to_string(w.Add("EDGE_LOOP('',(" + loop + "))")) + ",.T.)");
        const int plane = w.Add("PLANE(''," + W::Ref(Placement(w, {0, 0, 0})) + ")");
        const int profile =
            w.Add("FACE_SURFACE('profile',(" + W::Ref(bound) + ")," + W::Ref(plane) + ",.T.)");
        int listed = profile;
        if (held == Held::Operations) {
            const int direction = w.Direction({0, 0, 1});
            const int extrude = w.Add("PARAMETRIC_EXTRUDED_FACE_SOLID('Extrude1'," + W::Ref(profile) + "," +
                                      W::Ref(direction) + ",1.)");
            listed = w.Add("OPERATION_SEQUENCE('',(" + W::Ref(profile) + "," + W::Ref(extrude) + "))");
        }
        const int history = w.Add("CONSTRUCTION_HISTORY_SHAPE_REPRESENTATION('history',(" + W::Ref(listed) +
                                  ")," + W::Ref(w.context) + ")");
        if (held == Held::Related)
            w.Add("SHAPE_REPRESENTATION_RELATIONSHIP('',''," + W::Ref(part) + "," + W::Ref(history) + ")");
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(w.data);
        ExpectOneClosedSolid(r, 6, 2.0, 1e-9, capture.text);
        if (held == Held::Operations)
            EXPECT_TRUE(
                capture.Has("[警告]:STEP #" + std::to_string(profile) +
                            ": the face stands outside every shape, named only by instances the reader "
                            "passes over"))
                << capture.text;
    }
}

// The construction-history file of the corpus: its profile (FACE_SURFACE #625, listed by the
// history's operation sequence and its extrusion, which the reader passes over) is left out with a
// warning, and the part is its one closed solid, with the independent reader's volume, area and box
// (before: the profile came in as a loose face, area 15 % high, two open sides).
TEST(StepCorpusForms, ConstructionHistoryFileGivesItsSolidAlone)
{
    KX_REQUIRE_CORPUS("step/occtdata_trj10_ch1-id-chs.stp");
    KxstepCAPTURE capture;
    const KxstepIMPORTED r = ImportFile(KxCorpusPath("step/occtdata_trj10_ch1-id-chs.stp"));
    ASSERT_EQ(r.bodies.size(), 1u) << capture.text;
    KxdbBODY& b = *r.bodies[0];
    EXPECT_EQ(b.FaceCount(), 12);
    EXPECT_TRUE(b.kind == KxdbBODY::kClosed && b.AllShellsClosedP() && !b.HasFreeEdgesP());
    EXPECT_TRUE(capture.Has("[警告]:STEP #625: the face stands outside every shape")) << capture.text;
    const double mm = r.model->Unit().Size() * 1000.0;
    const KxbodyFIGURES f = BodyFigures(b, *r.model);
    EXPECT_NEAR(f.volume * mm * mm * mm, 10217604.0, 0.002 * 10217604.0);
    EXPECT_NEAR(f.area * mm * mm, 333029.0, 0.01 * 333029.0);
    const KxgeomBOX box = b.GetBox(true, nullptr);
    const double high[3] = {254.0, 304.8, 203.2};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(box.min[k] * mm, 0.0, 0.001 * 450.0) << k;
        EXPECT_NEAR(box.max[k] * mm, high[k], 0.001 * 450.0) << k;
    }
}

// The Inventor assembly of the corpus: its eight solids closed, seven with the independent
// reader's volumes. The eighth (#1097, a dome between spheres of radius 6 and 5.9 over one side
// of the plane through their centre, a tube through its top) keeps the side its faces say: each
// edge of its two outer sphere faces is used once each way, and both faces are the quarter lunes
// their bounds enclose. The independent reader turns one of them over and takes the other's
// three-quarter complement, so it gives the ball less the dome (881,147 in place of 23,631 mm3).
// The dome worked out from its radii (in millimetres: 2/3 pi (60^3 - 59^3) for the half shell,
// 70 pi (18^2 - 17^2) - 2/3 pi ((60^2 - 17^2)^1.5 - (60^2 - 18^2)^1.5) for the tube outside the
// outer sphere) has the volume 23631.2271; its area is 47634.3829.
TEST(StepCorpusForms, InventorAssemblySolidsAsTheirFacesBoundThem)
{
    KX_REQUIRE_CORPUS("step/occtdata_trj5_s1-in-214.stp");
    KxstepCAPTURE capture;
    const KxstepIMPORTED r = ImportFile(KxCorpusPath("step/occtdata_trj5_s1-in-214.stp"));
    const std::map<int32_t, double> volumes = {
        {289, 2358.29},    {653, 2403.68},    {1097, 23631.2}, {1480, 22305.3},
        {2258, 1904480.0}, {2745, 1967200.0}, {3441, 18128.0}, {4186, 296628.0},
    };
    ASSERT_EQ(r.bodies.size(), volumes.size()) << capture.text;
    const double mm = r.model->Unit().Size() * 1000.0;
    for (KxdbBODY* b : r.bodies) {
        int32_t n = -1, node = -1;
        b->GetSourceTag(n, node);
        SCOPED_TRACE("#" + std::to_string(n));
        EXPECT_TRUE(b->kind == KxdbBODY::kClosed && b->AllShellsClosedP() && !b->HasFreeEdgesP());
        ASSERT_EQ(volumes.count(n), 1u);
        const KxbodyFIGURES f = BodyFigures(*b, *r.model);
        EXPECT_NEAR(f.volume * mm * mm * mm, volumes.at(n), 0.002 * volumes.at(n));
        if (n == 1097) {
            EXPECT_NEAR(f.volume * mm * mm * mm, 23631.2271, 1e-6 * 23631.2271);
            EXPECT_NEAR(f.area * mm * mm, 47634.3829, 1e-6 * 47634.3829);
        }
    }
    EXPECT_FALSE(capture.Has("[警告]")) << capture.text;
}

// ---- numbers that cannot be read

// The number given in place of the first coordinate of CARTESIAN_POINT #1 (on line 8 of the file).
std::unique_ptr<KxstepMODEL> PointWith(const std::string& x)
{
    return KxStepParseText(KxStepFile("#1=CARTESIAN_POINT('',(" + x + ",2.,3.));\n#2=VERTEX_POINT('',#1);"));
}

TEST(StepForms, NumbersThatCannotBeReadDamageTheirEntity)
{
    const struct {
        const char* x;
        bool damaged;
        double value;
    } cases[] = {
        {"nan", true, 0},          {"X", true, 0},         {"1.E999", true, 0},  {"-1.E999", true, 0},
        {"-nan", true, 0},         {"inf", true, 0},       {"1.2.3", true, 0},   {"1.5X", true, 0},
        {"1.E-999", false, 0},     {"1.0D3", false, 1000}, {"+2.5", false, 2.5}, {"7", false, 7},
        {"1.25E+002", false, 125},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        KxstepCAPTURE capture;
        const auto m = PointWith(c.x);
        ASSERT_FALSE(m->ErrorP()) << capture.text;
        const auto* p = static_cast<const KxstepCARTEpoint*>(m->FindInstance(1));
        if (!c.damaged) {
            ASSERT_NE(p, nullptr) << capture.text;
            EXPECT_EQ(p->xyz[0], c.value);
            EXPECT_EQ(p->xyz[1], 2.0);
            EXPECT_TRUE(m->Damaged().empty());
            EXPECT_FALSE(capture.Has("[警告]")) << capture.text;
            continue;
        }
        EXPECT_EQ(p, nullptr) << "a damaged entity is passed over";
        ASSERT_EQ(m->Damaged().size(), 1u);
        EXPECT_EQ(m->Damaged()[0].number, 1);
        EXPECT_EQ(m->Damaged()[0].line, 8);
        EXPECT_EQ(m->Damaged()[0].text, c.x);
        // One warning line names the entity, the number and the line.
        EXPECT_TRUE(
            capture.Has("[警告]:エンティティ#1の数値「" + std::string(c.x) + "」を読めません @ 直線 8 :"))
            << capture.text;
        EXPECT_NE(m->FindInstance(2), nullptr) << "the rest is read";
    }
    // An integer beyond the range of an int, as a reference and in a list.
    for (const char* text : {"#2=VERTEX_POINT('',#99999999999);",
                             "#2=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#1),.UNSPECIFIED.,.F.,.F.,"
                             "(2,4294967298),(0.,1.),.UNSPECIFIED.);"}) {
        SCOPED_TRACE(text);
        KxstepCAPTURE capture;
        const auto m =
            KxStepParseText(KxStepFile("#1=CARTESIAN_POINT('',(1.,2.,3.));\n" + std::string(text)));
        EXPECT_EQ(m->FindInstance(2), nullptr);
        ASSERT_EQ(m->Damaged().size(), 1u);
        EXPECT_EQ(m->Damaged()[0].number, 2);
        EXPECT_NE(m->FindInstance(1), nullptr);
    }
    // A typed value where a real stands is its reader's business, not a damaged number.
    KxstepCAPTURE capture;
    const auto m = KxStepParseText(KxStepFile("#1=CIRCLE('',#2,POSITIVE_LENGTH_MEASURE(2.));"));
    EXPECT_TRUE(m->Damaged().empty()) << capture.text;
}

// A box whose corner (2,2,2) is written with a coordinate that cannot be read or is missing: the
// point is left out with a warning and a check item of that kind (the file is cut short where the
// batch run sums it up), and nothing is built at 0 (before: the corner went to 0 and bent three
// faces, without a word; a missing y or z gave a bent solid of volume 0.70 in place of 1 after a
// syntax error, at exit 0).
TEST(StepForms, ABoxCornerThatCannotBeReadIsNamedNotMovedToZero)
{
    const struct {
        const char* corner; // the corner's coordinates as written
        const char* shown;  // the number the warning shows
    } cases[] = {
        {"(nan,2.000000,2.000000)", "nan"},
        {"(X,2.000000,2.000000)", "X"},
        {"(1.E999,2.000000,2.000000)", "1.E999"},
        {"(2.000000,,2.000000)", ""},
        {"(,2.000000,2.000000)", ""},
        {"(2.000000,2.000000,)", ""},
        {"(2.000000,$,2.000000)", "$"},
        {"(2.000000,#1,2.000000)", "#1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.corner);
        W w;
        w.Representation({w.Solid("box", w.Shell("CLOSED_SHELL", w.BoxFaces({1, 1, 1}, {2, 2, 2})))});
        const std::string text = Replaced(w.data, "(2.000000,2.000000,2.000000)", c.corner);
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(text);
        ASSERT_EQ(r.checks.size(), 1u) << capture.text;
        EXPECT_EQ(r.checks[0].kind, KxioCHECKkind::LeftOut);
        const std::string where = KxU16ToUtf8(r.checks[0].where);
        EXPECT_TRUE(
            capture.Has("[警告]:エンティティ" + where + "の数値「" + c.shown + "」を読めません @ 直線 "))
            << capture.text;
        for (KxdbBODY* b : r.bodies) {
            const KxgeomBOX box = b->GetBox(false, nullptr);
            for (int k = 0; k < 3; ++k) {
                EXPECT_GE(box.min[k], 1.0 - 1e-9) << capture.text;
                EXPECT_LE(box.max[k], 2.0 + 1e-9) << capture.text;
            }
        }
    }
}

// The screw: the sixth control point of its first B-spline curve written "nan" is named in a
// warning and a check item, and passed over (before: the point went to x 0 and bent the curve and
// the faces along it, 181 open sides, without a word).
TEST(StepCorpusForms, ScrewWithAPointThatCannotBeRead)
{
    KX_REQUIRE_CORPUS("step/occt_screw.step");
    std::ifstream in(KxCorpusPath("step/occt_screw.step"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    const size_t curve = text.find("B_SPLINE_CURVE_WITH_KNOTS('',");
    ASSERT_NE(curve, std::string::npos);
    size_t ref = text.find("(#", curve) + 1;
    for (int k = 0; k < 5; ++k)
        ref = text.find('#', ref + 1);
    const std::string number = text.substr(ref + 1, text.find_first_of(",)", ref) - ref - 1);
    const size_t at = text.find("\n#" + number + " = CARTESIAN_POINT('',(");
    ASSERT_NE(at, std::string::npos) << number;
    const size_t x = text.find("'',(", at) + 4;
    text.replace(x, text.find(',', x) - x, "nan");
    KxstepCAPTURE capture;
    const KxstepIMPORTED r = ImportFileText(text);
    ASSERT_EQ(r.checks.size(), 1u) << capture.text;
    EXPECT_EQ(KxU16ToUtf8(r.checks[0].where), "#" + number);
    EXPECT_TRUE(capture.Has("[警告]:エンティティ#" + number + "の数値「nan」を読めません @ 直線 "))
        << capture.text;
    EXPECT_EQ(r.bodies.size(), 1u) << capture.text;
}

// ---- syntax errors name their line

TEST(StepForms, EverySyntaxErrorLineNamesItsLine)
{
    const struct {
        const char* what;
        std::string data;
        const char* message;
    } cases[] = {
        {"a missing comma", "#1=CARTESIAN_POINT('',(0.,0. 0.));", "[エラー]:不明 ,"},
        {"a name without quotes", "#1=CARTESIAN_POINT(abc,(0.,0.,0.));", "[エラー]:Syntax error"},
        {"a missing closing parenthesis", "#1=EDGE_LOOP('',(#2,#3;", "[エラー]:不明 )"},
        {"a reference without its #", "#1=VERTEX_POINT('',7);", "[警告]:エンティティIDに#が見つかりません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxstepCAPTURE capture;
        KxStepParseText(KxStepFile(c.data));
        std::istringstream lines(capture.text);
        std::string l;
        int reports = 0;
        while (std::getline(lines, l)) {
            if (l.rfind("[エラー]", 0) != 0 && l.rfind("[警告]", 0) != 0)
                continue;
            ++reports;
            EXPECT_NE(l.find(" @ 直線 8, 位置 "), std::string::npos) << l;
        }
        EXPECT_GE(reports, 1) << capture.text;
        EXPECT_TRUE(capture.Has(std::string(c.message) + " paring @ 直線 8, 位置 ")) << capture.text;
    }
    // Too many errors end the parse: the closing line names where it stopped.
    std::string many;
    for (int k = 1; k <= 25; ++k)
        many += "#" + std::to_string(k) + "=CARTESIAN_POINT('',(0.,0. 0.));\n";
    KxstepCAPTURE capture;
    const auto m = KxStepParseText(KxStepFile(many));
    EXPECT_TRUE(m->ErrorP());
    EXPECT_TRUE(capture.Has("[エラー]:Syntax error @ 直線 ")) << capture.text;
}

} // namespace kxstepforms
