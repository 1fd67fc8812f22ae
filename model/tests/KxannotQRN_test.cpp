// The annotations and drawing sheets in the native file: whole-file round trips of every class,
// record forms by file version, and hostile records that must refuse the file.
#include "model/KxqrnFILE.h"

#include "foundation/KxbinSTREAM.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/tests/KxtestANNOT.h"
#include "model/tests/KxtestQRN.h"
#include "model/KxdbTYPES.h"

#include <cstring>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace
{

struct Messages {
    std::ostringstream text;
    Messages() { KxGetMsgStream() = KxmsgSTREAM(&text); }
    ~Messages() { KxResetMsgStream(); }
};

std::string Write(KxdbMODEL& m)
{
    KxModelHolder h = KxGetModelHolder();
    h.model = &m;
    std::ostringstream os(std::ios::binary);
    EXPECT_TRUE(KxQrnWriteFile(h, os, u"t.qrn", 3));
    return os.str();
}

bool Read(KxdbMODEL& m, const std::string& bytes, int32_t* decimals = nullptr)
{
    KxModelHolder h = KxGetModelHolder();
    h.model = &m;
    std::istringstream is(bytes, std::ios::binary);
    return KxQrnReadFile(h, is, u"t.qrn", decimals);
}

// Offset of the first byte where two files differ, -1 when they are equal.
long FirstDifference(const std::string& a, const std::string& b)
{
    const auto r = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return r.first == a.end() && r.second == b.end() ? -1 : long(r.first - a.begin());
}

template <class T> std::vector<T*> OfClass(const KxdbMODEL& m)
{
    std::vector<T*> out;
    for (KxdbTOPent* e : m.Table().Items())
        if (auto* t = dynamic_cast<T*>(e))
            out.push_back(t);
    return out;
}

KxdbTOPent* Named(const KxdbMODEL& m, const std::u16string& name)
{
    for (KxdbTOPent* e : m.Table().Items())
        if (e && e->FullName() == name)
            return e;
    return nullptr;
}

TEST(KxannotQrn, EveryClassComesBackByteForByte)
{
    kxtest::AnnotModel a;
    const std::string first = Write(a.model);
    KxdbMODEL back;
    int32_t decimals = -1;
    ASSERT_TRUE(Read(back, first, &decimals));
    EXPECT_EQ(FirstDifference(Write(back), first), -1);

    EXPECT_EQ(OfClass<KxdbLABELandSYMBOL>(back).size(), 2u); // the note and the markup
    EXPECT_EQ(OfClass<KxdbDIMENSION>(back).size(), 6u);
    EXPECT_EQ(decimals, 3);

    auto* note = dynamic_cast<KxdbLABELandSYMBOL*>(Named(back, u"Note"));
    ASSERT_NE(note, nullptr);
    ASSERT_EQ(note->texts.Count(), 2);
    EXPECT_EQ(std::u16string(note->texts[1].text.Data()), u"SECOND");
    EXPECT_EQ(note->curves.Count(), 1);
    EXPECT_DOUBLE_EQ(note->placement.m[13], 2.0);

    auto* mark = dynamic_cast<KxdbMARKUP*>(Named(back, u"Mark"));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->mode, KxdbMARKUP::LowerRight);
    EXPECT_EQ(mark->screenX, 40);

    auto* lin = dynamic_cast<KxdbLINEARdimension*>(Named(back, u"Lin"));
    ASSERT_NE(lin, nullptr);
    ASSERT_NE(lin->GenInfo(), nullptr);
    EXPECT_EQ(lin->GenInfo()->KindCode(), KxdimGENinfo::CrvSrfParallel);
    // Stored P1, P2, D1, D2 although it was made from P1, D1, P2, D2.
    EXPECT_DOUBLE_EQ(lin->GenInfo()->vectors[3], 12.5);
    EXPECT_DOUBLE_EQ(lin->GenInfo()->vectors[6], 1.0);
    EXPECT_NE(lin->DimGroup(), nullptr);
    ASSERT_NE(lin->MeasuredEnt(), nullptr);
    EXPECT_EQ(lin->MeasuredEnt()->FullName(), u"Pt");

    auto* ord = dynamic_cast<KxdbORDINATEdimension*>(Named(back, u"Ord"));
    ASSERT_NE(ord, nullptr);
    EXPECT_EQ(ord->parts, 3);
    EXPECT_EQ(ord->further.Count(), 1);
    auto* og = dynamic_cast<KxordGENinfo*>(ord->GenInfo());
    ASSERT_NE(og, nullptr);
    EXPECT_EQ(og->points.Count(), 8);
    EXPECT_EQ(og->values.Count(), 2);

    ASSERT_EQ(back.DrawingCount(), 1);
    auto* sheet = dynamic_cast<KxdbDRAWING*>(back.GetDrawings()[0].get());
    ASSERT_NE(sheet, nullptr);
    double angle = 0;
    const double* pos = nullptr;
    ASSERT_NE(sheet->GetView(0, &pos, &angle), nullptr);
    EXPECT_EQ(sheet->GetView(0), back.GetViews()[0].get());
    EXPECT_DOUBLE_EQ(pos[0], 100.0);
    EXPECT_DOUBLE_EQ(angle, 0.5);
    EXPECT_EQ(sheet->ElementCount(), 1);
    // A sheet entity is no longer in the model's table.
    EXPECT_EQ(Named(back, u"SheetNote"), nullptr);
}

std::string I32(int32_t v)
{
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

// A generation record of a kind this program does not know.
struct UnknownGen : KxdimGENinfo {
    UnknownGen() : KxdimGENinfo(42) {}
};

TEST(KxannotQrn, UnknownGenerationKindRefusesTheFile)
{
    Messages msgs;
    KxdbMODEL m;
    auto* d = new KxdbRADIUSdimension(&m, nullptr, u"R");
    d->AddText(kxtest::Text(u"R 1.00", 0, 0));
    d->SetGenInfo(std::make_unique<UnknownGen>());
    const std::string bytes = Write(m);
    KxdbMODEL back;
    EXPECT_FALSE(Read(back, bytes));
    EXPECT_TRUE(back.EmptyP());
}

std::string F64s(std::initializer_list<double> values)
{
    std::string out;
    for (double v : values)
        out.append(reinterpret_cast<const char*>(&v), 8);
    return out;
}

// Replaces the int32 `back` bytes before the first occurrence of `data` (an array header's count
// lies 9 bytes before its first element).
bool PatchBefore(std::string& bytes, const std::string& data, size_t back, int32_t value)
{
    const size_t at = bytes.find(data);
    if (at == std::string::npos || at < back)
        return false;
    bytes.replace(at - back, 4, I32(value));
    return true;
}

TEST(KxannotQrn, HostileRecordsAreRefused)
{
    kxtest::AnnotModel a;
    const std::string good = Write(a.model);
    const std::string sheetPositions = F64s({100, 50, 0});
    const std::string noteLeader = F64s({0, 0, 0, 10, 5, 0});
    struct Row {
        const char* what;
        const std::string* data;
        size_t back;
        int32_t value;
    };
    const Row rows[] = {
        {"sheet positions that disagree with its views", &sheetPositions, 9, 2},
        {"a huge count of sheet positions", &sheetPositions, 9, 0x7ffffff0},
        {"a huge capacity of sheet positions", &sheetPositions, 13, 0x7ffffff0},
        {"a huge count of leader points", &noteLeader, 9, 0x7ffffff0},
        {"a negative count of leader points", &noteLeader, 9, -1},
    };
    for (const Row& row : rows) {
        std::string bad = good;
        ASSERT_TRUE(PatchBefore(bad, *row.data, row.back, row.value)) << row.what;
        Messages msgs;
        KxdbMODEL back;
        // A capacity beyond the count is only cut down; everything else refuses the file.
        if (row.back == 13)
            EXPECT_TRUE(Read(back, bad)) << row.what;
        else
            EXPECT_FALSE(Read(back, bad)) << row.what;
    }
}

TEST(KxannotQrn, OrdinateRecordWhoseArraysDisagreeIsRefused)
{
    KxdbMODEL m;
    KxtestQRN t(m);
    const double pl[3][3] = {};
    const double pts[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    KxordGENinfo g(pts, 2, 4, 'y', pl);
    g.values.Append(7.0); // three values for two points
    g.Write(t.wc);
    auto r = t.Read();
    bool refused = false;
    EXPECT_EQ(KxReadDimGenInfo(r->ctx, refused), nullptr);
    EXPECT_TRUE(r->r.FailedP());

    // Version 119 has no value array: one zero a point.
    KxtestQRN old(m);
    KxordGENinfo g3(pts, 2, 4, 'y', pl);
    KxdimGENinfo& base = g3;
    base.KxdimGENinfo::Write(old.wc);
    old.w.WriteU8('y');
    KxWriteDoubleArray(old.w, g3.points);
    auto r2 = old.Read(119);
    auto info = KxReadDimGenInfo(r2->ctx, refused);
    ASSERT_NE(info, nullptr);
    auto* ord = dynamic_cast<KxordGENinfo*>(info.get());
    ASSERT_NE(ord, nullptr);
    ASSERT_EQ(ord->values.Count(), 2);
    EXPECT_EQ(ord->values[0], 0.0);
    EXPECT_EQ(r2->r.Remaining(), 0u);
}

TEST(KxannotQrn, ViewIndexPastTheListGivesNoView)
{
    kxtest::AnnotModel a;
    std::string bytes = Write(a.model);
    // The sheet's one view index lies before the position array's header.
    ASSERT_TRUE(PatchBefore(bytes, F64s({100, 50, 0}), 13 + 4, 5));
    Messages msgs;
    KxdbMODEL back;
    ASSERT_TRUE(Read(back, bytes));
    auto* sheet = dynamic_cast<KxdbDRAWING*>(back.GetDrawings()[0].get());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->ViewCount(), 1);
    EXPECT_EQ(sheet->GetView(0), nullptr);
    EXPECT_NE(msgs.text.str().find("past the model's stored views"), std::string::npos) << msgs.text.str();
}

// ---- record forms by version

// The line font and weight of straight and arc leader records: stored from version 120 on; an
// older record ends before them and reads as solid with weight 2.
struct LINESTYLEcase {
    int32_t version;
    int32_t font, weight;
};

class KxannotQrnLineStyle : public testing::TestWithParam<LINESTYLEcase>
{
};

template <class REC> void ExpectLineStyleBack(REC r, const LINESTYLEcase& c)
{
    KxdbMODEL m;
    KxtestQRN t(m);
    r.lineFont = c.font;
    r.lineWeight = c.weight;
    r.Write(t.w);
    auto rd = t.Read(c.version);
    REC back;
    ASSERT_TRUE(back.Read(rd->r, c.version));
    const bool stored = c.version >= 120;
    EXPECT_EQ(back.lineFont, stored ? c.font : 1);
    EXPECT_EQ(back.lineWeight, stored ? c.weight : 2);
    EXPECT_EQ(back.PointCount(), r.PointCount());
    // An older record is 8 bytes shorter: the next record starts where the font would be.
    EXPECT_EQ(rd->r.Remaining(), stored ? 0u : 8u);
}

TEST_P(KxannotQrnLineStyle, LeaderRecord)
{
    ExpectLineStyleBack(kxtest::Leader(0, 0, 1, 0, 2), GetParam());
}

TEST_P(KxannotQrnLineStyle, ArcLeaderRecord)
{
    KxdimREC r;
    r.AppendPt(10, 0, 0);
    r.AppendPt(0, 10, 0);
    r.flags[0] = 1;
    ExpectLineStyleBack(r, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Versions, KxannotQrnLineStyle,
                         testing::Values(LINESTYLEcase{KxQrnVersion, 0, 0}, LINESTYLEcase{KxQrnVersion, 3, 7},
                                         LINESTYLEcase{KxQrnVersion, 5, 12}, LINESTYLEcase{120, 2, 4},
                                         LINESTYLEcase{119, 4, 9}, LINESTYLEcase{90, 3, 1}));

// A model whose leaders carry fonts and weights keeps them through a whole file.
TEST(KxannotQrn, LeaderFontsAndWeightsComeBackInAFile)
{
    kxtest::AnnotModel a;
    auto* note = dynamic_cast<KxdbLABELandSYMBOL*>(Named(a.model, u"Note"));
    ASSERT_NE(note, nullptr);
    ASSERT_GE(note->leaders.Count(), 1);
    note->leaders[0].lineFont = 4;
    note->leaders[0].lineWeight = 11;
    KxdbMODEL back;
    ASSERT_TRUE(Read(back, Write(a.model)));
    auto* note2 = dynamic_cast<KxdbLABELandSYMBOL*>(Named(back, u"Note"));
    ASSERT_NE(note2, nullptr);
    ASSERT_GE(note2->leaders.Count(), 1);
    EXPECT_EQ(note2->leaders[0].lineFont, 4);
    EXPECT_EQ(note2->leaders[0].lineWeight, 11);
}

TEST(KxannotQrn, OnlyTheThirdArrowIsStored)
{
    KxdbMODEL m;
    KxtestQRN t(m);
    KxleaderREC r;
    r.AppendPt(0, 0, 0);
    r.AppendPt(1, 0, 0);
    r.flags[2] = 1;
    r.arrows[2].form = 9;
    r.Write(t.w);
    EXPECT_EQ(t.buf.size(), 3u + 20u + 13u + 6 * 8u + 128u + 8u);
    int32_t form = 0;
    std::memcpy(&form, t.buf.data() + 3, 4);
    EXPECT_EQ(form, 9);
}

// The dimension's presence words by version: an 8-byte marker from 90 to 149, bytes from 150.
TEST(KxannotQrn, GenerationMarkerOfVersion149)
{
    for (int64_t marker : {int64_t(0), int64_t(1)}) {
        KxdbMODEL m;
        KxtestQRN t(m);
        KxdbRADIUSdimension d(nullptr);
        // The base record of a version-149 file: type code, no attributes, layer position -1,
        // blank and drawing flags, table index, no model, placement.
        t.w.WriteI32(KxdbTypeDimension);
        t.w.WriteI32(0);
        t.w.WriteI32(-1);
        t.w.WriteU8(0);
        t.w.WriteU8(1);
        t.w.WriteI32(-1);
        t.w.WriteU8(0);
        d.placement.WriteBinary(t.w);
        t.w.WriteI32(KxdbDIMENSION::Radius);
        KxWriteTextArray(t.w, d.texts);
        t.w.WriteI64(marker);
        if (marker) {
            const double pl[3][3] = {}, p[3] = {1, 2, 3};
            KxradGENinfo g(1, p, p, p, pl);
            g.Write(t.wc);
        }
        t.w.WriteI64(0); // no group
        t.w.WriteI64(0); // no measured entity
        d.leaders[0].Write(t.w);
        for (int k = 0; k < 3; ++k)
            t.w.WriteF64(0.0);
        t.w.WriteU8(0);
        auto r = t.Read(149);
        KxdbRADIUSdimension back(nullptr);
        ASSERT_TRUE(back.ReadQrn(r->ctx)) << marker;
        EXPECT_EQ(back.GenInfo() != nullptr, marker != 0);
        EXPECT_EQ(r->r.Remaining(), 0u);
    }
}

// A radius dimension written by hand as files of each version wrote it: no generation word
// before 90, an 8-byte word from 90 to 149 and a byte from 150; no group and entity words before
// 110; leaders without their trailing values before 120.
TEST(KxannotQrn, RadiusRecordsOfVersions89To150)
{
    struct Case {
        int32_t version;
        bool gen;
    } cases[] = {{89, false},  {90, false}, {90, true},   {119, true},
                 {120, false}, {149, true}, {150, false}, {150, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        KxdbMODEL m;
        KxtestQRN t(m);
        KxdbRADIUSdimension d(nullptr);
        if (c.version > 120) // the texts of older files are byte strings
            d.AddText(kxtest::Text(u"R 4.00", 1, 2));
        t.w.WriteI32(KxdbTypeDimension);
        t.w.WriteI32(0);  // attributes
        t.w.WriteI32(-1); // layer
        t.w.WriteU8(0);
        t.w.WriteU8(1);
        t.w.WriteI32(-1);
        t.w.WriteU8(0);
        d.placement.WriteBinary(t.w);
        t.w.WriteI32(KxdbDIMENSION::Radius);
        KxWriteTextArray(t.w, d.texts);
        auto presence = [&](bool present) {
            if (c.version >= 150)
                t.w.WriteU8(present ? 1 : 0);
            else
                t.w.WriteI64(present ? 1 : 0);
        };
        if (c.version >= 90) {
            presence(c.gen);
            if (c.gen) {
                const double pl[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, p[3] = {1, 2, 3},
                             dir[3] = {0, 0, 1};
                KxradGENinfo g(1, p, dir, p, pl);
                g.Write(t.wc);
            }
        }
        if (c.version >= 110) {
            presence(false); // no group
            presence(false); // no measured entity
        }
        KxleaderREC l = kxtest::Leader(0, 0, 4, 0, 1);
        if (c.version >= 120)
            l.Write(t.w);
        else {
            for (int k = 0; k < 3; ++k)
                t.w.WriteU8(0);
            KxWriteDoubleArray(t.w, l.points);
            l.placement.WriteBinary(t.w);
        }
        for (double x : {5.0, 6.0, 7.0})
            t.w.WriteF64(x);
        t.w.WriteU8(0); // no second leader
        auto r = t.Read(c.version);
        KxdbRADIUSdimension back(nullptr);
        ASSERT_TRUE(back.ReadQrn(r->ctx));
        EXPECT_EQ(r->r.Remaining(), 0u);
        EXPECT_EQ(back.GenInfo() != nullptr, c.gen);
        ASSERT_EQ(back.texts.Count(), c.version > 120 ? 1 : 0);
        if (c.version > 120)
            EXPECT_EQ(std::u16string(back.texts[0].text.Data()), u"R 4.00");
        EXPECT_EQ(back.leaders[0].PointCount(), 2);
        EXPECT_EQ(back.centre[2], 7.0);
        EXPECT_EQ(back.secondLeader, 0);
    }
}

TEST(KxannotQrn, FilesBefore90HaveNoGenerationRecord)
{
    KxdbMODEL m;
    KxtestQRN t(m);
    bool refused = true;
    EXPECT_EQ(KxReadDimGenInfo(*&t.Read(89)->ctx, refused), nullptr);
    EXPECT_FALSE(refused);
}

} // namespace

namespace
{

// An ordinate dimension record of an older file: no group and entity words and no further witness
// lines before version 110; leaders without their trailing values before 120.
TEST(KxannotQrn, OrdinateRecordsOfVersions109And110)
{
    for (int32_t version : {109, 110}) {
        KxdbMODEL m;
        KxtestQRN t(m);
        KxdbORDINATEdimension d(nullptr);
        t.w.WriteI32(KxdbTypeDimension);
        t.w.WriteI32(0);  // attributes
        t.w.WriteI32(-1); // layer
        t.w.WriteU8(0);
        t.w.WriteU8(1);
        t.w.WriteI32(-1);
        t.w.WriteU8(0);
        d.placement.WriteBinary(t.w);
        t.w.WriteI32(KxdbDIMENSION::Ordinate);
        KxWriteTextArray(t.w, d.texts);
        t.w.WriteI64(0); // no generation record
        if (version >= 110) {
            t.w.WriteI64(0); // no group
            t.w.WriteI64(0); // no measured entity
        }
        t.w.WriteI32(3);
        KxwitnessREC w;
        w.AppendPt(1, 2, 3);
        w.Write(t.w);
        // A leader of a version-119 file: no trailing values.
        KxleaderREC l;
        l.AppendPt(0, 0, 0);
        l.AppendPt(1, 1, 0);
        for (int k = 0; k < 3; ++k)
            t.w.WriteU8(0);
        KxWriteDoubleArray(t.w, l.points);
        l.placement.WriteBinary(t.w);
        if (version >= 110) {
            KxbasicARRAY<KxwitnessREC> further(10);
            further.Append(w);
            KxWriteRecArray(t.w, further, [&](const KxwitnessREC& r) { r.Write(t.w); });
        }
        auto r = t.Read(version);
        KxdbORDINATEdimension back(nullptr);
        ASSERT_TRUE(back.ReadQrn(r->ctx)) << version;
        EXPECT_EQ(r->r.Remaining(), 0u) << version;
        EXPECT_EQ(back.parts, 3);
        EXPECT_EQ(back.leader.PointCount(), 2);
        EXPECT_EQ(back.leader.lineWeight, 2);
        EXPECT_EQ(back.further.Count(), version >= 110 ? 1 : 0);
    }
}

} // namespace
