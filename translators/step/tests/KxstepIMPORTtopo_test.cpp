// The topology of imported STEP files: closed boxes, flags and damaged data, shells of many faces,
// voids, shell-based models, geometric sets and hostile references.
#include "translators/step/tests/KxstepIMPORTfixture.h"
#include "foundation/KxthreadPOOL.h"
#include "model/KxdbCOMPOSITE.h"
#include "platform/tests/KxcorpusDIR.h"
#include "translators/step/KxstepIMPORT.h"

#include <functional>

using namespace kxstepimport;

namespace
{

TEST(StepTopology, BoxesBecomeClosedBodies)
{
    const struct {
        const char* what;
        std::vector<std::array<double, 6>> boxes; // in one closed shell
        int bodies;
    } cases[] = {
        {"one box", {{0, 0, 0, 1, 2, 3}}, 1},
        // Two boxes that touch along one edge: four uses on that edge; the shell splits in two.
        {"touching along an edge", {{0, 0, 0, 1, 1, 1}, {1, 1, 0, 2, 2, 1}}, 2},
        {"apart", {{0, 0, 0, 1, 1, 1}, {3, 0, 0, 4, 1, 1}}, 2},
        // Touching at one corner only: the shell splits and the corner becomes two vertices.
        {"touching at a corner", {{0, 0, 0, 1, 1, 1}, {1, 1, 1, 2, 2, 2}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxstepBOXwriter w;
        std::vector<int> faces;
        for (const auto& b : c.boxes) {
            const std::vector<int> f = w.BoxFaces({b[0], b[1], b[2]}, {b[3], b[4], b[5]});
            faces.insert(faces.end(), f.begin(), f.end());
        }
        w.Representation({w.Solid("block", w.Shell("CLOSED_SHELL", faces))});
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(w.data);
        ASSERT_EQ(static_cast<int>(r.bodies.size()), c.bodies) << capture.text;
        for (const KxdbBODY* b : r.bodies) {
            EXPECT_EQ(b->kind, KxdbBODY::kClosed);
            EXPECT_EQ(b->FaceCount(), 6);
            const KxedgeCOUNT n = CountEdges(*b);
            EXPECT_EQ(n.edges, 12);
            EXPECT_EQ(n.vertices, 8);
            EXPECT_EQ(n.pairedOpposite, 12);
            EXPECT_EQ(b->FullName(), u"block" + std::u16string(b == r.bodies[0] ? u"" : u"_1"));
        }
        if (r.bodies.size() == 2)
            EXPECT_FALSE(SharedVertexP(*r.bodies[0], *r.bodies[1]));
        EXPECT_FALSE(capture.Has("[警告]")) << capture.text;
    }
}

// A face a shell lists more than once is one face of the body, named in a warning; the shell of
// a shell-based model the same.
TEST(StepTopology, FaceListedTwiceReadsOnce)
{
    const struct {
        const char* what;
        const char* shell;
        std::vector<int> again; // the indices of the box's faces listed again
    } cases[] = {
        {"one face twice", "CLOSED_SHELL", {2}},
        {"two faces twice", "CLOSED_SHELL", {0, 5}},
        {"one face three times", "CLOSED_SHELL", {4, 4}},
        {"a face twice in a shell-based model", "OPEN_SHELL", {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxstepBOXwriter w;
        std::vector<int> faces = w.BoxFaces({0, 0, 0}, {1, 2, 3});
        const std::vector<int> box = faces;
        for (const int i : c.again)
            faces.push_back(box[i]);
        const int shell = w.Shell(c.shell, faces);
        if (std::string(c.shell) == "CLOSED_SHELL")
            w.Representation({w.Solid("block", shell)});
        else
            w.Representation({w.Add("SHELL_BASED_SURFACE_MODEL('',(" + w.Ref(shell) + "))")},
                             "MANIFOLD_SURFACE_SHAPE_REPRESENTATION");
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(w.data);
        ASSERT_FALSE(r.bodies.empty()) << capture.text;
        EXPECT_EQ(FaceTotal(r.bodies), static_cast<int>(box.size()));
        if (std::string(c.shell) == "CLOSED_SHELL") {
            ASSERT_EQ(r.bodies.size(), 1u);
            EXPECT_EQ(r.bodies[0]->kind, KxdbBODY::kClosed);
            EXPECT_FALSE(r.bodies[0]->HasFreeEdgesP());
        }
        for (const int i : c.again)
            EXPECT_TRUE(capture.Has("#" + std::to_string(box[i]))) << capture.text;
        EXPECT_TRUE(capture.Has("listed twice")) << capture.text;
    }
}

// A B-spline face whose surface's normal runs with the face or against it (same_sense false)
// keeps the directions of the loops its neighbours share: one closed solid, nothing turned round.
TEST(StepTopology, SplineFacesWithTheirSurfaceOrAgainstIt)
{
    const struct {
        const char* what;
        int splineFace, turnedSurface;
    } cases[] = {
        {"bottom along its surface", 0, -1}, {"bottom against its surface", 0, 0},
        {"side along its surface", 3, -1},   {"side against its surface", 3, 3},
        {"top against its surface", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxstepBOXwriter w;
        const std::vector<int> faces =
            w.BoxFaces({0, 0, 0}, {1, 2, 3}, false, -1, c.turnedSurface, -1, c.splineFace);
        w.Representation({w.Solid("block", w.Shell("CLOSED_SHELL", faces))});
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(w.data);
        ExpectOneClosedSolid(r, 6, 6.0, 1e-9, capture.text);
        EXPECT_FALSE(capture.Has("Non-orientable")) << capture.text;
        if (r.bodies.size() != 1)
            continue;
        const KxedgeCOUNT n = CountEdges(*r.bodies[0]);
        EXPECT_EQ(n.pairedOpposite, 12);
    }
}

} // namespace

namespace
{

TEST(StepTopology, FlagsAndDamagedData)
{
    const struct {
        const char* what;
        int reversedBound, turnedSurface;
        std::string from, to; // a change to the text
        int bodies, closed, faces;
        const char* message; // a message that names what was passed over
        int extruded = -1;   // the face whose plane is given as a line swept along a side
    } cases[] = {
        {"bound given reversed", 2, -1, "", "", 1, 1, 6, nullptr},
        {"surface turned over with same_sense .F.", -1, 3, "", "", 1, 1, 6, nullptr},
        {"a side as a linear extrusion", -1, -1, "", "", 1, 1, 6, nullptr, 2},
        // Both faces of the edge lose it: no free edge is left; the preparation closes the gap.
        {"edge without geometry", -1, -1, "LINE(", "LINES(", 1, 1, 6, "がありません"},
        {"face without surface", -1, -1, "PLANE(", "PLANET(", 1, 0, 5, "the surface of the face"},
        {"solid without shell", -1, -1, "CLOSED_SHELL(", "OPEN_SHELL(", 0, 0, 0, "no closed shell"},
        {"oriented edge of nothing", -1, -1, "EDGE_CURVE(", "EDGE_CURVES(", 1, 1, 6,
         "no oriented edge of an edge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxstepBOXwriter w;
        const std::vector<int> faces =
            w.BoxFaces({0, 0, 0}, {1, 2, 3}, false, c.reversedBound, c.turnedSurface);
        w.Representation({w.Solid("block", w.Shell("CLOSED_SHELL", faces))});
        const std::string text = c.from.empty() ? w.data : Replaced(w.data, c.from, c.to);
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(text);
        // A file whose geometry gives nothing fails the import, and says so.
        EXPECT_EQ(r.ok, c.bodies > 0);
        EXPECT_EQ(capture.Has("Nothing could be converted from the geometry of the file"), c.bodies == 0)
            << capture.text;
        ASSERT_EQ(static_cast<int>(r.bodies.size()), c.bodies) << capture.text;
        int closed = 0;
        for (const KxdbBODY* b : r.bodies)
            closed += b->kind == KxdbBODY::kClosed;
        EXPECT_EQ(closed, c.closed);
        EXPECT_EQ(FaceTotal(r.bodies), c.faces);
        EXPECT_EQ(BadFaces(r.bodies), std::vector<std::string>{});
        EXPECT_EQ(FacesOffSurface(r.bodies, 1e-9), std::vector<std::string>{});
        if (c.message)
            EXPECT_TRUE(capture.Has(c.message)) << capture.text;
        else
            EXPECT_FALSE(capture.Has("[警告]")) << capture.text;
    }
}

// A writer that gives an edge its own VERTEX_POINT at a corner that other edges already have: the
// loops through that corner meet at two vertices of one point, which become one.
TEST(StepTopology, LoopsMeetingAtTwoVerticesOfOnePointClose)
{
    const struct {
        const char* what;
        bool ownPoint; // the second vertex has a CARTESIAN_POINT of its own at the same place
        bool atEnd;    // the edge's end vertex is the second one, else its start
    } cases[] = {
        {"start vertex on the same point instance", false, false},
        {"start vertex with a point of its own", true, false},
        {"end vertex with a point of its own", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxstepBOXwriter w;
        const std::vector<int> faces = w.BoxFaces({0, 0, 0}, {1, 2, 3});
        // The first edge curve's vertex (its start or end) and that vertex's point.
        const size_t at = w.data.find("EDGE_CURVE('',#");
        ASSERT_NE(at, std::string::npos);
        const size_t first = at + std::string("EDGE_CURVE('',").size();
        const size_t comma = w.data.find(',', first);
        const size_t ref = c.atEnd ? comma + 1 : first;
        const size_t refEnd = w.data.find(',', ref);
        const std::string vertex = w.data.substr(ref, refEnd - ref);
        const size_t line = w.data.find("\n" + vertex + "=VERTEX_POINT('',#");
        ASSERT_NE(line, std::string::npos);
        const size_t pt = w.data.find("#", line + vertex.size() + 2);
        const std::string point = w.data.substr(pt, w.data.find(')', pt) - pt);
        std::string pointText = point;
        if (c.ownPoint) {
            const size_t def = w.data.find("\n" + point + "=CARTESIAN_POINT(");
            ASSERT_NE(def, std::string::npos);
            const size_t open = w.data.find('(', def) + 1;
            const std::string body = w.data.substr(open, w.data.find(";\n", def) - open);
            pointText = KxstepBOXwriter::Ref(w.Add("CARTESIAN_POINT(" + body));
        }
        const int twin = w.Add("VERTEX_POINT(''," + pointText + ")");
        w.data.replace(ref, vertex.size(), KxstepBOXwriter::Ref(twin));
        w.Representation({w.Solid("block", w.Shell("CLOSED_SHELL", faces))});
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(w.data);
        ASSERT_EQ(r.bodies.size(), 1u) << capture.text;
        EXPECT_EQ(r.bodies[0]->kind, KxdbBODY::kClosed);
        EXPECT_EQ(r.bodies[0]->FaceCount(), 6);
        const KxedgeCOUNT n = CountEdges(*r.bodies[0]);
        EXPECT_EQ(n.edges, 12);
        EXPECT_EQ(n.vertices, 8);
        EXPECT_EQ(n.pairedOpposite, 12);
        EXPECT_FALSE(capture.Has("[エラー]")) << capture.text;
    }
}

} // namespace

namespace
{

// The text with the n-th (from 0) occurrence of a part changed.
std::string ReplacedNth(std::string text, const std::string& from, const std::string& to, int n)
{
    size_t at = text.find(from);
    for (int i = 0; i < n && at != std::string::npos; ++i)
        at = text.find(from, at + from.size());
    EXPECT_NE(at, std::string::npos) << from << ' ' << n;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// What a shell conversion made: each shell's faces with their surfaces, each use with its edge,
// the edge's vertices and its curve bit for bit; names only when asked (their numbers follow the
// order of making).
std::vector<std::string> ShellsPrint(const std::vector<KxrPTR<KxdbSHELL>>& shells, bool names)
{
    std::vector<std::string> out;
    for (const auto& shell : shells) {
        std::map<const void*, int> seen; // the entities by first meeting
        const auto id = [&](const KxdbENTITY* e) {
            const auto [it, fresh] = seen.try_emplace(e, static_cast<int>(seen.size()));
            return std::to_string(it->second) + (names ? '=' + Name(e) : std::string());
        };
        out.push_back("shell " + id(shell.get()));
        KxtopoWALK faces(*shell);
        while (const KxdbFACE* f = faces.NextFace()) {
            out.push_back("face " + id(f) + ' ' + SurfacePrint(f->GetSurface()));
            KxtopoWALK uses(*f);
            while (const KxdbEDGEuse* eu = uses.NextEu()) {
                const KxdbEDGE* e = eu->GetEdge();
                std::string line = id(eu) + ' ' + std::to_string(eu->Sense()) + ' ' + id(e);
                if (e)
                    line += ' ' + id(e->StartVtx()) + ' ' + id(e->EndVtx()) + ' ' + CurvePrint(e->Crv());
                out.push_back(line);
            }
        }
    }
    return out;
}

// A shell of many faces is converted in phases (the loops of all faces, then their surfaces,
// inline or on the worker pool, then the faces): the same shells, edges and messages as face by
// face, also when a face in the middle has no usable surface or an entry is no face.
TEST(StepTopology, ShellOfManyFacesConvertsAsFaceByFace)
{
    constexpr int kBoxes = 16; // 96 faces: several runs of surfaces on the pool
    constexpr int kBrokenFace = 45;
    const struct {
        const char* what;
        bool brokenSurface, strayEntry;
    } cases[] = {
        {"every face sound", false, false},
        {"a surface in the middle that cannot be converted", true, false},
        {"an entry that is no face", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxstepBOXwriter w;
        std::vector<int> faces;
        for (int b = 0; b < kBoxes; ++b) {
            const double x = 3.0 * b;
            const std::vector<int> f = w.BoxFaces({x, 0, 0}, {x + 1, 2, 3});
            faces.insert(faces.end(), f.begin(), f.end());
        }
        if (c.strayEntry)
            faces.insert(faces.begin() + kBrokenFace, w.Point({9, 9, 9}));
        const int shell = w.Shell("CLOSED_SHELL", faces);
        std::string text = KxStepFile(w.data);
        if (c.brokenSurface)
            text = ReplacedNth(text, "PLANE(", "PLANET(", kBrokenFace);

        std::vector<std::string> prints[3], named[3];
        std::string messages[3];
        std::vector<size_t> shellCount(3);
        for (int run = 0; run < 3; ++run) {
            // 0: face by face; 1: in phases, every pool inline; 2: in phases on four cores.
            KxSetCoreCount(run == 2 ? 4 : 1);
            std::unique_ptr<KxstepMODEL> reading = KxStepParseText(text);
            KxdbMODEL model(KxDefaultTypeNames());
            KxpendingNAMES names;
            const KxioCONTEXT io = KxGlobalIoContext();
            KxstepIMPORT cv(io, model, *reading, &names);
            if (run == 0)
                cv.phasedFaces = SIZE_MAX;
            std::vector<KxrPTR<KxdbSHELL>> out;
            {
                KxstepCAPTURE capture;
                KxStepShellToShells(cv, *reading->FindInstance(shell), shell, out);
                messages[run] = capture.text;
            }
            shellCount[run] = out.size();
            prints[run] = ShellsPrint(out, false);
            named[run] = ShellsPrint(out, true);
            if (run != 0)
                continue;
            // The shells as they should come out of either way.
            ASSERT_EQ(out.size(), size_t(kBoxes));
            int total = 0;
            for (size_t b = 0; b < out.size(); ++b) {
                int n = 0;
                KxtopoWALK faceWalk(*out[b]);
                while (faceWalk.NextFace())
                    ++n;
                total += n;
                std::set<const KxdbEDGE*> edges;
                int paired = 0;
                KxtopoWALK walk(*out[b]);
                while (KxdbEDGE* e = walk.NextEdge()) {
                    edges.insert(e);
                    const std::vector<KxdbEDGEuse*> uses = e->Uses();
                    paired += uses.size() == 2 && uses[0]->Sense() != uses[1]->Sense();
                }
                const bool holed = c.brokenSurface && n == 5;
                EXPECT_EQ(edges.size(), 12u);
                EXPECT_EQ(paired, holed ? 8 : 12);
            }
            EXPECT_EQ(total, c.brokenSurface ? 6 * kBoxes - 1 : 6 * kBoxes);
            const auto count = [&](const std::string& part) {
                int n = 0;
                for (size_t p = messages[0].find(part); p != std::string::npos;
                     p = messages[0].find(part, p + 1))
                    ++n;
                return n;
            };
            EXPECT_EQ(count("the surface of the face could not be converted"), c.brokenSurface ? 1 : 0);
            EXPECT_EQ(count("an entry of the shell is no face"), c.strayEntry ? 1 : 0);
            EXPECT_EQ(count("[警告]"), c.brokenSurface || c.strayEntry ? 1 : 0) << messages[0];
        }
        KxSetCoreCount(0);
        for (int run = 1; run < 3; ++run) {
            SCOPED_TRACE(run);
            EXPECT_EQ(shellCount[run], shellCount[0]);
            EXPECT_EQ(messages[run], messages[0]);
            ASSERT_EQ(prints[run].size(), prints[0].size());
            for (size_t i = 0; i < prints[0].size(); ++i)
                ASSERT_EQ(prints[run][i], prints[0][i]) << "line " << i;
        }
        EXPECT_EQ(named[2], named[1]);
    }
}

} // namespace

namespace
{

TEST(StepTopology, SolidWithAVoid)
{
    KxstepBOXwriter w;
    const int outer = w.Shell("CLOSED_SHELL", w.BoxFaces({0, 0, 0}, {3, 3, 3}));
    const int inner = w.Shell("CLOSED_SHELL", w.BoxFaces({1, 1, 1}, {2, 2, 2}));
    const int oriented = w.Add("ORIENTED_CLOSED_SHELL('',*," + KxstepBOXwriter::Ref(inner) + ",.F.)");
    w.Representation({w.Add("BREP_WITH_VOIDS('hollow'," + KxstepBOXwriter::Ref(outer) + ",(" +
                            KxstepBOXwriter::Ref(oriented) + "))")});
    KxstepCAPTURE capture;
    const KxstepIMPORTED r = ImportText(w.data);
    ASSERT_EQ(r.bodies.size(), 1u) << capture.text;
    const KxdbBODY& b = *r.bodies[0];
    EXPECT_EQ(b.ShellCount(), 2);
    EXPECT_EQ(b.FaceCount(), 12);
    EXPECT_EQ(b.kind, KxdbBODY::kClosed);
    EXPECT_EQ(b.FullName(), u"hollow");
    EXPECT_EQ(r.removed, 0);
}

// The shells of a shell-based model share nothing, even where the file shares edges; faces that
// nothing lists become bodies of their own.
TEST(StepTopology, ShellBasedModelGivesOpenBodiesOfTheirShells)
{
    KxstepBOXwriter w;
    const std::vector<int> faces = w.BoxFaces({0, 0, 0}, {1, 1, 1});
    const int a = w.Shell("OPEN_SHELL", {faces[0], faces[2]});
    const int b = w.Shell("OPEN_SHELL", {faces[1], faces[3]});
    w.Representation({w.Add("SHELL_BASED_SURFACE_MODEL('skin',(" + KxstepBOXwriter::Ref(a) + "," +
                            KxstepBOXwriter::Ref(b) + "))")},
                     "MANIFOLD_SURFACE_SHAPE_REPRESENTATION");
    KxstepCAPTURE capture;
    const KxstepIMPORTED r = ImportText(w.data);
    ASSERT_EQ(r.bodies.size(), 4u) << capture.text;
    for (const KxdbBODY* body : r.bodies)
        EXPECT_EQ(body->kind, KxdbBODY::kOpen);
    EXPECT_EQ(r.bodies[0]->FaceCount(), 2);
    EXPECT_EQ(r.bodies[1]->FaceCount(), 2);
    EXPECT_FALSE(SharedVertexP(*r.bodies[0], *r.bodies[1]));
    // The two faces of the box that no shell lists come last, one body each.
    EXPECT_EQ(r.bodies[2]->FaceCount(), 1);
    EXPECT_EQ(r.bodies[3]->FaceCount(), 1);
}

// Faces of a solid's shell that the file names again at top level (listed in a representation of
// their own, styled one by one, put on a layer) are converted once, in their solid.
TEST(StepTopology, FaceOfASolidNamedAgainAtTopLevelIsConvertedOnce)
{
    KxstepBOXwriter w;
    const std::vector<int> faces = w.BoxFaces({0, 0, 0}, {1, 2, 3});
    w.Representation({w.Solid("block", w.Shell("CLOSED_SHELL", faces))});
    w.Add("SHAPE_REPRESENTATION(''," + KxstepBOXwriter::List({faces[0], faces[1]}) + "," +
          KxstepBOXwriter::Ref(w.context) + ")");
    const int colour = w.Add("COLOUR_RGB('',1.,0.,0.)");
    const int fill =
        w.Add("FILL_AREA_STYLE('',(" +
              KxstepBOXwriter::Ref(w.Add("FILL_AREA_STYLE_COLOUR(''," + KxstepBOXwriter::Ref(colour) + ")")) +
              "))");
    const int side = w.Add(
        "SURFACE_SIDE_STYLE('',(" +
        KxstepBOXwriter::Ref(w.Add("SURFACE_STYLE_FILL_AREA(" + KxstepBOXwriter::Ref(fill) + ")")) + "))");
    const int style = w.Add(
        "PRESENTATION_STYLE_ASSIGNMENT((" +
        KxstepBOXwriter::Ref(w.Add("SURFACE_STYLE_USAGE(.BOTH.," + KxstepBOXwriter::Ref(side) + ")")) + "))");
    std::vector<int> styled;
    for (const int f : faces)
        styled.push_back(
            w.Add("STYLED_ITEM('',(" + KxstepBOXwriter::Ref(style) + ")," + KxstepBOXwriter::Ref(f) + ")"));
    w.Add("MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION(''," + KxstepBOXwriter::List(styled) +
          "," + KxstepBOXwriter::Ref(w.context) + ")");
    w.Add("PRESENTATION_LAYER_ASSIGNMENT('skin',''," + KxstepBOXwriter::List(faces) + ")");
    KxstepCAPTURE capture;
    const KxstepIMPORTED r = ImportText(w.data);
    EXPECT_TRUE(r.ok);
    ASSERT_EQ(r.bodies.size(), 1u) << capture.text;
    EXPECT_EQ(r.top.size(), 1u);
    EXPECT_EQ(r.bodies[0]->kind, KxdbBODY::kClosed);
    EXPECT_EQ(r.bodies[0]->FaceCount(), 6);
    EXPECT_EQ(CountEdges(*r.bodies[0]).pairedOpposite, 12);
}

// A prism over an outline that touches itself at one corner (two squares corner to corner, traced
// as one loop): its shell meets itself along the vertical edge there, four side faces on it, while
// the top and bottom keep the shell in one piece. The edge splits into two pairs and the solid
// stays closed, as the windings of a coil written as one solid do.
TEST(StepTopology, ShellMeetingItselfAlongAnEdgeStaysOneClosedSolid)
{
    const struct {
        const char* what;
        double second; // side of the second square
        double volume;
    } cases[] = {
        {"equal squares", 1.0, 2.0},
        {"a larger second square", 2.0, 5.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double s = 1.0 + c.second;
        const std::vector<std::array<double, 2>> outline = {{0, 0}, {1, 0}, {1, 1}, {s, 1},
                                                            {s, s}, {1, s}, {1, 1}, {0, 1}};
        KxstepBOXwriter w;
        using R = KxstepBOXwriter;
        // A planar face through the points in order, its normal by their turn.
        const auto polygon = [&](const std::vector<std::array<double, 3>>& p) {
            std::string loop;
            std::array<double, 3> n = {0, 0, 0};
            for (size_t i = 0; i < p.size(); ++i) {
                const auto& a = p[i];
                const auto& b = p[(i + 1) % p.size()];
                loop += (i ? "," : "") + R::Ref(w.Edge(a, b));
                n[0] += (a[1] - b[1]) * (a[2] + b[2]);
                n[1] += (a[2] - b[2]) * (a[0] + b[0]);
                n[2] += (a[0] - b[0]) * (a[1] + b[1]);
            }
            const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            std::array<double, 3> d = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
            const double dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const int place = w.Add("AXIS2_PLACEMENT_3D(''," + R::Ref(w.Point(p[0])) + "," +
                                    R::Ref(w.Direction({n[0] / len, n[1] / len, n[2] / len})) + "," +
                                    R::Ref(w.Direction({d[0] / dl, d[1] / dl, d[2] / dl})) + ")");
            const int bound =
                w.Add("FACE_OUTER_BOUND(''," + R::Ref(w.Add("EDGE_LOOP('',(" + loop + "))")) + ",.T.)");
            return w.Add("ADVANCED_FACE('',(" + R::Ref(bound) + ")," +
                         R::Ref(w.Add("PLANE(''," + R::Ref(place) + ")")) + ",.T.)");
        };
        std::vector<int> faces;
        std::vector<std::array<double, 3>> top, bottom;
        for (size_t i = 0; i < outline.size(); ++i) {
            const auto& a = outline[i];
            const auto& b = outline[(i + 1) % outline.size()];
            faces.push_back(polygon({{a[0], a[1], 0}, {b[0], b[1], 0}, {b[0], b[1], 1}, {a[0], a[1], 1}}));
            top.push_back({a[0], a[1], 1});
            bottom.insert(bottom.begin(), {a[0], a[1], 0});
        }
        faces.push_back(polygon(top));
        faces.push_back(polygon(bottom));
        w.Representation({w.Solid("pinched", w.Shell("CLOSED_SHELL", faces))});
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(w.data);
        ExpectOneClosedSolid(r, 10, c.volume, 1e-6, capture.text);
        ASSERT_EQ(r.bodies.size(), 1u);
        EXPECT_EQ(CountEdges(*r.bodies[0]).pairedOpposite, CountEdges(*r.bodies[0]).edges);
        EXPECT_FALSE(capture.Has("[エラー]")) << capture.text;
    }
}

// Faces outside every shape that only styled items name, as a writer leaves them when it styles a
// copy of its solids: beside shapes that came in they are left out with a warning; in a file of
// nothing else they come in as faces, like faces that nothing names.
TEST(StepTopology, FacesThatOnlyStyledItemsNameStayOutBesideShapes)
{
    const struct {
        const char* what;
        bool solid;                  // the box solid in a representation
        std::array<double, 6> loose; // the box whose faces stand outside every shape
        bool styled;                 // those faces styled
        int bodies, faces;
        bool warned;
    } cases[] = {
        {"a styled copy of the solid's faces", true, {0, 0, 0, 1, 2, 3}, true, 1, 6, true},
        {"styled faces beside the solid", true, {5, 0, 0, 6, 1, 1}, true, 1, 6, true},
        {"styled faces and no shape", false, {5, 0, 0, 6, 1, 1}, true, 1, 6, false},
        {"unstyled faces beside the solid", true, {5, 0, 0, 6, 1, 1}, false, 2, 12, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxstepBOXwriter w;
        using R = KxstepBOXwriter;
        w.Representation(c.solid ? std::vector<int>{w.Solid(
                                       "block", w.Shell("CLOSED_SHELL", w.BoxFaces({0, 0, 0}, {1, 2, 3})))}
                                 : std::vector<int>{});
        const std::vector<int> loose =
            w.BoxFaces({c.loose[0], c.loose[1], c.loose[2]}, {c.loose[3], c.loose[4], c.loose[5]});
        if (c.styled) {
            const int colour = w.Add("COLOUR_RGB('',0.,0.,1.)");
            const int fill = w.Add("FILL_AREA_STYLE('',(" +
                                   R::Ref(w.Add("FILL_AREA_STYLE_COLOUR(''," + R::Ref(colour) + ")")) + "))");
            const int side = w.Add("SURFACE_SIDE_STYLE('',(" +
                                   R::Ref(w.Add("SURFACE_STYLE_FILL_AREA(" + R::Ref(fill) + ")")) + "))");
            const int style = w.Add("PRESENTATION_STYLE_ASSIGNMENT((" +
                                    R::Ref(w.Add("SURFACE_STYLE_USAGE(.BOTH.," + R::Ref(side) + ")")) + "))");
            std::vector<int> styled;
            for (const int f : loose)
                styled.push_back(w.Add("STYLED_ITEM('',(" + R::Ref(style) + ")," + R::Ref(f) + ")"));
            w.Add("MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION(''," + R::List(styled) + "," +
                  R::Ref(w.context) + ")");
        }
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(w.data);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(static_cast<int>(r.bodies.size()), c.bodies) << capture.text;
        EXPECT_EQ(FaceTotal(r.bodies), c.faces) << capture.text;
        EXPECT_EQ(capture.Has("6 faces that only styled items name"), c.warned) << capture.text;
        EXPECT_FALSE(capture.Has("[エラー]")) << capture.text;
    }
}

TEST(StepTopology, GeometricSetGivesFreeEntities)
{
    KxstepBOXwriter w;
    const int p = w.Point({1, 2, 3});
    const int frame = w.Add("AXIS2_PLACEMENT_3D(''," + KxstepBOXwriter::Ref(w.Point({0, 0, 0})) + "," +
                            KxstepBOXwriter::Ref(w.Direction({0, 0, 1})) + "," +
                            KxstepBOXwriter::Ref(w.Direction({1, 0, 0})) + ")");
    const int circle = w.Add("CIRCLE('ring'," + KxstepBOXwriter::Ref(frame) + ",5.)");
    std::string net;
    for (int i = 0; i < 2; ++i)
        net += std::string(i ? "," : "") + "(" + KxstepBOXwriter::Ref(w.Point({0, double(i), 0})) + "," +
               KxstepBOXwriter::Ref(w.Point({1, double(i), 0})) + ")";
    const int surface = w.Add("B_SPLINE_SURFACE_WITH_KNOTS('patch',1,1,(" + net +
                              "),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.)");
    std::vector<int> segments;
    for (int i = 0; i < 3; ++i) {
        const int line = w.Add("POLYLINE('',(" + KxstepBOXwriter::Ref(w.Point({double(i), 0, 0})) + "," +
                               KxstepBOXwriter::Ref(w.Point({double(i + 1), 0, 0})) + "))");
        segments.push_back(
            w.Add("COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.," + KxstepBOXwriter::Ref(line) + ")"));
    }
    const int composite = w.Add("COMPOSITE_CURVE('chain'," + KxstepBOXwriter::List(segments) + ",.F.)");
    w.Representation(
        {w.Add("GEOMETRIC_SET(''," + KxstepBOXwriter::List({p, circle, surface, composite}) + ")")},
        "GEOMETRICALLY_BOUNDED_SURFACE_SHAPE_REPRESENTATION");
    KxstepCAPTURE capture;
    const KxstepIMPORTED r = ImportText(w.data);
    std::map<int, int> byType;
    for (const auto& e : r.top) {
        ++byType[e->TypeCode()];
        int32_t n = -1, node = -1;
        EXPECT_EQ(e->GetSourceTag(n, node), KxSourceStep);
        EXPECT_GT(n, 0);
    }
    EXPECT_EQ(byType,
              (std::map<int, int>{
                  {KxdbTypeCurve, 1}, {KxdbTypeSurface, 1}, {KxdbTypePoint, 1}, {KxdbTypeComposite, 1}}))
        << capture.text;
    for (const auto& e : r.top)
        if (e->TypeCode() == KxdbTypeComposite)
            EXPECT_EQ(static_cast<const KxdbCOMPOSITE&>(*e).MemberCount(), 3);
}

// Files whose references run in circles or lead nowhere: the import ends, names what it passed
// over and keeps the rest.
TEST(StepHostile, CyclesAndMissingReferences)
{
    const struct {
        const char* what;
        std::string data;
        const char* message;
    } cases[] = {
        {"representations related to each other",
         "#1=SHAPE_REPRESENTATION('a',(),$);\n#2=SHAPE_REPRESENTATION('b',(),$);\n"
         "#3=PRODUCT('p','p','',());\n#4=PRODUCT_DEFINITION_FORMATION('','',#3);\n"
         "#5=PRODUCT_DEFINITION('','',#4,$);\n#6=PRODUCT_DEFINITION_SHAPE('','',#5);\n"
         "#7=SHAPE_DEFINITION_REPRESENTATION(#6,#1);\n#10=PRODUCT_DEFINITION_SHAPE('','',#5);\n"
         "#11=SHAPE_DEFINITION_REPRESENTATION(#10,#2);\n"
         "#8=SHAPE_REPRESENTATION_RELATIONSHIP('','',#1,#2);\n#9=SHAPE_REPRESENTATION_RELATIONSHIP('','',#2,#"
         "1);",
         "refers back to itself"},
        {"a mapped item that places its own representation",
         "#1=SHAPE_REPRESENTATION('a',(#4),$);\n#2=AXIS2_PLACEMENT_3D('',#5,$,$);\n#3=REPRESENTATION_MAP(#2,#"
         "1);\n"
         "#4=MAPPED_ITEM('',#3,#2);\n#5=CARTESIAN_POINT('',(0.,0.,0.));\n#6=SHAPE_REPRESENTATION('b',(#4),$)"
         ";",
         "refers back to itself"},
        {"a wireframe model among its own elements",
         "#1=EDGE_BASED_WIREFRAME_MODEL('',(#1));\n#2=SHAPE_REPRESENTATION('',(#1),$);",
         "refers back to itself"},
        {"a set inside a wireframe model inside the set",
         "#1=GEOMETRIC_SET('',(#3));\n#3=EDGE_BASED_WIREFRAME_MODEL('',(#1));\n#2=SHAPE_REPRESENTATION('',(#"
         "1),$);",
         "refers back to itself"},
        {"solid of a missing shell", "#1=MANIFOLD_SOLID_BREP('s',#9);", "STEP #1"},
        {"shell of missing faces", "#1=MANIFOLD_SOLID_BREP('s',#2);\n#2=CLOSED_SHELL('',(#7,#8));",
         "STEP #2"},
        {"face of a missing loop",
         "#1=MANIFOLD_SOLID_BREP('s',#2);\n#2=CLOSED_SHELL('',(#3));\n#3=ADVANCED_FACE('',(#4),#6,.T.);\n"
         "#4=FACE_OUTER_BOUND('',#5,.T.);",
         "STEP #3"},
        {"edge of missing vertices",
         "#1=MANIFOLD_SOLID_BREP('s',#2);\n#2=CLOSED_SHELL('',(#3));\n#3=ADVANCED_FACE('',(#4),#6,.T.);\n"
         "#4=FACE_OUTER_BOUND('',#5,.T.);\n#5=EDGE_LOOP('',(#7));\n#7=ORIENTED_EDGE('',*,*,#8,.T.);\n"
         "#8=EDGE_CURVE('',#20,#21,#22,.T.);",
         "STEP #8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(c.data);
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(capture.Has(c.message)) << capture.text;
    }
}

// An assembly whose parts place each other: each group is built once, the cycle is cut and named.
TEST(StepHostile, AssemblyThatPlacesItself)
{
    std::string d;
    // Two products A and B, each placing the other.
    d += "#1=PRODUCT('A','A','',());\n#2=PRODUCT_DEFINITION_FORMATION('','',#1);\n#3=PRODUCT_DEFINITION('',''"
         ",#2,$);\n";
    d += "#4=PRODUCT('B','B','',());\n#5=PRODUCT_DEFINITION_FORMATION('','',#4);\n#6=PRODUCT_DEFINITION('',''"
         ",#5,$);\n";
    d += "#7=PRODUCT_DEFINITION_SHAPE('','',#3);\n#8=PRODUCT_DEFINITION_SHAPE('','',#6);\n";
    d += "#9=CARTESIAN_POINT('',(0.,0.,0.));\n#10=AXIS2_PLACEMENT_3D('',#9,$,$);\n";
    d += "#11=SHAPE_REPRESENTATION('ra',(#10),$);\n#12=SHAPE_REPRESENTATION('rb',(#10),$);\n";
    d += "#13=SHAPE_DEFINITION_REPRESENTATION(#7,#11);\n#14=SHAPE_DEFINITION_REPRESENTATION(#8,#12);\n";
    d += "#15=NEXT_ASSEMBLY_USAGE_OCCURRENCE('1','ab','',#3,#6,$);\n#16=PRODUCT_DEFINITION_SHAPE('','',#15);"
         "\n";
    d += "#17=ITEM_DEFINED_TRANSFORMATION('','',#10,#10);\n";
    d += "#18=(REPRESENTATION_RELATIONSHIP('','',#11,#12) "
         "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#17) "
         "SHAPE_REPRESENTATION_RELATIONSHIP());\n";
    d += "#19=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#18,#16);\n";
    d += "#20=NEXT_ASSEMBLY_USAGE_OCCURRENCE('2','ba','',#6,#3,$);\n#21=PRODUCT_DEFINITION_SHAPE('','',#20);"
         "\n";
    d += "#22=(REPRESENTATION_RELATIONSHIP('','',#12,#11) "
         "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#17) "
         "SHAPE_REPRESENTATION_RELATIONSHIP());\n";
    d += "#23=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#22,#21);\n";
    d += "#24=MANIFOLD_SOLID_BREP('s',#99);\n";
    KxstepCAPTURE capture;
    const KxstepIMPORTED r = ImportText(d);
    EXPECT_TRUE(r.ok);
    for (const KxdbINSTANCE* i : r.instances)
        EXPECT_TRUE(KxAssemblyTreeSoundP(i));
}

} // namespace
