// The model's one drawing interface: what goes through an installed drawer, and that nothing
// does (with the same results) when none is installed.
#include "model/KxdispDRAWER.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/KxbasicARRAY.h"
#include "foundation/KxgeomBOX.h"
#include "model/Kxcolor.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxtextBLOCK.h"
#include "model/tests/KxtestENTITY.h"

namespace
{

// Records each call as a word; measures text as 3 high and 7 wide.
class Recorder final : public KxdispDRAWER
{
  public:
    // Installing here and clearing in the destructor ties the drawer to the lifetime of a local
    // Recorder. The destructor sets null and not the drawer that was there before, so two
    // recorders cannot be nested.
    Recorder() { KxSetDispDrawer(this); }
    ~Recorder() override { KxSetDispDrawer(nullptr); }
    // The size is cut to an int, so 4.0 with keep 1 is logged as "build4/1 ". Each word ends in a
    // space that the expected strings must repeat.
    void BuildMesh(KxdbTOPent&, double modelSize, double, int keep) override
    {
        log += "build" + std::to_string(int(modelSize)) + "/" + std::to_string(keep) + " ";
    }
    void Draw(KxdbTOPent&, const KxdrawPATH*, Kxcolor*) override { log += "draw "; }
    void DrawForPick(KxdbTOPent&, KxdrawPATH*, KxbasicARRAY<KxdbTOPent*>&) override { log += "pick "; }
    void FreeLists(int32_t first, int32_t count) override
    {
        log += "free" + std::to_string(first) + "+" + std::to_string(count) + " ";
    }
    void LoadName(uint32_t name) override { log += "#" + std::to_string(name) + " "; }
    void DrawTriad(const KxdbLCS&, bool highlight, const float* rgba) override
    {
        log += std::string("triad") + (highlight ? "!" : "") + (rgba ? "c" : "") + " ";
    }
    // The measure is stored in the block as well as returned, so it replaces the height set
    // before.
    double TextHeight(KxtextBLOCK& r) override { return r.height = 3.0; }
    double TextWidth(KxtextBLOCK& r) override { return r.width = 7.0; }
    std::string log;
};

// A drawer that overrides nothing: the defaults.
class Silent final : public KxdispDRAWER
{
};

TEST(KxdispDRAWER, EntitiesBuildDrawAndPickThroughTheInstalledDrawer)
{
    KxdbMODEL model;
    KxtestPOINT* p = new KxtestPOINT(&model);
    KxbasicARRAY<KxdbTOPent*> table;
    p->BuildMesh(4.0, 2.0, 1);
    p->Draw(nullptr, nullptr);
    p->DrawForPick(nullptr, table); // nothing installed: nothing happens
    Recorder r;
    p->BuildMesh(4.0, 2.0, 1);
    p->Draw(nullptr, nullptr);
    p->DrawForPick(nullptr, table);
    EXPECT_EQ(r.log, "build4/1 draw pick ");
    // The recorder only logs, so a count of 0 shows that the point leaves filling the table to the
    // drawer.
    EXPECT_EQ(table.Count(), 0);
}

TEST(KxdispDRAWER, ListsAreFreedThroughTheDrawerAndOnlyWhenThereAreAny)
{
    KxFreeDisplayLists(5, 2); // nothing installed: only forgotten
    Recorder r;
    KxFreeDisplayLists(5, 2);
    // Neither a first list of 0 nor a count of 0 may reach the drawer; the log keeps the one word
    // from the call before.
    KxFreeDisplayLists(0, 2);
    KxFreeDisplayLists(5, 0);
    EXPECT_EQ(r.log, "free5+2 ");
}

TEST(KxdispDRAWER, CoordinateSystemsDrawAndEnterThePickTableOnlyWithADrawer)
{
    KxdbMODEL model;
    KxdbLCS* lcs = new KxdbLCS({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, model.NameTable(), u"L");
    model.AddLcs(lcs);
    KxbasicARRAY<KxdbTOPent*> table;
    lcs->DrawForPick(nullptr, table);
    EXPECT_EQ(table.Count(), 0);
    {
        Recorder r;
        // The null entry takes slot 0, so the coordinate system lands at index 1, the same number
        // that is logged as the loaded name "#1".
        table.Append(nullptr);
        lcs->DrawForPick(nullptr, table);
        ASSERT_EQ(table.Count(), 2);
        EXPECT_EQ(table[1], lcs);
        lcs->Draw(nullptr, nullptr);
        KxSetActiveLcs(lcs);
        KxrPTR<Kxcolor> own(new Kxcolor(1.f, 0.f, 0.f, 1.f));
        lcs->SetColor(own.get());
        lcs->Draw(nullptr, nullptr);
        KxSetActiveLcs(nullptr);
        // Once blanked, it adds no word to the log and no entry to the table, whose count stays 2.
        lcs->SetBlankFlag(true);
        lcs->Draw(nullptr, nullptr);
        lcs->DrawForPick(nullptr, table);
        EXPECT_EQ(r.log, "#1 triad triad triad!c ");
        EXPECT_EQ(table.Count(), 2);
    }
}

TEST(KxdispDRAWER, AnnotationTextIsMeasuredByTheDrawerWhenItHasAPointSize)
{
    struct Case {
        const char* what;
        int drawer; // 0 none, 1 the recorder, 2 one with the default measures
        double size;
        // The width decides the extent even along y: the stored 5 by 2 gives 5, the measured 7 by
        // 3 gives 7.
        double extent; // max |coordinate| of the box
    } cases[] = {
        {"no drawer: the stored values", 0, 18.0, 5.0},
        {"measured", 1, 18.0, 7.0},
        {"fixed model values", 1, 0.0, 5.0},
        {"default measures: the stored values", 2, 18.0, 5.0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<KxdispDRAWER> d;
        if (c.drawer == 1)
            d = std::make_unique<Recorder>();
        else if (c.drawer == 2) {
            // Unlike Recorder, this one does not install itself.
            d = std::make_unique<Silent>();
            KxSetDispDrawer(d.get());
        }
        KxtextBLOCK t;
        t.size = c.size;
        t.height = 2.0;
        t.width = 5.0;
        KxgeomBOX box(3);
        t.AddToBox(box);
        EXPECT_EQ(box.max[0], c.extent) << c.what;
        EXPECT_EQ(box.min[1], -c.extent) << c.what;
        // Must come before d is destroyed at the end of the pass, or the installed pointer would
        // outlive a Silent drawer.
        KxSetDispDrawer(nullptr);
    }
}

} // namespace
