// The first pcurves of a body made ahead on the pool: the prepared body is the same bit for bit as
// on one thread, and a chain is taken up only while what it was made from is unchanged.
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxthreadPOOL.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "import/KxpcurveAHEAD.h"
#include "import/KxprepBODY.h"
#include "import/tests/KxwavySHEET.h"
#include "model/KxdbBREP.h"
#include "model/KxtopoWALK.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace
{

void PutBits(std::vector<uint64_t>& out, double v)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    out.push_back(bits);
}

// Every pcurve of the body, control point by control point, with the faces' flags and the uses'
// senses and fit errors, in walk order.
std::vector<uint64_t> PcurvePrint(const KxdbBODY& body)
{
    std::vector<uint64_t> out;
    KxtopoWALK faces(body);
    while (const KxdbFACE* f = faces.NextFace()) {
        out.push_back(uint64_t(f->bad) << 8 | uint64_t(f->tiny));
        KxtopoWALK uses(*f);
        while (const KxdbEDGEuse* eu = uses.NextEu()) {
            out.push_back(uint64_t(eu->Sense() + 1));
            PutBits(out, eu->fitError);
            KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> it(eu->Pcurves());
            while (const KxgeomBSPLcrv* c = it.NextItem()) {
                for (int i = 0; i < c->Knots().KnotCount(); ++i)
                    PutBits(out, c->Knots().knots[i]);
                for (int i = 0; i < (c->N() + 1) * c->Stride(); ++i)
                    PutBits(out, c->Ctlpts()[i]);
            }
        }
    }
    return out;
}

// A body of many curved faces without pcurves, prepared with every pool inline and on four
// cores: the same pcurves bit for bit and the same report.
TEST(KxpcurveAHEAD, ManyCurvedFacesArePreparedTheSameOnThePoolAsOnOneThread)
{
    std::vector<uint64_t> print[2];
    std::string report[2];
    for (int run = 0; run < 2; ++run) {
        KxSetCoreCount(run == 0 ? 1 : 4);
        kxtest::WavySHEET sheet(12);
        Kxtolerances tol;
        std::ostringstream text;
        KxmsgSTREAM out(&text);
        KxprepIMPORT import;
        import.report = &out;
        EXPECT_EQ(KxPrepareImportedBody(*sheet.b.body, KxSourceIges, tol, import), 0);
        for (const auto& f : sheet.b.faces) {
            EXPECT_EQ(f->bad, 0);
            EXPECT_TRUE(f->AllPcurvesP());
        }
        print[run] = PcurvePrint(*sheet.b.body);
        report[run] = text.str();
    }
    KxSetCoreCount(0);
    EXPECT_GT(print[0].size(), 144u * 4u * 10u);
    EXPECT_TRUE(print[0] == print[1]);
    EXPECT_EQ(report[0], report[1]);
}

// The face's size and parameter range on the set, as the loop closing has them for its faces.
struct FaceTOL {
    FaceTOL(Kxtolerances& t, const KxdbFACE& f) : tol(t)
    {
        const KxgeomBSPLsrf* s = f.GetSurface();
        tol.PushSize(s->CtlptBoxSize());
        tol.PushParamRange(std::max(s->RangeEnd(0) - s->RangeStart(0), s->RangeEnd(1) - s->RangeStart(1)));
    }
    ~FaceTOL()
    {
        tol.PopParamRange();
        tol.PopFirstStack();
    }
    Kxtolerances& tol;
};

// What changes after the chains were made and before they are taken up; the uses it touches get
// their pcurves made afresh.
enum class CHANGE { nothing, curveMoved, surfaceReplaced, sizeChanged };

// Takes the chains of a sheet up after the change, and makes the same sheet's pcurves after the
// same change on one thread (where the closing makes every pcurve itself): the same pcurves, and
// chains taken only where nothing they were made from changed.
void ExpectTakenOnlyWhereUnchanged(CHANGE change, size_t untaken)
{
    std::vector<uint64_t> print[2];
    for (int run = 0; run < 2; ++run) {
        KxSetCoreCount(run == 0 ? 1 : 4);
        kxtest::WavySHEET sheet(4);
        Kxtolerances tol;
        KxpcurveAHEAD ahead;
        for (const auto& f : sheet.b.faces) {
            FaceTOL scope(tol, *f);
            ahead.AddFace(*f, tol);
        }
        {
            KxthreadPOOL pool(true);
            ahead.Project(pool);
        }
        EXPECT_EQ(ahead.MadeCount(), run == 0 ? 0u : 16u * 4u);
        KxdbFACE& first = *sheet.b.faces.front();
        switch (change) {
        case CHANGE::nothing:
            break;
        case CHANGE::curveMoved: {
            // The edge between the first two faces, bent a little in place.
            KxdbEDGEuse* eu = KxLoopUses(*KxFaceLoops(first).front())[1];
            KxgeomBSPLcrv* c = eu->GetEdge()->Crv();
            c->Ctlpt(1)[2] += 0.01;
            c->ClearCaches(true);
            break;
        }
        case CHANGE::surfaceReplaced:
            first.SetSurface(sheet.srf->Clone().get());
            break;
        case CHANGE::sizeChanged:
            break;
        }
        for (const auto& f : sheet.b.faces) {
            FaceTOL scope(tol, *f);
            if (change == CHANGE::sizeChanged && f.get() == &first)
                tol.PushSize(0.5 * tol.Size());
            for (KxdbLOOP* loop : KxFaceLoops(*f))
                EXPECT_TRUE(ahead.MakeMissing(*loop, tol));
            if (change == CHANGE::sizeChanged && f.get() == &first)
                tol.PopFirstStack();
        }
        EXPECT_EQ(ahead.TakenCount(), run == 0 ? 0u : ahead.MadeCount() - untaken);
        print[run] = PcurvePrint(*sheet.b.body);
    }
    KxSetCoreCount(0);
    EXPECT_TRUE(print[0] == print[1]);
}

TEST(KxpcurveAHEAD, ChainsAreTakenWhereNothingTheyWereMadeFromChanged)
{
    ExpectTakenOnlyWhereUnchanged(CHANGE::nothing, 0);
}

TEST(KxpcurveAHEAD, AnEdgeCurveChangedInPlaceGetsItsPcurvesMadeAfresh)
{
    // Both uses of the bent edge.
    ExpectTakenOnlyWhereUnchanged(CHANGE::curveMoved, 2);
}

TEST(KxpcurveAHEAD, AFaceOnANewSurfaceGetsItsPcurvesMadeAfresh)
{
    ExpectTakenOnlyWhereUnchanged(CHANGE::surfaceReplaced, 4);
}

TEST(KxpcurveAHEAD, AFaceUnderOtherTolerancesGetsItsPcurvesMadeAfresh)
{
    ExpectTakenOnlyWhereUnchanged(CHANGE::sizeChanged, 4);
}

} // namespace
