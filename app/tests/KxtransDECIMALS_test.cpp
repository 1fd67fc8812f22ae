// The dimension decimals have one owner, the translator option record: the dimension texts of the
// model layer read it, the option pages change it through KxApplyDimDecimals, which rebuilds the
// texts of the model when the setting changes.
#include "app/KxtransOPTIONS.h"

#include "foundation/Kxattri.h"
#include "model/KxdbDIMENSION.h"
#include "model/KxdbMODEL.h"
#include "model/tests/KxtestANNOT.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

struct Installed : ::testing::Test {
    void SetUp() override
    {
        KxResetTransOptions();
        KxInstallDimDecimals();
    }
    void TearDown() override
    {
        KxSetDimDecimalsSource(nullptr);
        KxResetTransOptions();
    }
};

std::u16string TextOf(const KxdbDIMENSION& d)
{
    return d.texts[0].text.Data();
}

TEST_F(Installed, TheModelLayerReadsTheOptionRecord)
{
    EXPECT_EQ(KxDimDecimals(), 2);
    KxGetTransOptions().DimDecimals = 4;
    EXPECT_EQ(KxDimDecimals(), 4);
    KxGetTransOptions().DimDecimals = 99; // set by hand past the range: the texts show 15
    EXPECT_EQ(KxDimDecimals(), 15);
}

TEST_F(Installed, ApplyingRebuildsTheTextsOnlyWhenTheSettingChanges)
{
    KxdbMODEL model;
    auto* d = new KxdbRADIUSdimension(&model, nullptr, u"R");
    d->AddText(kxtest::Text(u"R 1.50", 0, 0));
    KxAttriAdd(d->Attributes(), "lndim", KxattriDouble, KxattriVALUE::Double(1.5));
    struct Step {
        int32_t asked;
        bool changed;
        int32_t setting;
        const char16_t* text;
    };
    const Step steps[] = {
        {2, false, 2, u"R 1.50"}, // the setting as it is: nothing rebuilt
        {3, true, 3, u"R 1.500"}, // rebuilt
        {-4, true, 0, u"R 2"},    // clamped to 0 (1.5 rounds to even)
        {0, false, 0, u"R 2"},    //
        {40, true, 15, u"R 1.500000000000000"},
        {16, false, 15, u"R 1.500000000000000"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.asked);
        EXPECT_EQ(KxApplyDimDecimals(s.asked, &model), s.changed);
        EXPECT_EQ(KxGetTransOptions().DimDecimals, s.setting);
        EXPECT_EQ(TextOf(*d), s.text);
    }
    // Without a model only the setting changes.
    EXPECT_TRUE(KxApplyDimDecimals(1, nullptr));
    EXPECT_EQ(TextOf(*d), u"R 1.500000000000000");
}

} // namespace
