// The direction commands: each reversal changes the entity's orientation and doing it twice
// restores it; a command given an entity it does not serve changes nothing.
#include "interaction/KxdirectionOPS.h"

#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxrecFACETS.h"
#include "model/KxtopoWALK.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{

using P = std::array<double, 3>;

// Copies the coordinates out, so a snapshot taken before a reversal does not change with the
// geometry.
P At(const double* p)
{
    return {p[0], p[1], p[2]};
}

// What shows an entity's orientation: curve ends, composite piece starts and ends, surface
// corners, every face's surface corners, every facet's corners.
std::vector<P> Orientation(const KxdbTOPent& e)
{
    // The order of the points carries the orientation, so two snapshots must be compared as
    // sequences and not as sets. An entity of a kind not handled below gives an empty list, which
    // the caller has to rule out first.
    std::vector<P> out;
    // Takes the four corner control points with u running fastest: (0,0), (n,0), (0,n), (n,n).
    // Reversing u swaps the points within each pair, reversing v swaps the two pairs, and
    // exchanging u and v swaps the middle two, so each change shows up differently.
    auto corners = [&out](const KxgeomBSPLsrf& s) {
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i)
                out.push_back(At(s.Ctlpt(i * s.Knots(0).n, j * s.Knots(1).n)));
    };
    if (const auto* c = dynamic_cast<const KxdbTOPbsplCRV*>(&e)) {
        out.push_back(At(c->Crv()->Ctlpt(0)));
        out.push_back(At(c->Crv()->Ctlpt(c->Crv()->N())));
    } else if (const auto* comp = dynamic_cast<const KxdbCOMPOSITE*>(&e)) {
        // Each piece adds both its ends, so a joint between two pieces appears twice. That makes
        // the order of the pieces visible as well as the direction of each.
        for (int32_t i = 0; i < comp->MemberCount(); ++i) {
            const KxgeomBSPLcrv* m = comp->Member(i)->Crv();
            out.push_back(At(m->Ctlpt(0)));
            out.push_back(At(m->Ctlpt(m->N())));
        }
    } else if (const auto* s = dynamic_cast<const KxdbTOPbsplSRF*>(&e)) {
        corners(*s->Srf());
    } else if (const auto* body = dynamic_cast<const KxdbBODY*>(&e)) {
        // The walk takes a non-const body, hence the cast; the faces are only read here.
        KxtopoWALK walk(const_cast<KxdbBODY&>(*body));
        while (KxdbFACE* f = walk.NextFace())
            corners(*f->GetSurface());
    } else if (const auto* mesh = dynamic_cast<const KxdbPOLYGON*>(&e)) {
        KxfacetITER it = mesh->Begin();
        while (const KxfacetREC* f = it.Next())
            for (int k = 0; k < f->CornerCount(); ++k)
                out.push_back(At(f->corner[k]));
    }
    return out;
}

class Directions : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {1, 2, 0};
        line = new KxdbTOPbsplCRV(KxBsplLineSeg(a, b, 1, 3).get(), &model, u"Line"); // the table holds it
        chain = new KxdbCOMPOSITE(&model, u"Chain");
        chain->AppendMember(new KxdbBSPLcrv(KxBsplLineSeg(a, b, 1, 3).get(), model.NameTable()));
        // This piece starts at b, where the first one ends, so the chain runs from a through b to
        // c.
        chain->AppendMember(new KxdbBSPLcrv(KxBsplLineSeg(b, c, 1, 3).get(), model.NameTable()));
        // The four corners are all different, so any reversal or exchange of directions must alter
        // the snapshot.
        const double grid[12] = {0, 0, 0, 2, 0, 0, 0, 1, 0, 2, 1, 1};
        sheet = new KxdbTOPbsplSRF(KxBsplBilinearGrid(grid, 2, 2, false).get(), &model, u"Sheet");
        mesh = new KxdbPOLYGON(&model, u"Mesh");
        const double square[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        const double up[3] = {0, 0, 1};
        KxrecFACETS facets;
        // The corners run counterclockwise seen from +z, which agrees with the normal passed along
        // with them.
        facets.Store().AddFacet(square, 4, up);
        mesh->SetRecords(facets);
    }
    KxdbMODEL model;
    KxdbTOPbsplCRV* line = nullptr;
    KxdbCOMPOSITE* chain = nullptr;
    KxdbTOPbsplSRF* sheet = nullptr;
    KxdbPOLYGON* mesh = nullptr;
};

} // namespace

TEST_F(Directions, EachReversalChangesTheOrientationAndTwiceRestoresIt)
{
    // The cube brings its own model, separate from the fixture's.
    kxtest::PolyBody cube(kxtest::CubeCorners(2));
    kxtest::AddCubeFaces(cube);
    struct CASE {
        const char* name;
        KxdbTOPent* entity;
        int32_t id;
        // Serves both as the expected return value and as whether the snapshot may differ. A
        // command that does not fit the entity must return false and leave it as it was.
        bool changes;
    };
    const CASE cases[] = {
        {"curve", line, kKxReverseCrvOrU, true},
        {"composite curve", chain, kKxReverseCrvOrU, true},
        {"surface u", sheet, kKxReverseCrvOrU, true},
        {"surface v", sheet, kKxReverseV, true},
        {"surface u and v", sheet, kKxSwapUV, true},
        {"curve given v", line, kKxReverseV, false},
        {"composite given u and v", chain, kKxSwapUV, false},
        {"body inside out", cube.body, kKxSwapInOut, true},
        {"mesh inside out", mesh, kKxSwapInOut, true},
        {"curve inside out", line, kKxSwapInOut, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<P> before = Orientation(*c.entity);
        // An empty snapshot would equal any other empty one and let the comparisons below pass
        // without testing anything.
        ASSERT_FALSE(before.empty());
        auto apply = [&c] {
            // Turning inside out has its own function; the other ids go through KxReverseEntDir.
            return c.id == kKxSwapInOut ? KxSwapInsideOut(*c.entity) : KxReverseEntDir(*c.entity, c.id);
        };
        EXPECT_EQ(apply(), c.changes);
        EXPECT_EQ(Orientation(*c.entity) != before, c.changes);
        // The second run undoes the first where the command applies, and has to leave the entity
        // untouched where it does not.
        apply();
        EXPECT_EQ(Orientation(*c.entity), before);
    }
}

// The composite runs the other way: the last piece first, each reversed.
TEST_F(Directions, AReversedCompositeStartsWhereItEnded)
{
    KxReverseEntDir(*chain, kKxReverseCrvOrU);
    const std::vector<P> reversed = Orientation(*chain);
    // The chain ran (0,0,0) to (1,0,0) to (1,2,0). Reversed, the old second piece comes first,
    // from (1,2,0) to (1,0,0), followed by the old first piece from (1,0,0) to (0,0,0). Reversing
    // the pieces without reordering them would start at (1,0,0) instead.
    const std::vector<P> expected = {{1, 2, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    EXPECT_EQ(reversed, expected);
}

TEST(DirectionCommands, EachVariantPicksWhatItServes)
{
    struct CASE {
        int variant;
        int32_t id;
        // Compared exactly, so the order of the type codes and the closing 0 count too.
        std::vector<int32_t> types;
        const char16_t* prompt;
    };
    const CASE cases[] = {
        {1, 61266, {13, 1, 2, 0}, u"U方向を反転"},
        {2, 61267, {2, 0}, u"V方向を反転"},
        {3, 61268, {2, 0}, u"UとVの方向を交換"},
    };
    for (const CASE& c : cases) {
        KxchangeDIR op(c.variant);
        EXPECT_EQ(op.opId, c.id);
        const auto* pick = dynamic_cast<const KxpickMETHOD*>(op.methods[0].get());
        // Stops the test if the first method is of another class, because the lines below
        // dereference the cast pointer.
        ASSERT_NE(pick, nullptr);
        EXPECT_EQ(pick->selTypes, c.types);
        EXPECT_EQ(pick->prompt, c.prompt);
    }
    // This command takes no variant, and its id follows directly on those of the three variants
    // above.
    KxchangeBREPdir inOut;
    EXPECT_EQ(inOut.opId, 61269);
}
