// The dimensions that measure an entity go when it is deleted and hide and show with it.
#include "interaction/KxentDIMS.h"

#include "interaction/KxblankOPS.h"
#include "interaction/KxdeleteENT.h"
#include "interaction/KxlcsOPS.h"
#include "interaction/Kxoper.h"
#include "interaction/tests/KxoperFIXTURE.h"
#include "model/KxdbDIMENSION.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdimGROUP.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using MakeDIM = std::function<KxdbDIMENSION*(KxdbMODEL&, KxdbTOPent*)>;

template <class DIM> MakeDIM Make()
{
    return [](KxdbMODEL& m, KxdbTOPent* measured) -> KxdbDIMENSION* {
        return new DIM(&m, measured, u"D"); // the model's table holds it
    };
}

struct DimsCASE {
    const char* name;
    bool remove; // delete the entity (else hide it, then show it again)
    MakeDIM make;
};

const DimsCASE kCases[] = {
    {"DeleteLinear", true, Make<KxdbLINEARdimension>()},
    {"DeleteRadius", true, Make<KxdbRADIUSdimension>()},
    {"DeleteAngular", true, Make<KxdbANGULARdimension>()},
    {"BlankLinear", false, Make<KxdbLINEARdimension>()},
    {"BlankRadius", false, Make<KxdbRADIUSdimension>()},
    {"BlankAngular", false, Make<KxdbANGULARdimension>()},
};

void PrintTo(const DimsCASE& c, std::ostream* os)
{
    *os << c.name;
}

bool InTableP(const KxdbMODEL& m, const KxdbTOPent* e)
{
    return e->TableIndex() >= 0 && m.EntAt(e->TableIndex()) == e;
}

class EntDimsTest : public KxoperTEST, public ::testing::WithParamInterface<DimsCASE>
{
};

TEST_P(EntDimsTest, TheDimensionsOfTheEntityFollowIt)
{
    const DimsCASE& c = GetParam();
    auto* measured = new KxdbTOPpt(0, 0, 0, &model);
    auto* other = new KxdbTOPpt(1, 0, 0, &model);
    const KxrPTR<KxdbDIMENSION> mine(c.make(model, measured));
    const KxrPTR<KxdbDIMENSION> theirs(c.make(model, other));
    const KxrPTR<KxdbDIMENSION> loose(c.make(model, nullptr));
    if (c.remove) {
        const std::vector<KxdeletePICK> picks{{KxrPTR<KxdbENTITY>(measured), nullptr}};
        ASSERT_TRUE(KxConfirmDelete(picks, model, [](int32_t) { return true; }));
        EXPECT_FALSE(InTableP(model, mine.get()));
        EXPECT_TRUE(InTableP(model, theirs.get()));
        EXPECT_TRUE(InTableP(model, loose.get()));
        return;
    }
    // The blank command, with the entity picked.
    KxblankENTITIES blank(1);
    Put(blank, 0, new KxentARGitem(measured));
    blank.Execute();
    EXPECT_TRUE(mine->BlankFlag());
    EXPECT_FALSE(theirs->BlankFlag());
    EXPECT_FALSE(loose->BlankFlag());
    KxUnblankEnt(measured, nullptr);
    EXPECT_FALSE(measured->BlankFlag());
    EXPECT_FALSE(mine->BlankFlag());
}

INSTANTIATE_TEST_SUITE_P(Cases, EntDimsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KxentDIMS, ShowingADimensionOfAGroupShowsEveryMember)
{
    KxdbMODEL model;
    auto* measured = new KxdbTOPpt(0, 0, 0, &model);
    KxdimGROUP* g = model.NewDimGroup(3);
    std::vector<KxdbDIMENSION*> dims;
    for (int i = 0; i < 3; ++i) {
        dims.push_back(new KxdbLINEARdimension(&model, i == 0 ? measured : nullptr, u"L"));
        g->AddMember(dims.back());
    }
    g->SetMembersBlank(true);
    KxBlankDimsOfEnt(measured, false, model);
    for (KxdbDIMENSION* d : dims)
        EXPECT_FALSE(d->BlankFlag());
}

TEST(KxentDIMS, TheDimensionsLaidOutInACoordinateSystemGoWithIt)
{
    KxdbMODEL model;
    const KxrPTR<KxdbLCS> lcs(new KxdbLCS());
    model.AddLcs(lcs.get());
    const KxrPTR<KxdbDIMENSION> d(new KxdbRADIUSdimension(&model, nullptr, u"R"));
    d->SetLcs(lcs.get());
    KxDeleteDimsOfEnt(lcs.get(), model);
    EXPECT_FALSE(InTableP(model, d.get()));
}

// Only the dimensions laid out in the current coordinate system show, also after show-all.
TEST_F(KxoperTEST, TheDimensionsOfACoordinateSystemShowWhileItIsCurrent)
{
    const KxrPTR<KxdbLCS> lcs(new KxdbLCS());
    const KxrPTR<KxdbLCS> other(new KxdbLCS());
    model.AddLcs(lcs.get());
    model.AddLcs(other.get());
    const KxrPTR<KxdbDIMENSION> d(new KxdbLINEARdimension(&model, nullptr, u"L"));
    d->SetLcs(lcs.get());
    KxSetCurrentLcs(lcs.get());
    EXPECT_FALSE(d->BlankFlag());
    KxSetCurrentLcs(other.get());
    EXPECT_TRUE(d->BlankFlag());
    KxUnblankAll(model);
    EXPECT_TRUE(d->BlankFlag());
    KxSetCurrentLcs(lcs.get());
    EXPECT_FALSE(d->BlankFlag());
    KxUnblankAll(model);
    EXPECT_FALSE(d->BlankFlag());
}

} // namespace
