// The mesh self-check: sides used once are open, sides used more than twice are over-used unless
// their uses pair up in opposite directions (a shell that meets itself along an edge); a closed
// body that meshes open is one warning line naming its faces, one that meshes closed none.
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "tessellation/KxmeshCHECK.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using TRI = std::array<std::array<double, 3>, 3>;

// A tetrahedron with outward triangles, moved by (dx, 0, 0) and scaled by s about its corner.
std::vector<TRI> Tetra(double dx, double s = 1.0)
{
    const std::array<double, 3> p[4] = {{dx, 0, 0}, {dx + s, 0, 0}, {dx, s, 0}, {dx, 0, s}};
    return {TRI{p[0], p[2], p[1]}, TRI{p[0], p[1], p[3]}, TRI{p[0], p[3], p[2]}, TRI{p[1], p[2], p[3]}};
}

// Two tetrahedra that meet along one edge: the first's edge from (0,0,0) to (0,0,1), and a
// second turned half a turn about that edge, so that its faces lie on the other side.
std::vector<TRI> TwoMeetingAlongAnEdge()
{
    std::vector<TRI> t = Tetra(0.0);
    for (TRI tri : Tetra(0.0)) {
        for (auto& p : tri) {
            p[0] = -p[0];
            p[1] = -p[1];
        }
        t.push_back(tri);
    }
    return t;
}

// The tetrahedron with its bottom triangle cut in two at the middle of the side it shares with
// the slanted face, which keeps that side whole: a T-junction.
std::vector<TRI> TJunction()
{
    std::vector<TRI> t = Tetra(0.0);
    const TRI bottom = t.front();
    const std::array<double, 3> m = {0.5 * (bottom[1][0] + bottom[2][0]), 0.5 * (bottom[1][1] + bottom[2][1]),
                                     0.5 * (bottom[1][2] + bottom[2][2])};
    t.front() = TRI{bottom[0], bottom[1], m};
    t.push_back(TRI{bottom[0], m, bottom[2]});
    return t;
}

struct SideCASE {
    const char* name;
    std::vector<TRI> tris;
    size_t open, over;
    size_t badUses; // triangle sides that lie on an open or over-used side
};

TEST(MeshCheckSides, OpenAndOverUsedSides)
{
    std::vector<TRI> lid = Tetra(0.0);
    lid.pop_back();
    std::vector<TRI> twice = Tetra(0.0);
    twice.push_back(twice.back()); // one triangle listed twice, the same way
    std::vector<TRI> flapped = Tetra(0.0);
    const TRI first = flapped.front(); // a fin on the first triangle's first side
    flapped.push_back(TRI{first[0], first[1], {-1.0, -1.0, -1.0}});
    std::vector<TRI> apart = Tetra(0.0);
    for (const TRI& t : Tetra(5.0))
        apart.push_back(t);
    std::vector<TRI> hair = Tetra(0.0);
    hair.front()[2][0] += 1e-12; // the corner at (1, 0, 0) a hair off: one point in single precision
    std::vector<TRI> sliver = Tetra(0.0);
    sliver.push_back(TRI{sliver[0][0], sliver[0][0], sliver[0][1]}); // no area
    const SideCASE cases[] = {
        {"a closed tetrahedron", Tetra(0.0), 0, 0, 0},
        {"one triangle left out", lid, 3, 0, 3},
        {"one triangle twice", twice, 0, 3, 9},
        {"two tetrahedra apart", apart, 0, 0, 0},
        {"two tetrahedra meeting along an edge", TwoMeetingAlongAnEdge(), 0, 0, 0},
        {"a fin of one triangle on a side", flapped, 2, 1, 5},
        {"a T-junction", TJunction(), 3, 0, 3},
        {"a corner a hair off its neighbours'", hair, 0, 0, 0},
        {"a triangle with two corners at one point", sliver, 0, 0, 0},
    };
    for (const SideCASE& c : cases) {
        SCOPED_TRACE(c.name);
        KxmeshSIDES sides;
        for (const TRI& t : c.tris)
            sides.Add(t[0].data(), t[1].data(), t[2].data());
        const KxmeshCLOSURE out = sides.Tally();
        EXPECT_EQ(out.facets, c.tris.size());
        EXPECT_EQ(out.open, c.open);
        EXPECT_EQ(out.over, c.over);
        EXPECT_EQ(out.ClosedP(), c.open == 0 && c.over == 0);
        size_t bad = 0;
        for (const TRI& t : c.tris)
            for (int k = 0; k < 3; ++k)
                bad += sides.BadSideP(t[0].data(), t[1].data(), t[2].data(), k);
        EXPECT_EQ(bad, c.badUses);
    }
}

// The cube as a closed body: its faces on one closed shell.
struct ClosedCUBE : kxtest::PolyBody {
    ClosedCUBE() : PolyBody(kxtest::CubeCorners(2.0))
    {
        kxtest::AddCubeFaces(*this);
        shell->kind = KxdbSHELL::kClosed;
        body->kind = KxdbBODY::kClosed;
    }
};

struct BodyCASE {
    const char* name;
    int leftOut;       // a face marked bad, whose triangles are missing (-1: none)
    bool closed;       // the body says it is closed
    size_t open;       // the open sides the check finds
    size_t namedFaces; // the faces it names
};

TEST(MeshCheckBodies, AClosedBodyThatMeshesOpenIsOneWarningNamingItsFaces)
{
    const BodyCASE cases[] = {
        {"a closed cube", -1, true, 0, 0},
        {"a closed cube without its top", 1, true, 4, 4},
        {"an open sheet of the same faces", 1, false, 0, 0},
    };
    for (const BodyCASE& c : cases) {
        SCOPED_TRACE(c.name);
        ClosedCUBE cube;
        if (!c.closed)
            cube.body->kind = KxdbBODY::kOpen;
        if (c.leftOut >= 0)
            cube.faces[size_t(c.leftOut)]->bad = 1;
        std::ostringstream text;
        KxmsgSTREAM stream(&text);
        std::unique_ptr<KxtessBODY> t;
        {
            const KxmsgREDIRECT to(&stream);
            t = KxTessBodyForExport(*cube.body, 2.0, Kxtolerances{}, {}, false);
        }
        stream.Flush();
        EXPECT_EQ(KxMeshMustCloseP(*cube.body), c.closed);
        const KxmeshCLOSURE k = KxMeshClosure(*t);
        EXPECT_EQ(k.open, c.leftOut >= 0 ? 4u : 0u);
        const KxmeshCLOSURE checked = KxCheckBodyMesh(*cube.body, *t);
        EXPECT_EQ(checked.open, c.open);
        EXPECT_EQ(checked.faces.size(), c.namedFaces);
        // Once, from the meshing itself.
        const std::string log = text.str();
        const bool warned = log.find("のメッシュが閉じていません") != std::string::npos;
        EXPECT_EQ(warned, c.open > 0) << log;
        if (warned) {
            EXPECT_EQ(log.find("[警告]"), log.rfind("[警告]")) << log;
            EXPECT_NE(log.find("開いた辺 4"), std::string::npos) << log;
        }
    }
}

} // namespace

// A small part in a large assembly: the import measures a face's area against the model's size,
// at which every face of a cube of side 2 in a model of 100,000 encloses none. The mesh measures
// them against the body's own size and meshes them all; a face without area at that size too
// (a sliver of the cube's own scale) stays out.
TEST(MeshCheckBodies, ASmallPartInALargeModelMeshesClosed)
{
    struct CASE {
        const char* name;
        double modelSize;
        size_t tinyFaces; // faces the import flags
    };
    const CASE cases[] = {{"model of the cube's size", 2.0, 0}, {"model of 100,000", 1e5, 6}};
    KxModelHolder& holder = KxGetModelHolder();
    const double before = holder.modelSize;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        holder.modelSize = c.modelSize;
        ClosedCUBE cube;
        size_t tiny = 0;
        for (auto& f : cube.faces) {
            f->OrientLoops();
            tiny += f->tiny;
        }
        EXPECT_EQ(tiny, c.tinyFaces);
        std::ostringstream text;
        KxmsgSTREAM stream(&text);
        const KxmsgREDIRECT to(&stream);
        const std::unique_ptr<KxtessBODY> t = KxTessBodyForExport(*cube.body, 2.0, Kxtolerances{}, {}, false);
        const KxmeshCLOSURE k = KxMeshClosure(*t);
        EXPECT_EQ(k.facets, 12u);
        EXPECT_TRUE(k.ClosedP());
        EXPECT_EQ(t->FailedCount(), 0u);
    }
    holder.modelSize = before;
}
