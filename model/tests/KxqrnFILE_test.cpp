#include "model/KxqrnFILE.h"

#include "foundation/KxbinSTREAM.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxnameTABLE.h"
#include "foundation/KxviewMATRIX.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbGROUP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbLCS.h"
#include "model/KxdbTYPES.h"
#include "model/KxdimGROUP.h"
#include "model/Kxcolor.h"
#include "model/Kxlayer.h"
#include "model/KxqrnRECORD.h"
#include "model/tests/KxtestBREP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <fstream>
#include <cstdlib>

namespace
{

using kxtest::Cube;

// Messages of the reader are kept for the assertions.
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
    EXPECT_TRUE(KxQrnWriteFile(h, os, u"t.qrn", 2));
    return os.str();
}

// Offset of the first byte where two files differ, -1 when they are equal.
long FirstDifference(const std::string& a, const std::string& b)
{
    const auto r = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return r.first == a.end() && r.second == b.end() ? -1 : long(r.first - a.begin());
}

bool Read(KxdbMODEL& m, const std::string& bytes, KxModelHolder* out = nullptr)
{
    KxModelHolder h = KxGetModelHolder();
    h.model = &m;
    std::istringstream is(bytes, std::ios::binary);
    const bool ok = KxQrnReadFile(h, is, u"t.qrn");
    if (out)
        *out = h;
    return ok;
}

// A model with one of every class the file holds: a body, free curve, surface and point, a
// composite curve, an assembly, a layer, a coordinate system (active), a group, a dimension
// group, a stored view and a user view, a colour.
struct Everything : Cube {
    KxdbTOPbsplCRV* curve = nullptr;
    KxdbLCS* lcs = nullptr;

    Everything()
    {
        KxnameTABLE* t = model.NameTable();
        const double a[3] = {0, 0, 0}, b[3] = {2, 1, 0}, c[3] = {3, 3, 1};
        curve = new KxdbTOPbsplCRV(kxtest::Line(a, b).get(), &model, u"Rail");
        new KxdbTOPbsplSRF(kxtest::Plane(2.0).get(), &model);
        auto* pt = new KxdbTOPpt(1, 2, 3, &model);
        pt->SetColor(KxGetColorTable().FindOrAdd(0.3, 0.6, 0.9, 0.0, 1.0));
        auto* cc = new KxdbCOMPOSITE(&model);
        cc->AppendMember(KxrPTR<KxdbBSPLcrv>(new KxdbBSPLcrv(kxtest::Line(a, b).get(), t)).get());
        cc->AppendMember(KxrPTR<KxdbBSPLcrv>(new KxdbBSPLcrv(kxtest::Line(b, c).get(), t)).get());
        auto* part = new KxdbTOPpt(5, 5, 5, &model, u"Part");
        auto g = KxMakeRef<KxdbINSTgroup>(t, nullptr);
        g->AddEnt(part);
        model.ReleaseEnt(part);
        auto* inst = new KxdbINSTANCE(g.get(), &model, u"Asm");
        inst->SetXform(std::make_unique<KxviewMATRIX>(1.0, 2.0, 3.0));
        new KxdbINSTANCE(g.get(), &model, nullptr);
        model.GetLayer(u"Layer 7")->AddMember(curve);
        model.GetLayer(u"Layer 7")->AddMember(faces[1].get());
        model.GetLayer(u"Empty");
        const KxframeREC f = {{1, 1, 1}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
        lcs = new KxdbLCS(f, t, u"Work");
        model.AddLcs(lcs);
        KxSetActiveLcs(lcs);
        KxrPTR<KxdbGROUP> grp(new KxdbGROUP(t, u"Sel", 2));
        grp->AddMember(curve);
        grp->AddMember(faces[0].get());
        model.AddGroup(grp.get());
        auto* dimCurve = new KxdbTOPbsplCRV(kxtest::Line(b, c).get(), &model);
        model.NewDimGroup(3)->AddMember(dimCurve);
        Kxview* v = model.NewView(u"Front", nullptr, 4);
        v->AddEnt(curve);
        const KxviewMATRIX m(0.5, 0.0, 1.5);
        model.NewUserView(u"Mine", &m, 12.5, 40.0);
    }
};

TEST(KxqrnFILE, EveryClassRoundTripsAndTheSecondGenerationIsStable)
{
    Messages msgs;
    Everything src;
    const std::string gen1 = Write(src.model);
    KxdbMODEL m2;
    ASSERT_TRUE(Read(m2, gen1)) << msgs.text.str();
    const std::string gen2 = Write(m2);
    KxdbMODEL m3;
    ASSERT_TRUE(Read(m3, gen2)) << msgs.text.str();
    const std::string gen3 = Write(m3);
    EXPECT_EQ(FirstDifference(gen1, gen2), -1);
    EXPECT_EQ(FirstDifference(gen2, gen3), -1);
    // QUORLIN_QRN_SEEDS=<folder> keeps the file as a seed of the archive's fuzz target.
    if (const char* seeds = std::getenv("QUORLIN_QRN_SEEDS"))
        std::ofstream(std::string(seeds) + "/everything.qrn", std::ios::binary) << gen2;

    // What came back.
    int32_t counters[16] = {};
    int32_t solids = 0, open = 0, single = 0;
    m3.Statistics(counters, solids, open, single, false);
    EXPECT_EQ(counters[KxdbTypeBody], 1);
    EXPECT_EQ(counters[KxdbTypeCurve], 2);
    EXPECT_EQ(counters[KxdbTypeSurface], 1);
    EXPECT_EQ(counters[KxdbTypePoint], 1);
    EXPECT_EQ(counters[KxdbTypeComposite], 1);
    EXPECT_EQ(counters[KxdbTypeInstance], 2);
    ASSERT_EQ(m3.LayerCount(), 2);
    EXPECT_EQ(m3.LayerAt(0)->Name(), u"Layer 7");
    ASSERT_EQ(m3.LayerAt(0)->Members().size(), 1u);
    auto* rail = static_cast<KxdbTOPent*>(KxFindNamedEntity(u"Rail", m3.NameTable()));
    ASSERT_NE(rail, nullptr);
    EXPECT_EQ(m3.LayerAt(0)->Members().front(), rail);
    ASSERT_EQ(m3.LayerAt(0)->FaceMembers().size(), 1u);
    EXPECT_EQ(m3.LayerAt(0)->FaceMembers().front()->Layers().size(), 1u);
    EXPECT_EQ(m3.GetLayer(u"Empty"), m3.LayerAt(1));
    ASSERT_EQ(m3.GetLcsList().size(), 1u);
    EXPECT_EQ(KxActiveLcs(), m3.GetLcsList()[0].get());
    EXPECT_EQ(static_cast<KxdbLCS*>(m3.GetLcsList()[0].get())->Frame().origin[0], 1.0);
    ASSERT_EQ(m3.GroupCount(), 1);
    const auto* grp = static_cast<const KxdbGROUP*>(m3.GetGroups()[0].get());
    ASSERT_EQ(grp->Members().Count(), 2);
    EXPECT_EQ(grp->Members()[0], rail);
    EXPECT_EQ(grp->Members()[1]->TypeCode(), KxdbTypeFace);
    ASSERT_EQ(m3.GetDimGroups().size(), 1u);
    EXPECT_EQ(m3.GetDimGroups()[0]->Members().Count(), 1);
    ASSERT_EQ(m3.ViewCount(), 1);
    EXPECT_EQ(m3.GetViews()[0]->GetName(), u"Front");
    EXPECT_EQ(m3.GetViews()[0]->Members()[0], rail);
    ASSERT_EQ(m3.UserViewCount(), 1);
    EXPECT_EQ(m3.FindView(u"Mine"), m3.GetUserViews()[0].get());
    EXPECT_EQ(m3.GetUserViews()[0]->HalfHeight(), 12.5);
    EXPECT_EQ(m3.GetUserViews()[0]->Matrix().m[14], 1.5);
}

TEST(KxqrnFILE, HeaderIsTheTagThenQualitiesTolerancesAndDecimals)
{
    KxdbMODEL m;
    const std::string bytes = Write(m);
    ASSERT_GE(bytes.size(), 1u + 13 + 12 + 16 + 4);
    EXPECT_EQ(bytes[0], 13);
    EXPECT_EQ(bytes.substr(1, 13), "Quorlin_v18.0");
    int32_t decimals = 0;
    std::memcpy(&decimals, bytes.data() + 1 + 13 + 12 + 16, 4);
    EXPECT_EQ(decimals, 2);
}

TEST(KxqrnFILE, TagVersions)
{
    struct Case {
        const char* tag;
        int32_t version;
    } cases[] = {{"Quorlin_v18.0", 180}, {"Quorlin_v9.1", 91}, {"Quorlin_v18.1", 181}, {"Quorlin_v11.0", 110},
                 {"Other_v18.0", -1},    {"Quorlin_18.0", -1}, {"Quorlin_vx", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(KxQrnTagVersion(c.tag), c.version) << c.tag;
}

// A file of the given tag, the rest of an empty current file.
std::string Retagged(const std::string& tag)
{
    KxdbMODEL m;
    std::string bytes = Write(m);
    return std::string(1, char(tag.size())) + tag + bytes.substr(14);
}

TEST(KxqrnFILE, NewerVersionIsRefusedWithItsMessage)
{
    Messages msgs;
    KxdbMODEL m;
    EXPECT_FALSE(Read(m, Retagged("Quorlin_v18.1")));
    EXPECT_NE(msgs.text.str().find("t.qrnは、新しいバージョン（バージョン18.1）です。"), std::string::npos)
        << msgs.text.str();
}

// A current file with bytes put over it at an offset.
std::string Patched(std::string bytes, size_t at, const void* value, size_t n)
{
    std::memcpy(bytes.data() + at, value, n);
    return bytes;
}

TEST(KxqrnFILE, HostileHeadersAreRefusedSayingWhatIsWrong)
{
    KxdbMODEL empty;
    const std::string good = Write(empty); // tag 0-13, qualities 14-25, tolerances 26-41, decimals 42-45
    const int32_t manyDecimals = 99;
    const double nan = std::nan("");
    const float zero = 0.0f;
    const struct Case {
        const char* name;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"empty file", std::string(), "The file is empty"},
        {"tag length 0", std::string("\x00", 1), "tag length 0 is outside 1 to 19"},
        {"tag length 20", std::string(1, char(20)) + std::string(40, 'Q'),
         "tag length 20 is outside 1 to 19"},
        {"cut in the tag", good.substr(0, 8), "cut short in its tag: 13 bytes announced, 7 present"},
        {"foreign product", Retagged("Other_v18.0"), "\"Other_v18.0\" does not begin with \"Quorlin\""},
        {"binary tag", Retagged(std::string("\x01\xff\x02", 3)), "\"???\" does not begin with"},
        {"no version", Retagged("QuorlinFile"), "\"QuorlinFile\" holds no version number"},
        {"version not a number", Retagged("Quorlin_vx"), "\"Quorlin_vx\" holds no version number"},
        {"cut at the first quality", good.substr(0, 14),
         "cut short at the surface display quality (byte 14)"},
        {"cut in the third quality", good.substr(0, 20), "cut short at the third display quality (byte 18)"},
        {"cut at the accuracy", good.substr(0, 30), "cut short at the computation accuracy (byte 26)"},
        {"cut at the angle", good.substr(0, 34), "cut short at the angle tolerance (byte 34)"},
        {"cut at the decimals", good.substr(0, 44),
         "cut short at the number of dimension decimals (byte 42)"},
        {"cut after the header", good.substr(0, 46), "cut short near byte 46"},
        {"curve quality 0", Patched(good, 22, &zero, 4),
         "the curve display quality 0, which is out of range"},
        {"accuracy not a number", Patched(good, 26, &nan, 8), "the computation accuracy not a number"},
        {"99 decimals", Patched(good, 42, &manyDecimals, 4),
         "the number of dimension decimals 99, which is out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Messages msgs;
        KxdbMODEL m;
        EXPECT_FALSE(Read(m, c.bytes));
        EXPECT_TRUE(m.EmptyP());
        const std::string text = msgs.text.str();
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_NE(text.find("t.qrn"), std::string::npos) << text;
    }
}

TEST(KxqrnFILE, BytesAfterTheModelSectionArePassedOverWithAWarning)
{
    Everything src;
    const std::string good = Write(src.model);
    Messages msgs;
    KxdbMODEL m;
    ASSERT_TRUE(Read(m, good + "tail")) << msgs.text.str();
    EXPECT_NE(
        msgs.text.str().find("4 bytes after the model section, from byte " + std::to_string(good.size())),
        std::string::npos)
        << msgs.text.str();
    // The model is the one written.
    EXPECT_EQ(FirstDifference(Write(m), good), -1);
    Messages quiet;
    KxdbMODEL again;
    ASSERT_TRUE(Read(again, good));
    EXPECT_EQ(quiet.text.str().find("after the model section"), std::string::npos);
}

TEST(KxqrnFILE, UnnamedEntitiesAreNamedSoThatEveryReferenceIsWritten)
{
    // A group whose member is an unnamed instance of an unnamed group of an unnamed point: the
    // writer finds one more at each pass. None may be written as null: the first generation
    // already holds them all, and the second is the same bytes.
    Messages msgs;
    KxdbMODEL src;
    KxrPTR<KxdbTOPpt> pt(new KxdbTOPpt(7, 8, 9, nullptr));
    auto inner = KxMakeRef<KxdbINSTgroup>(nullptr, nullptr);
    inner->AddEnt(pt.get());
    KxrPTR<KxdbINSTANCE> sub(new KxdbINSTANCE(inner.get(), nullptr, nullptr));
    auto outer = KxMakeRef<KxdbINSTgroup>(src.NameTable(), nullptr);
    outer->AddEnt(sub.get());
    new KxdbINSTANCE(outer.get(), &src, u"Top");
    ASSERT_EQ(pt->NameRef(), nullptr);
    const std::string gen1 = Write(src);
    EXPECT_NE(pt->NameRef(), nullptr);
    EXPECT_NE(sub->NameRef(), nullptr);
    KxdbMODEL m2;
    ASSERT_TRUE(Read(m2, gen1)) << msgs.text.str();
    auto* top = static_cast<KxdbINSTANCE*>(KxFindNamedEntity(u"Top", m2.NameTable()));
    ASSERT_NE(top, nullptr);
    std::vector<KxdbTOPent*> parts;
    top->CollectParts(parts);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]->TypeCode(), KxdbTypePoint);
    EXPECT_EQ(FirstDifference(Write(m2), gen1), -1);
    EXPECT_EQ(msgs.text.str().find("has no name"), std::string::npos) << msgs.text.str();
}

TEST(KxqrnFILE, AccuracyValuesAreCheckedBeforeTheyReachTheTolerances)
{
    Messages msgs;
    KxdbMODEL src;
    const std::string good = Write(src);
    const double before = KxGetTolerances().CompAcc();
    const double angleBefore = KxGetTolerances().AngleTolerance;
    struct Case {
        size_t offset;
        double value;
    } cases[] = {
        {26, std::nan("")}, {26, 0.0}, {26, -1e-5}, {26, 2.0}, {34, std::numeric_limits<double>::infinity()},
        {34, 0.0},          {34, 4.0}};
    for (const Case& c : cases) {
        std::string bad = good;
        std::memcpy(bad.data() + c.offset, &c.value, 8);
        KxdbMODEL m;
        EXPECT_FALSE(Read(m, bad)) << c.offset << " " << c.value;
        EXPECT_EQ(KxGetTolerances().CompAcc(), before);
        EXPECT_EQ(KxGetTolerances().AngleTolerance, angleBefore);
    }
    const float nanQuality = std::nanf("");
    std::string bad = good;
    std::memcpy(bad.data() + 14, &nanQuality, 4);
    KxdbMODEL m;
    EXPECT_FALSE(Read(m, bad));
}

TEST(KxqrnFILE, TruncatedFilesAreRefusedWithoutChangingTheModel)
{
    Messages msgs;
    Everything src;
    const std::string bytes = Write(src.model);
    for (size_t n = 0; n < bytes.size(); n += (n < 64 ? 1 : 37)) {
        KxdbMODEL m;
        EXPECT_FALSE(Read(m, bytes.substr(0, n))) << n;
        EXPECT_TRUE(m.EmptyP()) << n;
    }
}

TEST(KxqrnFILE, MutatedFilesNeverCrash)
{
    Messages msgs;
    Everything src;
    const std::string bytes = Write(src.model);
    for (size_t i = 14; i < bytes.size(); i += 7) {
        for (const uint8_t x : {uint8_t(0xff), uint8_t(0x80), uint8_t(0x01)}) {
            std::string bad = bytes;
            bad[i] = char(uint8_t(bad[i]) ^ x);
            KxdbMODEL m;
            if (!Read(m, bad))
                EXPECT_TRUE(m.EmptyP()) << i;
        }
    }
}

TEST(KxqrnFILE, AnAssemblyThatPlacesItselfIsRefused)
{
    Messages msgs;
    std::string bytes;
    {
        KxdbMODEL src;
        auto g = KxMakeRef<KxdbINSTgroup>(src.NameTable(), nullptr);
        auto* inst = new KxdbINSTANCE(g.get(), &src, nullptr);
        KxrPTR<KxdbINSTANCE> inner(new KxdbINSTANCE(g.get(), &src, nullptr));
        src.ReleaseEnt(inner.get());
        g->AddEnt(inner.get());
        bytes = Write(src);
        g->ClearMembers(); // the ring the test made
        (void)inst;
    }
    KxdbMODEL m;
    EXPECT_FALSE(Read(m, bytes));
    EXPECT_TRUE(m.EmptyP());
    EXPECT_NE(msgs.text.str().find("places itself"), std::string::npos) << msgs.text.str();
}

TEST(KxqrnFILE, AClassThisBuildCannotReadRefusesTheWholeFile)
{
    Messages msgs;
    Everything src;
    const std::string bytes = Write(src.model);
    KxQrnSetEntityMaker(KxdbTypeLcs, nullptr);
    KxdbMODEL m;
    EXPECT_FALSE(Read(m, bytes));
    KxQrnSetEntityMaker(KxdbTypeLcs, [] { return KxrPTR<KxdbENTITY>(KxMakeRef<KxdbLCS>()); });
    EXPECT_TRUE(m.EmptyP());
    EXPECT_NE(msgs.text.str().find("type 14 (Lcs)"), std::string::npos) << msgs.text.str();
}

TEST(KxqrnFILE, TheFactoryHandsOverTheEntityItMakes)
{
    struct CASE {
        int32_t code;
        int32_t subtype; // written after a dimension's code
        bool made;
    };
    for (const CASE& c : std::vector<CASE>{
             {KxdbTypePoint, -1, true},
             {KxdbTypeBody, -1, true},
             {KxdbTypeLcs, -1, true},
             {KxdbTypeDimension, 2, true},
             {KxdbTypeDimension, 9, false},
             {0, -1, false},
             {KxdbTypeUnused16, -1, false},
             {KxdbTypeNoType, -1, false},
         }) {
        SCOPED_TRACE(c.code);
        std::vector<std::byte> bytes;
        KxbinWRITER out(bytes);
        out.WriteI32(c.code);
        if (c.subtype >= 0)
            out.WriteI32(c.subtype);
        KxbinREADER in{std::span<const std::byte>(bytes)};
        KxqrnREADctx ctx(in, nullptr, KxQrnVersion);
        int32_t unbuilt = -1;
        const KxrPTR<KxdbENTITY> e = KxQrnCreateEntity(ctx, unbuilt);
        EXPECT_EQ(unbuilt, 0);
        ASSERT_EQ(static_cast<bool>(e), c.made);
        if (e) {
            EXPECT_EQ(e->TypeCode(), c.code);
            EXPECT_EQ(e->RefCount(), 1); // the handle's reference alone
        }
    }
}

TEST(KxqrnFILE, OnlyAnEmptyModelIsFilled)
{
    Messages msgs;
    KxdbMODEL src;
    new KxdbTOPpt(1, 1, 1, &src);
    const std::string bytes = Write(src);
    KxdbMODEL m;
    new KxdbTOPpt(2, 2, 2, &m);
    EXPECT_FALSE(Read(m, bytes));
    EXPECT_EQ(m.TableCount(), 2);
}

// ---- files of older versions and hand-made name-table sections

struct OldFile {
    std::vector<std::byte> buf;
    KxbinWRITER w{buf};
    const char* oldTag = nullptr; // in place of the version 110 (or 100) tag
    int32_t decimals = 2;         // written after version 89 only

    void Text(std::u16string_view s)
    {
        w.WriteI32(int32_t(s.size()));
        if (oldTag && KxQrnTagVersion(oldTag) <= 90) { // narrow names
            for (char16_t c : s)
                w.WriteU8(uint8_t(c));
            return;
        }
        w.WriteU16s(s.data(), s.size());
    }
    void Header(const char* tag)
    {
        const size_t n = std::strlen(tag);
        w.WriteU8(uint8_t(n));
        w.WriteBytes(tag, n);
        const float q[3] = {0.65f, 0.01f, 0.8f};
        w.WriteBytes(q, 12);
        w.WriteF64(8e-5);
        w.WriteF64(0.001);
        if (KxQrnTagVersion(tag) > 89)
            w.WriteI32(decimals);
    }
    void ArrayHeader(int32_t cap, int32_t count, int32_t step)
    {
        w.WriteI32(cap);
        w.WriteI32(count);
        w.WriteI32(step);
        w.WriteU8(0);
    }
    // A model of one point "Point1" (bucket of "Point", stored in bucket b) with an element
    // count of n for that bucket, as a file of version 110 (or 100).
    void Version110(int b, int32_t n = 1, bool v100 = false)
    {
        Header(oldTag ? oldTag : v100 ? "Quorlin_v10.0" : "Quorlin_v11.0");
        w.WriteI32(0); // layers
        if (!v100)
            w.WriteI32(0); // dimension groups
        w.WriteI32(0);     // views
        Text(u"old");
        KxlenUNIT mm;
        mm.Write(w);
        for (int k = 0; k < 128; ++k) {
            if (k != b) {
                w.WriteI32(0);
                continue;
            }
            w.WriteI32(n);
            Text(u"Point");
            w.WriteI32(3);
            w.WriteI32(0);         // no bare-name entity
            ArrayHeader(2, 2, 64); // numbers 0 and 1
            w.WriteI32(0);
            w.WriteI32(3);
        }
        // The point's record: entity record, one layer position, flags, index, model flag, point.
        w.WriteI32(3);
        w.WriteI32(0);
        w.WriteI32(-1);
        w.WriteU8(0);
        w.WriteU8(0);
        w.WriteI32(1);
        w.WriteU8(1);
        for (double x : {4.0, 5.0, 6.0})
            w.WriteF64(x);
        w.WriteI32(0); // state word
        w.WriteI32(0); // groups
        w.WriteI32(0); // drawing sheets
        if (!v100)
            w.WriteI32(0); // coordinate systems
        ArrayHeader(2, 2, 512);
        w.WriteI32(-1);
        w.WriteI32(1);
        w.WriteU8(uint8_t(KxNameHash(u"Point")));
        w.WriteI16(0);
        if (!v100)
            w.WriteU8(0); // no active coordinate system
    }
    std::string Bytes() const { return std::string(reinterpret_cast<const char*>(buf.data()), buf.size()); }
};

TEST(KxqrnFILE, AVersion100FileHasNeitherDimensionGroupsNorCoordinateSystems)
{
    Messages msgs;
    OldFile f;
    f.Version110(KxNameHash(u"Point"), 1, true);
    KxdbMODEL m;
    ASSERT_TRUE(Read(m, f.Bytes())) << msgs.text.str();
    ASSERT_NE(m.EntAt(1), nullptr);
    EXPECT_EQ(m.EntAt(1)->FullName(), u"Point1");
    // Its name table is that of version 100: "Group" is pre-registered, "Lcs" is not.
    KxdbTXTelmt* entry = nullptr;
    m.NameTable()->FindEntry(u"Group", entry);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->PermanentP());
    entry = nullptr;
    m.NameTable()->FindEntry(u"Lcs", entry);
    EXPECT_EQ(entry, nullptr);
}

// The header holds the dimension decimals from version 90 on: a reader of an older file leaves the
// caller's setting as it is; 16 (older files) is taken, and shown as 15 by the texts.
TEST(KxqrnFILE, DecimalsAreReadFromVersion90On)
{
    struct Case {
        const char* tag;
        int32_t written;
        int32_t got;
    } cases[] = {
        {"Quorlin_v8.9", 5, 7}, {"Quorlin_v9.0", 5, 5}, {"Quorlin_v9.0", 0, 0}, {"Quorlin_v10.0", 16, 16}};
    for (const Case& c : cases) {
        Messages msgs;
        OldFile f;
        f.oldTag = c.tag;
        f.decimals = c.written;
        f.Version110(KxNameHash(u"Point"), 1, true);
        KxdbMODEL m;
        KxModelHolder h = KxGetModelHolder();
        h.model = &m;
        std::istringstream is(f.Bytes(), std::ios::binary);
        int32_t decimals = 7; // the setting before the read
        ASSERT_TRUE(KxQrnReadFile(h, is, u"t.qrn", &decimals)) << c.tag << " " << msgs.text.str();
        EXPECT_EQ(decimals, c.got) << c.tag;
        ASSERT_NE(m.EntAt(1), nullptr) << c.tag;
    }
}

TEST(KxqrnFILE, AVersion110FileIsReadThroughAModelOfItsTypeNames)
{
    Messages msgs;
    OldFile f;
    f.Version110(KxNameHash(u"Point"));
    KxdbMODEL m;
    ASSERT_TRUE(Read(m, f.Bytes())) << msgs.text.str();
    if (const char* seeds = std::getenv("QUORLIN_QRN_SEEDS"))
        std::ofstream(std::string(seeds) + "/version110.qrn", std::ios::binary) << f.Bytes();
    auto* p = static_cast<KxdbTOPpt*>(m.EntAt(1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->FullName(), u"Point1");
    EXPECT_EQ(p->Model(), &m);
    EXPECT_EQ(std::u16string(m.Name().Data()), u"old");
    // Written again as a current file, it reads back the same from the second generation on.
    const std::string gen1 = Write(m);
    KxdbMODEL m2;
    ASSERT_TRUE(Read(m2, gen1));
    const std::string gen2 = Write(m2);
    KxdbMODEL m3;
    ASSERT_TRUE(Read(m3, gen2));
    EXPECT_EQ(FirstDifference(Write(m3), gen2), -1);
    EXPECT_EQ(static_cast<KxdbTOPpt*>(m3.EntAt(1))->FullName(), u"Point1");
}

// A base whose numbers below 49999 are all taken goes on past it (a mesh of 43,000 facets made
// into faces names 170,000 edge uses): the file holds those names and reads them back; a count of
// numbers the rest of the file cannot hold is refused.
TEST(KxqrnFILE, NamesNumberedPast49999ReadBack)
{
    Messages msgs;
    KxdbMODEL m;
    auto* last = new KxdbTOPpt(1, 2, 3, &m, u"Point49998");
    auto* past = new KxdbTOPpt(4, 5, 6, &m); // the default base goes on past 49999
    ASSERT_EQ(past->FullName(), u"Point50000");
    (void)last;
    const std::string bytes = Write(m);
    ASSERT_FALSE(bytes.empty()) << msgs.text.str();
    KxdbMODEL back;
    ASSERT_TRUE(Read(back, bytes)) << msgs.text.str();
    for (const char16_t* name : {u"Point49998", u"Point50000"}) {
        auto* p = dynamic_cast<KxdbTOPpt*>(KxFindNamedEntity(name, back.NameTable()));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->FullName(), name);
    }
    // The next default name follows on.
    EXPECT_EQ((new KxdbTOPpt(0, 0, 0, &back))->FullName(), u"Point50001");
}

TEST(KxqrnFILE, NameTableSectionRefusesWrongBucketsAndHugeCounts)
{
    Messages msgs;
    struct Case {
        int bucket;
        int32_t count;
        const char* message;
    } cases[] = {{(KxNameHash(u"Point") + 1) % 128, 1, "where it does not belong"},
                 {KxNameHash(u"Point"), 50000, "does not fit"}};
    for (const Case& c : cases) {
        OldFile f;
        f.Version110(c.bucket, c.count);
        KxdbMODEL m;
        EXPECT_FALSE(Read(m, f.Bytes()));
        EXPECT_TRUE(m.EmptyP());
        EXPECT_NE(msgs.text.str().find(c.message), std::string::npos) << msgs.text.str();
    }
}

} // namespace
