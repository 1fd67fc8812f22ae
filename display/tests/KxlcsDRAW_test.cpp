/*
 * Checks that a KxdbLCS added to the current model is drawn by KxRenderFrame as coloured axes, and
 * that it enters the pick table unless blanked. The fixture installs the display, makes its own
 * model current and places one at the view's centre; no test adds a display item itself. Colour
 * and blank flag are then changed on that object and the frame is probed close to the centre.
 */
#include "display/KxlcsDRAW.h"

#include "KxglFIXTURE.h"
#include "display/KxdispINSTALL.h"
#include "display/KxframeRENDER.h"
#include "foundation/KxframeREC.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdispDRAWER.h"

#include <vector>

namespace
{

struct LcsTEST : KxglTEST {
    KxdbMODEL model;
    KxdbLCS* lcs = nullptr;
    void SetUp() override
    {
        KxglTEST::SetUp();
        KxInstallDisplay();
        KxResetModelHolder(&model);
        // At the centre, x along the screen's x.
        const KxframeREC f = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        lcs = new KxdbLCS(f, model.NameTable(), u"Work");
        model.AddLcs(lcs);
    }
    // The pixels of the axis along x (x true) or y, a few pixels out from the centre.
    std::vector<std::array<int, 3>> Axis(bool x)
    {
        std::vector<std::array<int, 3>> out;
        // The axis lies on the boundary between pixels 49 and 50, so both are read. Three pixels
        // out is still within its length of about 5.
        for (int d = -1; d <= 0; ++d)
            out.push_back(x ? Pixel(kW / 2 + 3, kH / 2 + d) : Pixel(kW / 2 + d, kH / 2 + 3));
        return out;
    }
    static bool AnyP(const std::vector<std::array<int, 3>>& px, bool (*pred)(const std::array<int, 3>&))
    {
        for (const auto& p : px)
            if (pred(p))
                return true;
        return false;
    }
    void TearDown() override
    {
        // The holder is cleared while the model member still exists, so it never points at a
        // destroyed model.
        KxResetModelHolder(nullptr);
        KxSetDispDrawer(nullptr);
        KxglTEST::TearDown();
    }
};

TEST_F(LcsTEST, TheTriadIsDrawnInItsColourUnlessBlanked)
{
    KxrPTR<Kxcolor> own(new Kxcolor(1.f, 0.f, 0.f, 1.f));
    lcs->SetColor(own.get());
    KxRenderFrame();
    // The x axis runs 1.05 units (about 5 pixels) to the right of the centre, the y axis up.
    auto red = [](const std::array<int, 3>& p) { return p[0] > 200 && p[1] < 100 && p[2] < 100; };
    EXPECT_TRUE(AnyP(Axis(true), red));
    // The y axis is greenish without a colour of its own, so red here shows that the colour
    // replaces both.
    EXPECT_TRUE(AnyP(Axis(false), red));
    lcs->SetBlankFlag(true);
    KxRenderFrame();
    EXPECT_FALSE(AnyP(Axis(true), red));
}

TEST_F(LcsTEST, WithoutAColourTheAxesHaveTheirOwn)
{
    KxRenderFrame();
    auto reddish = [](const std::array<int, 3>& p) { return p[0] > 150 && p[1] < 100; };
    auto greenish = [](const std::array<int, 3>& p) { return p[1] > 150 && p[0] < 100; };
    EXPECT_TRUE(AnyP(Axis(true), reddish));
    EXPECT_TRUE(AnyP(Axis(false), greenish));
}

TEST_F(LcsTEST, APickedTriadIsInThePickTable)
{
    KxbasicARRAY<KxdbTOPent*> table;
    lcs->DrawForPick(nullptr, table);
    ASSERT_EQ(table.Count(), 1);
    EXPECT_EQ(table[0], lcs);
    lcs->SetBlankFlag(true);
    lcs->DrawForPick(nullptr, table);
    // The same table is passed again, so a count still at 1 means the blanked triad appended
    // nothing.
    EXPECT_EQ(table.Count(), 1);
}

} // namespace
