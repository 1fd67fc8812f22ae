// What a stitch may never do, whatever the faces: lose a face, or use an edge more than twice.
#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxtopoWALK.h"
#include "stitch/Kxstitcher.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace
{

struct RECT {
    double o[3], u[3], v[3], su, sv;
};

struct FIGURES {
    int faces = 0;    // faces of the model's bodies that are neither bad nor tiny
    int overUsed = 0; // edges that more than two uses name
    int oneSided = 0; // edges that one use names
};

FIGURES FiguresOf(KxdbMODEL& model)
{
    FIGURES f;
    KxdbMODELiter it(model);
    while (KxdbTOPent* e = it.Next()) {
        if (e->TypeCode() != KxdbTypeBody)
            continue;
        std::map<const KxdbEDGE*, int> uses;
        KxtopoWALK faces(*static_cast<KxdbBODY*>(e));
        while (KxdbFACE* face = faces.NextFace())
            f.faces += !face->bad && !face->tiny;
        KxtopoWALK walk(*static_cast<KxdbBODY*>(e));
        while (KxdbEDGEuse* eu = walk.NextEu())
            if (!eu->DegenerateP() && eu->GetEdge())
                ++uses[eu->GetEdge()];
        for (const auto& [edge, n] : uses) {
            f.overUsed += n > 2 || edge->Uses().size() > 2;
            f.oneSided += n == 1;
        }
    }
    return f;
}

struct CASE {
    const char* what;
    std::vector<RECT> rects;
    int oneSidedAfter; // -1: not pinned
};

const RECT kFlatA{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1};
const RECT kFlatB{{0, 0, 0}, {0, -1, 0}, {1, 0, 0}, 1, 1};
const RECT kUp{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1, 1};
const RECT kDown{{0, 0, 0}, {1, 0, 0}, {0, 0, -1}, 1, 1};

} // namespace

TEST(KxstitchSOUND, NoFaceIsLostAndNoEdgeIsUsedMoreThanTwice)
{
    const CASE cases[] = {
        {"the six faces of a cube",
         {{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, 1, 1},
          {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 1, 1},
          {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1, 1},
          {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, 1, 1},
          {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1, 1},
          {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, 1}},
         0},
        {"three faces hinged on one line", {kFlatA, kUp, kFlatB}, 10},
        {"four faces hinged on one line", {kFlatA, kUp, kFlatB, kDown}, 12},
        {"a face given twice beside its neighbour", {kFlatA, kFlatA, kFlatB}, 4},
        {"two squares 0.003 apart", {kFlatA, {{0, 1.003, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1}}, 6},
        {"two squares 0.0003 apart", {kFlatA, {{0, 1.0003, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1}}, 6},
        {"two squares apart, one tilted", {kFlatA, {{0, 1.001, 0.001}, {1, 0, 0}, {0, 1, 0.3}, 1, 1}}, 6},
        {"a long face above two short ones",
         {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 1},
          {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1},
          {{1, -1, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1}},
         7},
        {"a long face above two short ones and a third across their join",
         {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 1},
          {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1},
          {{1, -1, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1},
          {{0.5, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1, 1}},
         -1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        KxdbMODEL model;
        std::vector<KxdbTOPent*> ents;
        for (const RECT& r : c.rects) {
            KxrPTR<KxgeomBSPLsrf> srf = KxgeomBSPLsrf::MakeRectangle(r.o, r.su, r.u, r.sv, r.v);
            KxrPTR<KxdbFACE> face = KxdbFACE::NewFromSrf(srf.get(), KxGetTolerances(), model.NameTable());
            ents.push_back(new KxdbBODY(face.get(), &model));
        }
        const FIGURES before = FiguresOf(model);
        ASSERT_EQ(before.faces, int(c.rects.size()));
        auto st = std::make_unique<Kxstitcher>(ents, nullptr, true, KxGetTolerances(), nullptr);
        int32_t total = 0, nBefore = 0, nAfter = 0;
        KxRunStitch(st, total, nBefore, nAfter, KxGetTolerances());
        st.reset();
        const FIGURES after = FiguresOf(model);
        EXPECT_EQ(after.faces, before.faces);
        EXPECT_EQ(after.overUsed, 0);
        if (c.oneSidedAfter >= 0)
            EXPECT_EQ(after.oneSided, c.oneSidedAfter);
    }
}
