// The annotation records and classes in tables: arrowheads, leader, arc and witness runs, value
// texts, text lines, scaling once, boxes and drawing sheets.
#include "model/KxannotREC.h"

#include "foundation/KxgeomBOX.h"
#include "model/KxdbDIMENSION.h"
#include "model/KxdbDRAWING.h"
#include "model/KxdbNOTE.h"
#include "model/KxdbTYPES.h"
#include "model/tests/KxtestANNOT.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <vector>

namespace
{

using Runs = std::vector<std::vector<std::array<double, 3>>>;

// The runs of a list, every separated run (also one of a single row).
Runs RunsOf(const KxpolyLIST& list)
{
    Runs runs(1);
    for (int32_t r = 0; r < KxPolyRows(list); ++r) {
        const double* p = list.Data() + 3 * r;
        if (KxPolySeparatorP(p))
            runs.emplace_back();
        else
            runs.back().push_back({p[0], p[1], p[2]});
    }
    if (runs.back().empty())
        runs.pop_back();
    return runs;
}

void ExpectPt(const std::array<double, 3>& p, double x, double y, double z)
{
    EXPECT_NEAR(p[0], x, 1e-12);
    EXPECT_NEAR(p[1], y, 1e-12);
    EXPECT_NEAR(p[2], z, 1e-12);
}

TEST(KxannotRec, WedgeAtTheOriginPointingAlongX)
{
    KxarrowREC a{1, 1.0, 0.5};
    KxpolyLIST list;
    const double t[3] = {0, 0, 0}, u[3] = {1, 0, 0};
    a.AddPolylines(t, u, list);
    const Runs runs = RunsOf(list);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].size(), 3u);
    ExpectPt(runs[0][0], -1, -0.25, 0);
    ExpectPt(runs[0][1], 0, 0, 0);
    ExpectPt(runs[0][2], -1, 0.25, 0);
}

// Runs and points per run of every form; unknown forms draw as the triangle.
TEST(KxannotRec, ArrowheadFormsTable)
{
    struct Row {
        int form;
        std::vector<size_t> runSizes;
        bool closed;
    };
    const Row rows[] = {
        {1, {3}, false},      {2, {4}, false},  {3, {4, 4, 4}, false}, {4, {}, false},  {5, {9}, true},
        {6, {9, 9, 9}, true}, {7, {5}, true},   {8, {5, 5, 5}, true},  {9, {2}, false}, {10, {6}, false},
        {11, {4}, true},      {12, {9}, false}, {99, {4}, false},
    };
    const double t[3] = {3, 4, 0}, u[3] = {0, 1, 0};
    for (const Row& row : rows) {
        KxarrowREC a{row.form, 2.0, 1.0};
        EXPECT_EQ(a.ClosedP(), row.closed) << row.form;
        KxpolyLIST list;
        a.AddPolylines(t, u, list);
        const Runs runs = RunsOf(list);
        std::vector<size_t> sizes;
        for (const auto& r : runs)
            sizes.push_back(r.size());
        EXPECT_EQ(sizes, row.runSizes) << row.form;
        // Every closed run comes back to its start.
        if (row.form == 2 || row.form == 5 || row.form == 7)
            for (const auto& r : runs)
                ExpectPt(r.back(), r.front()[0], r.front()[1], r.front()[2]);
    }
    // The circle lies at radius b about t - b u.
    KxarrowREC circle{5, 2.0, 1.0};
    KxpolyLIST list;
    circle.AddPolylines(t, u, list);
    const Runs circleRuns = RunsOf(list);
    for (const auto& p : circleRuns[0])
        EXPECT_NEAR(std::hypot(p[0] - 3, p[1] - 3.5), 0.5, 1e-9);
}

TEST(KxannotRec, ClosedArrowShortensTheLeader)
{
    KxleaderREC r;
    r.AppendPt(0, 0, 0);
    r.AppendPt(10, 0, 0);
    r.flags[0] = 1;
    r.arrows[0] = KxarrowREC{5, 2.0, 1.0};
    KxpolyLIST list;
    r.AddPolylines(list);
    const Runs runs = RunsOf(list);
    ASSERT_EQ(runs.size(), 2u); // the circle and the first run, no second run
    ASSERT_EQ(runs[1].size(), 2u);
    ExpectPt(runs[1][0], 2, 0, 0);
    ExpectPt(runs[1][1], 10, 0, 0);

    // An open arrow leaves the line at the tip; three points give a second run.
    r.arrows[0].form = 1;
    r.AppendPt(10, 5, 0);
    list.Clear();
    r.AddPolylines(list);
    const Runs more = RunsOf(list);
    ASSERT_EQ(more.size(), 3u);
    ExpectPt(more[1][0], 0, 0, 0);
    ASSERT_EQ(more[2].size(), 2u);
    ExpectPt(more[2][1], 10, 5, 0);

    // The record's placement moves every row.
    r.placement = KxviewMATRIX(0.0, 0.0, 7.0);
    list.Clear();
    r.AddPolylines(list);
    for (const auto& run : RunsOf(list))
        for (const auto& p : run)
            EXPECT_DOUBLE_EQ(p[2], 7.0);
}

TEST(KxannotRec, ArcSubdivisionBySweep)
{
    struct Row {
        double degrees;
        size_t points;
    };
    for (const Row& row : {Row{20, 3}, Row{8, 2}, Row{7, 2}, Row{24, 4}, Row{90, 12}, Row{-20, 3}}) {
        const double s = row.degrees * std::numbers::pi / 180;
        const double c[3] = {0, 0, 0}, u[3] = {1, 0, 0}, w[3] = {0, 1, 0};
        const double a[3] = {10, 0, 0}, b[3] = {10 * std::cos(s), 10 * std::sin(s), 0};
        KxpolyLIST list;
        KxAddArcPolyline(a, b, u, w, c, 5.0, 0.0, s, list);
        const Runs runs = RunsOf(list);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].size(), row.points) << row.degrees;
        // The intermediate points lie at the dimension's radius.
        for (size_t i = 1; i + 1 < runs[0].size(); ++i)
            EXPECT_NEAR(std::hypot(runs[0][i][0], runs[0][i][1]), 5.0, 1e-12);
    }
}

TEST(KxannotRec, ArcLeaderRunsAndMidpoint)
{
    KxdimREC r;
    r.AppendPt(10, 0, 0);
    const double s = 20 * std::numbers::pi / 180;
    r.AppendPt(10 * std::cos(s), 10 * std::sin(s), 0);
    r.flags[2] = 1; // counter-clockwise
    KxpolyLIST list;
    r.AddPolylines(list, 10.0);
    Runs runs = RunsOf(list);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].size(), 3u);
    double mid[3];
    ASSERT_TRUE(r.MidPoint(mid));
    EXPECT_NEAR(std::atan2(mid[1], mid[0]), s / 2, 1e-12);
    // Clockwise the same points sweep the long way round.
    r.flags[2] = 0;
    ASSERT_TRUE(r.MidPoint(mid));
    EXPECT_NEAR(std::atan2(mid[1], mid[0]), s / 2 - std::numbers::pi, 1e-12);
    // A tail after the arc.
    r.flags[2] = 1;
    r.AppendPt(12, 8, 0);
    list.Clear();
    r.AddPolylines(list, 10.0);
    runs = RunsOf(list);
    ASSERT_EQ(runs.size(), 2u);
    ExpectPt(runs[1].back(), 12, 8, 0);
}

TEST(KxannotRec, WitnessPairs)
{
    KxwitnessREC w;
    for (int i = 0; i < 5; ++i)
        w.AppendPt(i, 0, 0);
    KxpolyLIST list;
    w.AddPolylines(list);
    Runs runs = RunsOf(list);
    ASSERT_EQ(runs.size(), 2u);
    ExpectPt(runs[0][0], 1, 0, 0);
    ExpectPt(runs[0][1], 2, 0, 0);
    ExpectPt(runs[1][0], 3, 0, 0);
    ExpectPt(runs[1][1], 4, 0, 0);
    w.firstPoint = 1;
    list.Clear();
    w.AddPolylines(list);
    runs = RunsOf(list);
    ASSERT_EQ(runs.size(), 3u); // 0-1, 2-3, and point 4 alone
    ExpectPt(runs[0][0], 0, 0, 0);
}

TEST(KxannotRec, TextLines)
{
    struct Row {
        std::u16string text;
        std::vector<std::u16string> lines;
    };
    const Row rows[] = {
        {u"A\r\nB", {u"A", u"B"}},
        {u"A\r\n", {u"A"}},
        {u"", {}},
        {u"A\r\n\r\nB", {u"A", u"", u"B"}},
        {u"A\nB", {u"A", u"B"}},
        {u"A\rB", {u"A", u"B"}},
        {u"\r\nA", {u"", u"A"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(KxSplitTextLines(row.text), row.lines);

    // Narrow CP932 text: a double-byte character becomes one blank.
    EXPECT_EQ(KxSplitTextLinesA("A\x82\xa0"
                                "B"),
              std::vector<std::u16string>{u"A B"});
    EXPECT_EQ(KxSplitTextLinesA("\x93\xfa\x96\x7b\r\nX"), (std::vector<std::u16string>{u"  ", u"X"}));
    EXPECT_EQ(KxSplitTextLinesA("\xb1"), std::vector<std::u16string>{u"\u00b1"}); // half-width kana: one byte
}

TEST(KxannotRec, ValueTexts)
{
    EXPECT_EQ(KxDimValueText("R", 12.5, 3), "R 12.500");
    EXPECT_EQ(KxDimValueText("Rc", 12.5, 3), "Rc 12.500");
    EXPECT_EQ(KxDimValueText("", 12.5, 3), "12.500");
    EXPECT_EQ(KxDimValueText("", 12.5, -4), "12");               // clamped to 0
    EXPECT_EQ(KxDimValueText("", 0.5, 99), "0.500000000000000"); // clamped to 15
    const double p[3] = {1, 2.5, -3};
    EXPECT_EQ(KxDimPointText(p, 1), "(1.0,2.5,-3.0)");
    const double huge[3] = {1e300, -1e300, 1e300};
    EXPECT_FALSE(KxDimPointText(huge, 15).empty());

    struct Row {
        const char16_t* before;
        const char16_t* after;
    };
    for (const Row& row :
         {Row{u"R 12.50", u"R 12.500"}, Row{u"Rc 12.50", u"Rc 12.500"}, Row{u"Diameter 5", u"12.500"}}) {
        KxdbRADIUSdimension d;
        d.AddText(kxtest::Text(row.before, 0, 0));
        KxAttriAdd(d.Attributes(), "lndim", KxattriDouble, KxattriVALUE::Double(12.5));
        d.UpdateText(-1, 3);
        EXPECT_EQ(std::u16string(d.texts[0].text.Data()), row.after);
    }
    KxdbPOINTdimension pd;
    pd.AddText(kxtest::Text(u"?", 0, 0));
    KxAttriAdd(pd.Attributes(), "ptdim", KxattriDoubles, KxattriVALUE::Doubles(p, 3));
    pd.UpdateText(-1, 1);
    EXPECT_EQ(std::u16string(pd.texts[0].text.Data()), u"(1.0,2.5,-3.0)");
    // Scaling a zero value leaves it 0.
    KxdbLINEARdimension lin;
    lin.AddText(kxtest::Text(u"x", 0, 0));
    KxAttriAdd(lin.Attributes(), "lndim", KxattriDouble, KxattriVALUE::Double(0.0));
    lin.UpdateText(2.0, 2);
    EXPECT_EQ(std::u16string(lin.texts[0].text.Data()), u"0.00");
}

// Until the rebuild is installed a generated dimension takes new decimals into its value text,
// and refuses a scale before changing anything.
TEST(KxannotRec, RegenerationFailsLoudlyUntilInstalled)
{
    KxdbPOINTdimension d;
    const double pl[3][3] = {}, p[3] = {1, 2, 3};
    d.SetGenInfo(std::make_unique<KxptDIMgenINFO>(p, pl));
    d.AddText(kxtest::Text(u"(1.00,2.00,3.00)", 0, 0));
    KxAttriAdd(d.Attributes(), "ptdim", KxattriDoubles, KxattriVALUE::Doubles(p, 3));
    EXPECT_THROW(d.GenInfo()->Regenerate(d), std::logic_error);
    d.UpdateText(-1, 1);
    EXPECT_EQ(std::u16string(d.texts[0].text.Data()), u"(1.0,2.0,3.0)");
    const std::vector<double> before = d.GenInfo()->vectors;
    EXPECT_THROW(d.UpdateText(2.0, 1), std::logic_error);
    EXPECT_EQ(d.GenInfo()->vectors, before);
    int32_t kind = -1;
    EXPECT_EQ(KxAttriFindKind(d.Attributes(), "ptdim", kind).dbls[0], 1.0);
    EXPECT_EQ(std::u16string(d.texts[0].text.Data()), u"(1.0,2.0,3.0)");
}

TEST(KxannotRec, GenerationRecordScalesPositionsOnly)
{
    const double pl[3][3] = {{1, 1, 1}, {0, 0, 1}, {0, 1, 0}};
    const double p1[3] = {1, 2, 3}, d1[3] = {0, 1, 0}, p2[3] = {4, 5, 6};
    KxradGENinfo g(1, p1, d1, p2, pl);
    g.Scale(2);
    EXPECT_EQ(g.vectors, (std::vector<double>{2, 4, 6, 0, 1, 0, 8, 10, 12}));
    EXPECT_EQ(g.placement[0][0], 2);
    EXPECT_EQ(g.placement[1][2], 1);
    EXPECT_EQ(g.bytes[0], 1);
}

TEST(KxannotRec, ScalesOncePerPass)
{
    KxdbLINEARleader l;
    l.placement = KxviewMATRIX(1.0, 0.0, 0.0);
    l.leader = kxtest::Leader(0, 0, 2, 0, 1);
    l.leader.flags[0] = 0; // an arrow without its flag keeps its size
    l.leader.arrows[0].height = 1.0;
    l.Scale(2);
    l.Scale(2);
    EXPECT_DOUBLE_EQ(l.placement.m[12], 2.0);
    EXPECT_DOUBLE_EQ(l.leader.Pt(1)[0], 4.0);
    EXPECT_DOUBLE_EQ(l.leader.arrows[0].height, 1.0);
    l.ClearXformed();
    l.Scale(2);
    EXPECT_DOUBLE_EQ(l.leader.Pt(1)[0], 8.0);

    // A markup's anchor moves; its screen position stays.
    KxdbMARKUP m;
    m.anchor[0] = 1;
    m.screenX = 30;
    m.Scale(3);
    EXPECT_DOUBLE_EQ(m.anchor[0], 3);
    EXPECT_EQ(m.screenX, 30);
}

TEST(KxannotRec, BoxesAndOrdinateParts)
{
    // A linear dimension with two witness lines leaves its leaders out of its box.
    KxdbLINEARdimension d;
    d.leaders[0] = kxtest::Leader(-50, 0, 50, 0, 1);
    d.witnessCount = 2;
    d.witness[0].AppendPt(0, 0, 0);
    d.witness[0].AppendPt(0, 1, 0);
    d.witness[1].AppendPt(5, 0, 0);
    d.witness[1].AppendPt(5, 2, 0);
    d.placement = KxviewMATRIX(10.0, 0.0, 0.0);
    const KxgeomBOX b = d.GetBox(true, nullptr);
    EXPECT_DOUBLE_EQ(b.min[0], 10.0);
    EXPECT_DOUBLE_EQ(b.max[0], 15.0);
    EXPECT_DOUBLE_EQ(b.max[1], 2.0);
    // A markup adds nothing to the extents.
    KxdbMARKUP m;
    m.AddTextLines(u"X");
    EXPECT_TRUE(m.GetBox(true, nullptr).EmptyP());

    KxdbORDINATEdimension o;
    o.AddPart(1);
    o.AddPart(2);
    EXPECT_EQ(o.parts, 3);
    KxdbORDINATEdimension o2;
    o2.AddPart(2);
    o2.AddPart(2);
    EXPECT_EQ(o2.parts, 2);
}

TEST(KxannotRec, NoteCopyHasItsOwnCurves)
{
    KxdbMODEL model;
    auto* note = new KxdbLABELandSYMBOL(&model, u"N");
    for (int i = 0; i < 2; ++i) {
        KxrPTR<KxgeomBSPLcrv> c = kxtest::Segment(0, i, 1, i);
        note->curves.AppendRef(c.get());
    }
    note->AddTextLines(u"A");
    KxdbTOPent* copy = note->Copy(&model);
    auto* n2 = dynamic_cast<KxdbLABELandSYMBOL*>(copy);
    ASSERT_NE(n2, nullptr);
    ASSERT_EQ(n2->curves.Count(), 2);
    EXPECT_NE(n2->curves[0], note->curves[0]);
    EXPECT_EQ(n2->texts.Count(), 1);
    model.DeleteEnt(copy);
    EXPECT_EQ(note->curves[0]->RefCount(), 1);
}

TEST(KxannotRec, SheetBoxes)
{
    KxdbMODEL model;
    auto* pt = new KxdbTOPpt(1, 2, 3, &model, u"P");
    KxviewMATRIX id;
    Kxview* v = model.NewView(u"V", &id, 5);
    v->AddEnt(pt);
    KxrPTR<KxdbDRAWING> sheet = KxMakeRef<KxdbDRAWING>();
    sheet->AddView(v, 10, 20, 0);
    KxgeomBOX b = sheet->GetBox(false, nullptr);
    EXPECT_DOUBLE_EQ(b.min[0], 11);
    EXPECT_DOUBLE_EQ(b.min[1], 22);
    EXPECT_DOUBLE_EQ(b.max[2], 0);

    KxrPTR<KxdbDRAWING> turned = KxMakeRef<KxdbDRAWING>();
    turned->AddView(v, 10, 20, std::numbers::pi / 2);
    v->SetScaleValue(2);
    b = turned->GetBox(false, nullptr);
    EXPECT_NEAR(b.min[0], 10 - 4, 1e-12);
    EXPECT_NEAR(b.min[1], 20 + 2, 1e-12);

    // Adding twice keeps one entry; removal leaves a null slot.
    auto* note = new KxdbLABELandSYMBOL(&model, u"N");
    sheet->AddEnt(note);
    sheet->AddEnt(note);
    EXPECT_EQ(sheet->ElementCount(), 1);
    EXPECT_EQ(model.EntAt(note->TableIndex()), nullptr);
    EXPECT_TRUE(sheet->RemoveEnt(note));
    EXPECT_EQ(sheet->ElementCount(), 0);
    EXPECT_EQ(sheet->Entities().Count(), 1);

    // Scaling scales positions and views, not angles, once a pass.
    turned->Scale(2);
    turned->Scale(2);
    const double* pos = nullptr;
    double angle = 0;
    turned->GetView(0, &pos, &angle);
    EXPECT_DOUBLE_EQ(pos[0], 20);
    EXPECT_DOUBLE_EQ(angle, std::numbers::pi / 2);
}

} // namespace

namespace
{

TEST(KxannotRec, OrdinateRecordKeepsFourValuesAPoint)
{
    const double pl[3][3] = {};
    const double pts[6] = {1, 2, 3, 4, 5, 6};
    KxordGENinfo g(pts, 2, 3, 'z', pl);
    EXPECT_EQ(g.points.Count(), 8);
    EXPECT_EQ(g.points[4], 4.0);
    EXPECT_EQ(g.points[7], 0.0);
    EXPECT_EQ(g.values.Count(), 2);
}

} // namespace

namespace
{

TEST(KxannotRec, WorldPolylinesThroughThePlacementAndAnExtraMatrix)
{
    KxdbEXPLICITsection s;
    for (double v : {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 2.0, 0.0, 0.0})
        s.points.Append(v);
    s.placement = KxviewMATRIX(0.0, 5.0, 0.0);
    const KxviewMATRIX extra(10.0, 0.0, 0.0);
    KxpolyLIST list;
    s.AddWorldPolylines(nullptr, &extra, list);
    const Runs runs = RunsOf(list);
    ASSERT_EQ(runs.size(), 2u); // the pair 0-1, and point 2 alone
    ExpectPt(runs[0][0], 10, 5, 0);
    ExpectPt(runs[0][1], 11, 5, 0);
    ExpectPt(runs[1][0], 12, 5, 0);
    // Separators stay separators.
    EXPECT_TRUE(KxPolySeparatorP(list.Data() + 6));
}

// The program-wide decimals as the application installs them: a value the test sets.
struct DecimalsSETTING {
    static inline int32_t value = 2;
    explicit DecimalsSETTING(int32_t d)
    {
        value = d;
        KxSetDimDecimalsSource([]() -> int32_t { return value; });
    }
    ~DecimalsSETTING() { KxSetDimDecimalsSource(nullptr); }
};

TEST(KxannotRec, ProgramDecimalsAreClampedAndRefreshTheTexts)
{
    EXPECT_EQ(KxDimDecimals(), 2); // nothing installed
    {
        const DecimalsSETTING setting(40);
        EXPECT_EQ(KxDimDecimals(), 15);
        DecimalsSETTING::value = -2;
        EXPECT_EQ(KxDimDecimals(), 0);
    }
    EXPECT_EQ(KxDimDecimals(), 2);
    const DecimalsSETTING setting(1);
    KxdbMODEL model;
    auto* d = new KxdbRADIUSdimension(&model, nullptr, u"R");
    d->AddText(kxtest::Text(u"R 2.000", 0, 0));
    KxAttriAdd(d->Attributes(), "lndim", KxattriDouble, KxattriVALUE::Double(2.25));
    model.RefreshDimensions();
    EXPECT_EQ(std::u16string(d->texts[0].text.Data()), u"R 2.2");
    // A dimension outside any model (a sheet's, a new one) follows the same setting.
    KxdbRADIUSdimension loose;
    loose.AddText(kxtest::Text(u"R 2.000", 0, 0));
    KxAttriAdd(loose.Attributes(), "lndim", KxattriDouble, KxattriVALUE::Double(7.0));
    DecimalsSETTING::value = 4;
    loose.UpdateText(-1.0, loose.Decimals());
    EXPECT_EQ(std::u16string(loose.texts[0].text.Data()), u"R 7.0000");
    DecimalsSETTING::value = 1;
    // A unit change scales the value and its text once.
    d->Scale(2.0);
    d->Scale(2.0);
    EXPECT_EQ(std::u16string(d->texts[0].text.Data()), u"R 4.5");
}

} // namespace

namespace
{

TEST(KxannotRec, ClosedArcArrowsTrimTheArc)
{
    // A quarter arc of radius 10 counter-clockwise with closed arrows (circles, height 1) at both
    // ends: the arc starts and ends behind the symbols.
    KxdimREC r;
    r.AppendPt(10, 0, 0);
    r.AppendPt(0, 10, 0);
    r.flags[0] = r.flags[1] = r.flags[2] = 1;
    r.arrows[0] = r.arrows[1] = KxarrowREC{5, 1.0, 1.0};
    KxpolyLIST list;
    r.AddPolylines(list, 10.0);
    const Runs runs = RunsOf(list);
    ASSERT_EQ(runs.size(), 3u); // two octagons and the arc
    const auto& arc = runs[2];
    ASSERT_GE(arc.size(), 3u);
    EXPECT_GT(arc.front()[1], 0.5); // moved along the arc from (10, 0)
    EXPECT_GT(arc.back()[0], 0.5);  // stops before (0, 10)
    EXPECT_LT(arc.back()[1], 10.0);
    // Arrows longer than the arc would turn it round: no arc is drawn then.
    r.arrows[0].height = r.arrows[1].height = 12.0;
    list.Clear();
    r.AddPolylines(list, 10.0);
    EXPECT_EQ(RunsOf(list).size(), 2u);
}

TEST(KxannotRec, SheetQueries)
{
    KxdbMODEL model;
    auto* pt = new KxdbTOPpt(1, 2, 3, &model, u"P");
    KxviewMATRIX id;
    Kxview* v = model.NewView(u"V", &id, 5);
    KxrPTR<KxdbDRAWING> sheet = KxMakeRef<KxdbDRAWING>();
    model.AddDrawing(sheet.get());
    EXPECT_TRUE(sheet->EmptyP());
    sheet->AddView(v, 0, 0, 0);
    EXPECT_TRUE(sheet->EmptyP());
    v->AddEnt(pt);
    EXPECT_FALSE(sheet->EmptyP());
    EXPECT_TRUE(sheet->ViewHoldsP(pt));
    EXPECT_EQ(sheet->GetView(1), nullptr);
    EXPECT_EQ(KxViewListIndex(model.GetViews(), v), 0);
    EXPECT_EQ(KxViewListIndex(model.GetViews(), nullptr), -1);
    // Moving an entity onto the sheet takes it out of the views and the table; it keeps its model.
    auto* note = new KxdbLABELandSYMBOL(&model, u"N");
    v->AddEnt(note);
    sheet->AddEnt(note);
    EXPECT_FALSE(sheet->ViewHoldsP(note));
    EXPECT_EQ(note->Model(), &model);
    // Deleting it through the model empties the sheet's slot.
    model.DeleteEnt(note);
    EXPECT_EQ(sheet->ElementCount(), 0);
}

TEST(KxannotRec, MarkupCopyKeepsItsPlacement)
{
    KxdbMODEL model;
    auto* m = new KxdbMARKUP(&model, u"M");
    m->AddTextLines(u"A\r\nB");
    m->mode = KxdbMARKUP::UpperLeft;
    m->anchor[2] = 4;
    auto* copy = dynamic_cast<KxdbMARKUP*>(m->Copy(&model));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->TypeCode(), KxdbTypeMarkup);
    EXPECT_EQ(copy->mode, KxdbMARKUP::UpperLeft);
    EXPECT_EQ(copy->anchor[2], 4);
    EXPECT_EQ(copy->texts.Count(), 2);
    EXPECT_NE(copy->FullName(), m->FullName());
    // Dimensions and the other annotations have no copy.
    KxdbLINEARdimension d;
    EXPECT_EQ(d.Copy(&model), nullptr);
}

} // namespace
