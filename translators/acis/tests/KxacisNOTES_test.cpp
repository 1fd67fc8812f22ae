// Notes through SAT and SAB: a note, a general label with two leaders and a label of two texts
// written as "Kx_LABEL", "Kx_GENLABEL" and "Kx_LEADER", restored and read back as notes at the
// same places, with or without "-write_acis_drawing" (which adds only the drawing sheets' curves
// and points); the file's unit scales them; a damaged record is passed over.
#include "translators/acis/KxacisWRITE.h"
#include "translators/acis/KxacisREAD.h"
#include "app/KxfileTYPES.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbNOTE.h"
#include "model/tests/KxtestANNOT.h"
#include "kernel/KxacisDOC.h"
#include "kernel/KxacisLABEL.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace
{

using P3 = std::array<double, 3>;

P3 Mapped(const KxviewMATRIX& m, const double* p)
{
    P3 q{p[0], p[1], p[2]};
    m.XformPt(q.data());
    return q;
}

P3 Turned(const KxviewMATRIX& m, const double* v)
{
    P3 q{v[0], v[1], v[2]};
    m.XformVecs(q.data(), 1, 3);
    return q;
}

// What a note shows in the model: each text with its origin and x axis, each leader's points.
struct SHOWN {
    std::vector<std::u16string> texts;
    std::vector<P3> origins, xAxes;
    std::vector<std::vector<P3>> leaders;
    std::vector<int32_t> arrows;
};

SHOWN Shown(const KxdbLABELandSYMBOL& n)
{
    SHOWN s;
    for (int32_t i = 0; i < n.texts.Count(); ++i) {
        const KxtextBLOCK& t = n.texts[i];
        s.texts.emplace_back(t.text.View());
        s.origins.push_back(Mapped(n.placement, t.frame.origin));
        s.xAxes.push_back(Turned(n.placement, t.frame.xAxis));
    }
    for (int32_t i = 0; i < n.leaders.Count(); ++i) {
        const KxleaderREC& r = n.leaders[i];
        KxviewMATRIX m = n.placement;
        m.MultiplyBy(r.placement);
        std::vector<P3> pts;
        for (int32_t k = 0; k < r.PointCount(); ++k)
            pts.push_back(Mapped(m, r.Pt(k)));
        s.leaders.push_back(pts);
        s.arrows.push_back(r.arrows[0].form);
    }
    return s;
}

void ExpectNear(const P3& a, const P3& b, const char* what)
{
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], 1e-9) << what << " coordinate " << i;
}

void ExpectSame(const SHOWN& a, const SHOWN& b)
{
    EXPECT_EQ(a.texts, b.texts);
    ASSERT_EQ(a.origins.size(), b.origins.size());
    for (size_t i = 0; i < a.origins.size(); ++i) {
        ExpectNear(a.origins[i], b.origins[i], "text origin");
        ExpectNear(a.xAxes[i], b.xAxes[i], "text x axis");
    }
    ASSERT_EQ(a.leaders.size(), b.leaders.size());
    EXPECT_EQ(a.arrows, b.arrows);
    for (size_t i = 0; i < a.leaders.size(); ++i) {
        ASSERT_EQ(a.leaders[i].size(), b.leaders[i].size());
        for (size_t k = 0; k < a.leaders[i].size(); ++k)
            ExpectNear(a.leaders[i][k], b.leaders[i][k], "leader point");
    }
}

// A note turned and moved, a general label whose text stands in turned axes with two leaders
// (one of three points), and a label of two texts, one in the Japanese font.
struct NOTEmodel {
    KxdbMODEL model{KxDefaultTypeNames()};
    std::vector<KxdbLABELandSYMBOL*> notes;

    NOTEmodel()
    {
        auto* plain = new KxdbLABELandSYMBOL(&model, u"plain");
        plain->AddText(kxtest::Text(u"ABC", 1, 2));
        plain->placement = KxviewMATRIX(10.0, 20.0, 30.0);
        plain->placement.MultiplyBy(KxviewMATRIX(std::numbers::pi / 6, 2));

        auto* general = new KxdbLABELandSYMBOL(&model, u"general");
        KxtextBLOCK t = kxtest::Text(u"GEN", 3, 4);
        t.frame.xAxis[0] = 0;
        t.frame.xAxis[1] = 1;
        t.frame.yAxis[0] = -1;
        t.frame.yAxis[1] = 0;
        general->AddText(t);
        general->leaders.Append(kxtest::Leader(0, 0, 5, 5, 1));
        KxleaderREC three = kxtest::Leader(1, 1, 2, 3, 3);
        three.AppendPt(4, 3, 0);
        general->leaders.Append(three);
        general->placement = KxviewMATRIX(-5.0, 0.0, 2.0);

        auto* two = new KxdbLABELandSYMBOL(&model, u"two");
        KxtextBLOCK a = kxtest::Text(u"L1", 0, 0);
        a.fontCode = 1;
        KxtextBLOCK b = kxtest::Text(u"\u65e5\u672c", 0, 3);
        b.fontCode = 5;
        two->AddText(a);
        two->AddText(b);
        notes = {plain, general, two};
    }
};

std::vector<KxdbLABELandSYMBOL*> NotesOf(const std::vector<KxrPTR<KxdbTOPent>>& made)
{
    std::vector<KxdbLABELandSYMBOL*> notes;
    for (const auto& e : made)
        if (auto* n = dynamic_cast<KxdbLABELandSYMBOL*>(e.get()))
            notes.push_back(n);
    return notes;
}

size_t CountType(const KxacisDOC& doc, const std::string& type)
{
    size_t n = 0;
    for (size_t i = 0; i < doc.TableSize(); ++i)
        if (const KxacisENTITY* e = doc.At(i); e && e->TypeName() == type)
            ++n;
    return n;
}

class AcisNotes : public ::testing::Test
{
  protected:
    void SetUp() override { KxAcisRegisterDrawingTypes(); }
};

} // namespace

TEST_F(AcisNotes, NotesLabelsAndLeadersComeBackFromSatAndSab)
{
    const struct {
        const char* name;
        bool binary;
        int version;
    } cases[] = {{"SAT 28.0", false, 2800},
                 {"SAB 28.0", true, 2800},
                 {"SAT 7.0", false, 700},
                 {"SAB 20.0", true, 2000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NOTEmodel m;
        KxacisDOC doc;
        KxAcisStartExportDoc(KxGlobalIoContext(), doc, 1.0, c.version);
        KxacisEXPORToptions options;
        options.version = c.version;
        options.drawing = true;
        KxacisWRITTEN written;
        KxDbToAcis(KxGlobalIoContext(), doc, m.model, nullptr, options, written);
        EXPECT_EQ(written.notes, 3);
        // One general label over its text and two leaders; two plain labels.
        EXPECT_EQ(CountType(doc, kKxacisGenLabelType), 1u);
        EXPECT_EQ(CountType(doc, kKxacisLabelType), 3u);
        EXPECT_EQ(CountType(doc, kKxacisLeaderType), 2u);

        const std::string bytes = c.binary ? KxAcisSaveSab(doc) : KxAcisSaveSat(doc);
        KxdbMODEL back(KxDefaultTypeNames());
        std::vector<KxrPTR<KxdbTOPent>> out;
        KxacisIMPORTinfo info;
        ASSERT_TRUE(KxAcisReadBytes(KxGlobalIoContext(), back, bytes, out, info));
        const std::vector<KxdbLABELandSYMBOL*> read = NotesOf(out);
        ASSERT_EQ(read.size(), 3u);
        EXPECT_EQ(info.summary.rows[KxAcisRowTextLabel].converted, 2u);
        EXPECT_EQ(info.summary.rows[KxAcisRowGeneralLabel].converted, 1u);
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(std::u16string(read[i]->FullName()), std::u16string(m.notes[i]->FullName()));
            ExpectSame(Shown(*read[i]), Shown(*m.notes[i]));
        }
    }
}

// The drawing switch only adds the drawing sheets' curves and points: notes are written without it.
TEST_F(AcisNotes, WithoutTheSwitchNotesAreStillWritten)
{
    NOTEmodel m;
    KxacisDOC doc;
    KxAcisStartExportDoc(KxGlobalIoContext(), doc, 1.0, 2800);
    KxacisWRITTEN written;
    KxDbToAcis(KxGlobalIoContext(), doc, m.model, nullptr, KxacisEXPORToptions{}, written);
    EXPECT_EQ(written.notes, 3);
    EXPECT_GT(CountType(doc, kKxacisLabelType), 0u);
    EXPECT_GT(CountType(doc, kKxacisLeaderType), 0u);
}

namespace
{

std::string Header(const char* unit)
{
    return std::string("700 0 2 0\n4 Test 8 ACIS 7.0 4 date\n") + unit + " 1e-06 1e-10\n";
}

const char* kMoved = "1 0 0 0 1 0 0 0 1 1 2 3 1 no_rotate no_reflect no_shear";

} // namespace

// A file in a unit the model has no name for scales its notes with everything else; a label
// whose counts run past its record is passed over with a warning and the rest reads; a damaged
// general label takes the text it refers to with it.
TEST_F(AcisNotes, FileUnitScalesNotesAndDamagedRecordsArePassedOver)
{
    const std::string p = kMoved;
    const std::string good =
        "Kx_LABEL $-1 -1 0 " + p + " 1 2 6 2 1001 1.5707963267948966 0 0 0 0.5 0 0 @2 OK #";
    const struct {
        const char* name;
        std::string records;
        size_t notes;
    } cases[] = {
        {"sound", "-0 " + good + "\n", 1},
        {"entry count too large", "-0 Kx_LABEL $-1 -1 0 " + p + " 1000000 #\n-1 " + good + "\n", 1},
        // The damaged general label keeps its text (a record of it) with it: neither is read.
        {"leader count too large", "-0 Kx_GENLABEL $-1 -1 $1 7 $1 " + p + " #\n-1 " + good + "\n", 0},
        {"point count too large", "-0 Kx_LEADER $-1 -1 1 1 1 0 0 0 2000000000 " + p + " #\n-1 " + good + "\n",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KxdbMODEL back(KxDefaultTypeNames());
        std::vector<KxrPTR<KxdbTOPent>> out;
        KxacisIMPORTinfo info;
        ASSERT_TRUE(KxAcisReadBytes(KxGlobalIoContext(), back, Header("2") + c.records + "End-of-ACIS-data\n",
                                    out, info));
        const std::vector<KxdbLABELandSYMBOL*> read = NotesOf(out);
        ASSERT_EQ(read.size(), c.notes);
        if (c.notes == 0)
            continue;
        const SHOWN s = Shown(*read[0]);
        ASSERT_EQ(s.texts.size(), 1u);
        EXPECT_EQ(s.texts[0], u"OK");
        // (0.5, 0, 0) moved by (1, 2, 3), all times the unit of 2 mm.
        ExpectNear(s.origins[0], P3{3, 4, 6}, "scaled origin");
    }
}

// The model of every annotation class: its note with a leader and its free leader come back; the
// markup, the dimensions, the witness, centre and section lines have no ACIS form and are counted;
// the sheet's note is left out with the sheet.
TEST_F(AcisNotes, EveryAnnotationClassIsWrittenOrCounted)
{
    kxtest::AnnotModel m;
    KxacisDOC doc;
    KxAcisStartExportDoc(KxGlobalIoContext(), doc, 1.0, 2800);
    KxacisEXPORToptions options;
    options.drawing = true;
    KxacisWRITTEN written;
    KxDbToAcis(KxGlobalIoContext(), doc, m.model, nullptr, options, written);
    EXPECT_EQ(written.notes, 2);
    EXPECT_EQ(written.annotationsLeftOut, 10);
    EXPECT_GE(written.leftOut, 1);

    KxdbMODEL back(KxDefaultTypeNames());
    std::vector<KxrPTR<KxdbTOPent>> out;
    KxacisIMPORTinfo info;
    ASSERT_TRUE(KxAcisReadBytes(KxGlobalIoContext(), back, KxAcisSaveSab(doc), out, info));
    const std::vector<KxdbLABELandSYMBOL*> notes = NotesOf(out);
    ASSERT_EQ(notes.size(), 1u);
    ExpectSame(Shown(*notes[0]), Shown(*m.note));
    std::vector<KxdbLINEARleader*> leaders;
    for (const auto& e : out)
        if (auto* l = dynamic_cast<KxdbLINEARleader*>(e.get()))
            leaders.push_back(l);
    ASSERT_EQ(leaders.size(), 1u);
    EXPECT_EQ(std::u16string(leaders[0]->FullName()), u"Ldr");
    ASSERT_EQ(leaders[0]->leader.PointCount(), 2);
    EXPECT_EQ(leaders[0]->leader.arrows[0].form, 6);
    KxviewMATRIX placed = leaders[0]->placement;
    placed.MultiplyBy(leaders[0]->leader.placement);
    ExpectNear(Mapped(placed, leaders[0]->leader.Pt(1)), P3{1, 1, 0}, "free leader end");
}

// A leader drawn dashed keeps its line style through SAT ("Kx_LineStyle"); a solid one stays solid.
TEST_F(AcisNotes, LeaderLineStyleComesBack)
{
    NOTEmodel m;
    m.notes[1]->leaders[1].lineFont = 3;
    KxacisDOC doc;
    KxAcisStartExportDoc(KxGlobalIoContext(), doc, 1.0, 2800);
    KxacisWRITTEN written;
    KxDbToAcis(KxGlobalIoContext(), doc, m.model, nullptr, KxacisEXPORToptions{}, written);
    KxdbMODEL back(KxDefaultTypeNames());
    std::vector<KxrPTR<KxdbTOPent>> out;
    KxacisIMPORTinfo info;
    ASSERT_TRUE(KxAcisReadBytes(KxGlobalIoContext(), back, KxAcisSaveSat(doc), out, info));
    const std::vector<KxdbLABELandSYMBOL*> read = NotesOf(out);
    ASSERT_EQ(read.size(), 3u);
    ASSERT_EQ(read[1]->leaders.Count(), 2);
    EXPECT_EQ(read[1]->leaders[0].lineFont, 1);
    EXPECT_EQ(read[1]->leaders[1].lineFont, 3);
    EXPECT_EQ(read[1]->leaders[1].lineWeight, 2);
}
