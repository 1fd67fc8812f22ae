// The side count the mesh tests close meshes with: sides used once are open, sides used more
// than twice are over-used unless their uses pair up in opposite directions (a shell that
// meets itself along an edge).
#include "tessellation/tests/KxtessCHORDcheck.h"

#include <gtest/gtest.h>

#include <array>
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

struct SideCASE {
    const char* name;
    std::vector<TRI> tris;
    size_t open, over;
};

TEST(TessSideCount, OpenAndOverUsedSides)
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
    const SideCASE cases[] = {
        {"a closed tetrahedron", Tetra(0.0), 0, 0},
        {"one triangle left out", lid, 3, 0},
        {"one triangle twice", twice, 0, 3},
        {"two tetrahedra apart", apart, 0, 0},
        {"two tetrahedra meeting along an edge", TwoMeetingAlongAnEdge(), 0, 0},
        {"a fin of one triangle on a side", flapped, 2, 1},
    };
    for (const SideCASE& c : cases) {
        SCOPED_TRACE(c.name);
        kxtesscheck::KxsideCOUNT count;
        for (const TRI& t : c.tris)
            count.Add(t[0].data(), t[1].data(), t[2].data());
        kxtesscheck::KxtessCHECK out;
        count.Tally(out);
        EXPECT_EQ(out.facets, c.tris.size());
        EXPECT_EQ(out.open, c.open);
        EXPECT_EQ(out.over, c.over);
    }
}

} // namespace
