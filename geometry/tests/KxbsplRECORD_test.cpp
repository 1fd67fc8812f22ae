/*
 * Checks that B-spline curves and surfaces survive a trip through their binary record, and that
 * damaged records or bad geometry are refused. Helpers build small nets and turn them into byte
 * vectors; the round trip tests read those bytes at a given format version, write the result again
 * and compare both byte strings, which covers the stored fields together. Damaged records come
 * from overwriting fields at fixed offsets or from cutting the tail. The reader's state is checked
 * beside the returned pointer, because null can also be a valid answer.
 */
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxbsplRECORD.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/KxbinSTREAM.h"
#include "foundation/KxmsgSTREAM.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <vector>

using kxtest::MakeCrv;
using kxtest::MakeSrf;

namespace
{

using Bytes = std::vector<std::byte>;

Bytes CrvBytes(const KxgeomBSPLcrv* c)
{
    Bytes b;
    KxbinWRITER w(b);
    // EXPECT is needed here, since ASSERT returns without a value and does not compile in a
    // function that returns one. After a failed write the caller still gets whatever b holds.
    EXPECT_TRUE(KxWriteBsplCrv(c, w));
    return b;
}

Bytes SrfBytes(const KxgeomBSPLsrf* s)
{
    Bytes b;
    KxbinWRITER w(b);
    EXPECT_TRUE(KxWriteBsplSrf(s, w));
    return b;
}

void PutI32(Bytes& b, size_t at, int32_t v)
{
    // Overwrites in place and does not grow b, so at + 4 must not exceed b.size(). memcpy copes
    // with offsets such as 10 or 22, which are not aligned for the value.
    std::memcpy(b.data() + at, &v, 4);
}
void PutF64(Bytes& b, size_t at, double v)
{
    std::memcpy(b.data() + at, &v, 8);
}

// Collects the message stream while a test runs.
struct Messages {
    std::ostringstream out;
    Messages() { KxGetMsgStream() = KxmsgSTREAM(&out); }
    // The global stream was given a pointer to out, so it must be reset while out still exists. A
    // destructor's body runs before the members are destroyed, which ensures that order.
    ~Messages() { KxResetMsgStream(); }
    std::string Text() const { return out.str(); }
};

// Gives 3 by 3 points of degree 2 in u and 1 in v, with the u index fastest: 27 doubles, or 36
// with weights, which are 1.5 for the middle u index and 1.0 otherwise. The caller owns the
// result.
KxgeomBSPLsrf* Net(bool rational)
{
    std::vector<double> net;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            net.insert(net.end(), {double(i), double(j), 0.1 * i * j});
            if (rational)
                net.push_back(1.0 + 0.5 * (i == 1));
        }
    return MakeSrf(2, 1, {0, 0, 0, 1, 1, 1}, {0, 0, 0.5, 1, 1}, net, !rational);
}

} // namespace

TEST(KxbsplRECORD, AStraightSegmentWrites102Bytes)
{
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(1, {0, 0, 1, 1}, {0, 0, 0, 1, 2, 3}));
    c->form = KxgeomBSPLcrv::FORM_SEGMENT;
    // 22 bytes of header, 4 knots and 2 points of 3 doubles make 22 + 32 + 48 = 102. A null
    // pointer writes just a 4 byte marker.
    EXPECT_EQ(CrvBytes(c.get()).size(), 102u);
    EXPECT_EQ(CrvBytes(nullptr).size(), 4u);
    EXPECT_EQ(SrfBytes(nullptr).size(), 4u);
}

TEST(KxbsplRECORD, CurvesRoundTripByteExactly)
{
    // The first curve is plain 3D and has stride 3 like the rational 2D one after it, so the
    // flags, not the stride, must tell the two apart.
    KxgeomBSPLcrv* curves[] = {
        MakeCrv(2, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0, 1, 2, 0, 2, 0, 1, 3, 3, 3}),
        kxtest::QuarterCircle(true),                                  // rational 2D: stride 3
        MakeCrv(1, {0, 0, 1, 1}, {0.25, 0.5, 0.75, 1.0}, true, true), // 2D: stride 2
        kxtest::QuarterCircle(),                                      // rational 3D: stride 4
    };
    for (KxgeomBSPLcrv* raw : curves) {
        KxrPTR<KxgeomBSPLcrv> c(raw);
        // Gives the span field a known value, so that the check on spanCache below can tell
        // whether it was carried through the record.
        c->SetStoredSpanHint(c->Degree());
        const Bytes first = CrvBytes(c.get());
        KxbinREADER in(first);
        KxrPTR<KxgeomBSPLcrv> back(KxReadBsplCrv(in, 180));
        ASSERT_TRUE(back);
        EXPECT_EQ(in.Remaining(), 0u);
        EXPECT_EQ(back->Stride(), c->Stride());
        EXPECT_EQ(back->Knots().spanCache, c->Degree());
        EXPECT_EQ(CrvBytes(back.get()), first);
    }
}

TEST(KxbsplRECORD, TheNullMarkerDependsOnTheVersion)
{
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(1, {0, 0, 1, 1}, {0, 0, 0, 1, 2, 3}));
    Bytes b = CrvBytes(c.get());
    PutI32(b, 0, 255); // the form of a curve in the oldest files
    {
        KxbinREADER in(b);
        // Read as version 91, 255 means that there is no curve: the reader stops after these 4
        // bytes and reports no failure. Read as version 90, the same bytes are a whole curve of
        // form 255.
        EXPECT_EQ(KxReadBsplCrv(in, 91), nullptr);
        EXPECT_TRUE(in.OkP());
        EXPECT_EQ(in.Remaining(), b.size() - 4);
    }
    KxbinREADER in(b);
    KxrPTR<KxgeomBSPLcrv> old(KxReadBsplCrv(in, 90));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->form, 255);
    // Written again it is a general curve, not the missing-curve marker of today's files.
    const Bytes again = CrvBytes(old.get());
    KxbinREADER ain(again);
    KxrPTR<KxgeomBSPLcrv> back(KxReadBsplCrv(ain, 180));
    ASSERT_TRUE(back);
    // 255 is not among the known forms, so the writer put general in its place. Kept as it was, it
    // would be read as the marker and the curve would be lost.
    EXPECT_EQ(back->form, KxgeomBSPLcrv::FORM_GENERAL);
    EXPECT_EQ(ain.Remaining(), 0u);
    const Bytes none = SrfBytes(nullptr);
    KxbinREADER sin(none);
    EXPECT_EQ(KxReadBsplSrf(sin, 180), nullptr);
    EXPECT_TRUE(sin.OkP());
}

TEST(KxbsplRECORD, SurfacesRoundTripByteExactly)
{
    // Each call makes a new object, because the surface takes it over and each entry is used four
    // times, for plain and rational nets, each with and without offset. Ten entries thus give 40
    // records. The torus has a negative major radius, whose sign must survive.
    std::vector<std::function<KxanalySRF*()>> forms = {
        [] { return nullptr; },
        [] {
            auto* p = new Kxplane();
            p->cornerFlag = true;
            return p;
        },
        [] {
            auto* s = new Kxsphere();
            s->radius = 2;
            s->circDir = 1;
            return s;
        },
        [] {
            auto* t = new Kxtorus();
            t->majorRadius = -3;
            t->minorRadius = 1;
            return t;
        },
        [] {
            auto* c = new KxcirCYLINDER();
            c->radius = 4;
            c->circDir = 0;
            return c;
        },
        [] {
            auto* e = new KxellCYLINDER();
            e->majorRadius = 3;
            e->minorRadius = 2;
            return e;
        },
        [] {
            auto* k = new KxcirCONE();
            k->radius = 1;
            k->halfAngle = 0.3;
            return k;
        },
        [] {
            auto* l = new KxellCONE();
            l->majorHalfAngle = 0.2;
            l->minorHalfAngle = 0.1;
            return l;
        },
        [] { return new KxrevolveSRF(); },
        [] { return new KxextrudeSRF(); },
    };
    for (bool rational : {false, true})
        for (bool offset : {false, true})
            for (auto& make : forms) {
                KxrPTR<KxgeomBSPLsrf> s(Net(rational));
                // Set before the wrap below, so the later check of the stored kind also shows that
                // an offset surface keeps its net's kind beside the KIND_OFFSET that GetKind
                // reports.
                s->kind = KxgeomBSPLsrf::KIND_CYLINDER;
                s->closedU = true;
                s->SetStoredSpanHint(0, 2);
                if (offset)
                    s.reset(new KxbsplOFFSET(*s, -1.25));
                // Attached after the wrap, since the offset surface is the object that gets
                // written. For the null entry the flag is still true: a set flag without a form is
                // a state of its own and must come back that way.
                s->SetAnalySrf(KxrPTR<KxanalySRF>(make()), true);
                const Bytes first = SrfBytes(s.get());
                KxbinREADER in(first);
                KxrPTR<KxgeomBSPLsrf> back(KxReadBsplSrf(in, 180));
                ASSERT_TRUE(back);
                EXPECT_EQ(in.Remaining(), 0u);
                EXPECT_EQ(back->GetKind(), s->GetKind());
                EXPECT_EQ(back->kind, KxgeomBSPLsrf::KIND_CYLINDER);
                EXPECT_TRUE(back->analyDone);
                EXPECT_EQ(bool(back->analy), bool(s->analy));
                EXPECT_EQ(SrfBytes(back.get()), first);
            }
}

TEST(KxbsplRECORD, EveryKindAndFormWrittenIsRead)
{
    // Kinds: our builders' 0-7 and 10, the ruled (8) and quadric (9) forms a STEP file declares,
    // 11 on a plain surface; codes outside the set are written as general. Each as a plain and an
    // offset surface; each record read back is the record written.
    for (int32_t kind = -2; kind <= 13; ++kind)
        for (bool offset : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "kind " << kind << (offset ? " offset" : ""));
            Messages msgs;
            // Odd kinds get a rational net, even ones a plain net. The test is against 0 because
            // -1 % 2 is -1 in C++, not 1.
            KxrPTR<KxgeomBSPLsrf> s(Net(kind % 2 != 0));
            if (offset)
                s.reset(new KxbsplOFFSET(*s, 0.5));
            s->kind = kind;
            const bool known = kind >= 0 && kind <= 11;
            EXPECT_EQ(KxBsplSrfKindKnownP(kind), known);
            const Bytes first = SrfBytes(s.get());
            KxbinREADER in(first);
            KxrPTR<KxgeomBSPLsrf> back(KxReadBsplSrf(in, 180));
            ASSERT_TRUE(back) << msgs.Text();
            EXPECT_EQ(in.Remaining(), 0u);
            // Kinds -2, -1, 12 and 13 come back as 0, and no message is issued for the change. On
            // an offset surface this is only the stored value; GetKind does not depend on it.
            EXPECT_EQ(back->kind, known ? kind : 0);
            EXPECT_EQ(back->GetKind(), offset ? KxgeomBSPLsrf::KIND_OFFSET : (known ? kind : 0));
            EXPECT_EQ(SrfBytes(back.get()), first);
            EXPECT_EQ(msgs.Text(), "");
        }
    for (int32_t form = -3; form <= 7; ++form) {
        SCOPED_TRACE(::testing::Message() << "form " << form);
        Messages msgs;
        KxrPTR<KxgeomBSPLcrv> c(MakeCrv(2, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0, 1, 2, 0, 2, 0, 1, 3, 3, 3}));
        c->form = form;
        // Forms -3, -2, 6 and 7 lie outside this range and come back as 0, again without a
        // message.
        const bool known = form >= -1 && form <= 5;
        EXPECT_EQ(KxBsplCrvFormKnownP(form), known);
        const Bytes first = CrvBytes(c.get());
        KxbinREADER in(first);
        KxrPTR<KxgeomBSPLcrv> back(KxReadBsplCrv(in, 180));
        ASSERT_TRUE(back) << msgs.Text();
        EXPECT_EQ(back->form, known ? form : 0);
        EXPECT_EQ(CrvBytes(back.get()), first);
        EXPECT_EQ(msgs.Text(), "");
    }
}

TEST(KxbsplRECORD, GeometryTheReaderWouldRefuseIsNotWritten)
{
    struct Case {
        const char* name;
        std::function<void(KxgeomBSPLsrf&)> damage;
    } cases[] = {
        {"control value not a number", [](KxgeomBSPLsrf& s) { s.Ctlpt(1, 1)[2] = std::nan(""); }},
        {"decreasing u knots",
         [](KxgeomBSPLsrf& s) {
             // Knot 3 is the first of the closing ones, so 0, 0, 0, 1, 1, 1 becomes 0, 0, 0, -1,
             // 1, 1.
             KxgeomBSPLsrf::KnotEDIT{s, 0}[3] = -1.0;
         }},
        {"weights of both signs", [](KxgeomBSPLsrf& s) { s.Ctlpt(0, 0)[3] = -1.0; }},
    };
    for (const Case& k : cases) {
        Messages msgs;
        // The net must be rational: the last case sets component 3, the weight, to -1.0 beside
        // weights of 1.0 and 1.5, and a plain net of stride 3 has no such component.
        KxrPTR<KxgeomBSPLsrf> s(Net(true));
        k.damage(*s);
        Bytes b;
        KxbinWRITER w(b);
        EXPECT_FALSE(KxWriteBsplSrf(s.get(), w)) << k.name;
        // A refusal must come before the first byte is written. Half a record in the buffer would
        // shift whatever is written after it.
        EXPECT_TRUE(b.empty()) << k.name;
        EXPECT_NE(msgs.Text().find("Bスプライン曲面のレコードが不正です"), std::string::npos) << k.name;
    }
    Messages msgs;
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(1, {0, 0, 1, 1}, {0, 0, 0, 1, 2, 3}));
    c->Ctlpt(1)[0] = std::numeric_limits<double>::infinity();
    Bytes b;
    KxbinWRITER w(b);
    EXPECT_FALSE(KxWriteBsplCrv(c.get(), w));
    EXPECT_TRUE(b.empty());
    EXPECT_NE(msgs.Text().find("Bスプライン曲線のレコードが不正です"), std::string::npos);
}

TEST(KxbsplRECORD, OlderSurfaceRecordsLoad)
{
    // Version 169: kind 11 and no offset byte make an offset surface of stored
    // kind 0; no recognition byte and no analytic record follow.
    KxrPTR<KxgeomBSPLsrf> s(Net(false));
    Bytes b;
    KxbinWRITER w(b);
    // Order in this version: kind, three flag bytes, stride, the u and v headers, both knot
    // vectors, the net and the distance. Version 180 puts the offset byte ahead of the three
    // flags.
    w.WriteI32(11);
    for (uint8_t flag : {1, 0, 0})
        w.WriteU8(flag);
    w.WriteI32(3);
    // Each header is n, degree and span hint. n is the last index, and n + degree + 2 knots belong
    // to it: 2 + 2 + 2 = 6 in u and 2 + 1 + 2 = 5 in v.
    for (int32_t v : {2, 2, 0, 2, 1, 0})
        w.WriteI32(v);
    w.WriteF64s(s->Knots(0).knots, 6);
    w.WriteF64s(s->Knots(1).knots, 5);
    w.WriteF64s(s->Net(), 27);
    w.WriteF64(0.75);
    KxbinREADER in(b);
    KxrPTR<KxgeomBSPLsrf> old(KxReadBsplSrf(in, 169));
    ASSERT_TRUE(old);
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(old->GetKind(), KxgeomBSPLsrf::KIND_OFFSET);
    EXPECT_EQ(old->kind, 0);
    EXPECT_EQ(dynamic_cast<KxbsplOFFSET*>(old.get())->distance, 0.75);
    EXPECT_FALSE(old->analyDone);
    EXPECT_FALSE(old->analy);

    // Version 160 plain surface: kind kept, recognition state 0.
    Bytes p = b;
    PutI32(p, 0, 4);
    // Kind 4 calls for no distance, so the 8 bytes that held 0.75 are cut from the end.
    p.resize(p.size() - 8);
    KxbinREADER pin(p);
    KxrPTR<KxgeomBSPLsrf> plain(KxReadBsplSrf(pin, 160));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetKind(), 4);
    EXPECT_FALSE(plain->analyDone);
}

TEST(KxbsplRECORD, HostileCurveRecordsAreRefused)
{
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(2, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0, 1, 2, 0, 2, 0, 1, 3, 3, 3}));
    // Degree 2 with n = 3 has 7 knots and 4 points: 22 + 56 + 96 = 174 bytes.
    const Bytes good = CrvBytes(c.get());
    // Offsets: form 0, flags 4 and 5, stride 6, n 10, degree 14, span 18, knots 22.
    struct Case {
        const char* name;
        // The cases with a large n show why a count is checked against the bytes left before
        // memory is sized by it: 1 << 20 would ask for over 8 MB of knots from 174 bytes, and
        // 0x7fffffff overflows a 32 bit n + 1.
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"degree above the basis limit", [](Bytes& b) { PutI32(b, 14, 120); }},
        {"degree zero", [](Bytes& b) { PutI32(b, 14, 0); }},
        {"huge n", [](Bytes& b) { PutI32(b, 10, 0x7fffffff); }},
        {"n beyond the data", [](Bytes& b) { PutI32(b, 10, 1 << 20); }},
        {"n below the degree", [](Bytes& b) { PutI32(b, 10, 1); }},
        {"stride disagrees with the flags", [](Bytes& b) { PutI32(b, 6, 4); }},
        {"flag byte 2", [](Bytes& b) { b[4] = std::byte{2}; }},
        {"span hint negative", [](Bytes& b) { PutI32(b, 18, -1); }},
        {"span hint beyond n + 1", [](Bytes& b) { PutI32(b, 18, 5); }},
        {"decreasing knots", [](Bytes& b) { PutF64(b, 22 + 3 * 8, 2.0); }},
        {"knot not finite", [](Bytes& b) { PutF64(b, 22 + 8, std::numeric_limits<double>::quiet_NaN()); }},
    };
    for (const Case& k : cases) {
        Messages msgs;
        Bytes b = good;
        k.damage(b);
        KxbinREADER in(b);
        EXPECT_EQ(KxReadBsplCrv(in, 180), nullptr) << k.name;
        // Null is also the answer for a missing curve, so only the failed state shows that the
        // record was refused.
        EXPECT_TRUE(in.FailedP()) << k.name;
        EXPECT_NE(msgs.Text().find("Bスプライン曲線"), std::string::npos) << k.name;
    }
    {
        // n + 1 is what a search to the end of the range leaves in the hint.
        Bytes b = good;
        // With n = 3, 4 is the largest hint accepted; the case above with 5 is refused.
        PutI32(b, 18, 4);
        KxbinREADER in(b);
        KxrPTR<KxgeomBSPLcrv> back(KxReadBsplCrv(in, 180));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->Knots().spanCache, 4);
        EXPECT_EQ(CrvBytes(back.get()), b);
    }
    // Cuts the record at each length from 0 to one byte short, so the end falls in the header, the
    // knots and the points in turn. No cut may yield a partial curve.
    for (size_t len = 0; len < good.size(); ++len) {
        Messages msgs;
        KxbinREADER in(good.data(), len);
        EXPECT_EQ(KxReadBsplCrv(in, 180), nullptr) << len;
        EXPECT_TRUE(in.FailedP()) << len;
    }
}

TEST(KxbsplRECORD, HostileSurfaceRecordsAreRefused)
{
    KxrPTR<KxgeomBSPLsrf> s(Net(true));
    auto* sphere = new Kxsphere();
    sphere->radius = 1;
    s->SetAnalySrf(KxrPTR<KxanalySRF>(sphere), true);
    // The sphere puts an analytic record behind the net, so the truncation loop at the end of this
    // test cuts through that part too.
    const Bytes good = SrfBytes(s.get());
    // Offsets: kind 0, flags 4..7, stride 8, u header 12, v header 24, u knots 36.
    struct Case {
        const char* name;
        // In the knot case, offset 36 + 48 + 16 = 100 is v knot 2, because the six u knots come
        // first; its 0.5 becomes -1.0 after two zeros.
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"stride disagrees with the flags", [](Bytes& b) { PutI32(b, 8, 3); }},
        {"offset byte 7", [](Bytes& b) { b[4] = std::byte{7}; }},
        {"u degree above the basis limit", [](Bytes& b) { PutI32(b, 16, 100); }},
        {"huge n both ways",
         [](Bytes& b) {
             // Each n fits an int, but the points number (2^24 + 1) squared, about 2^48.
             // Multiplied in 32 bits this would wrap to 2^25 + 1, a far smaller count, so the
             // product takes 64 bits.
             PutI32(b, 12, 1 << 24);
             PutI32(b, 24, 1 << 24);
         }},
        {"v span hint out of range", [](Bytes& b) { PutI32(b, 32, 99); }},
        {"decreasing v knots", [](Bytes& b) { PutF64(b, 36 + 6 * 8 + 2 * 8, -1.0); }},
        {"offset flag without a distance",
         [](Bytes& b) {
             b[4] = std::byte{1};
             b.resize(b.size() - 70);
         }},
    };
    for (const Case& k : cases) {
        Messages msgs;
        Bytes b = good;
        k.damage(b);
        KxbinREADER in(b);
        EXPECT_EQ(KxReadBsplSrf(in, 180), nullptr) << k.name;
        EXPECT_TRUE(in.FailedP()) << k.name;
        EXPECT_NE(msgs.Text().find("Bスプライン曲面"), std::string::npos) << k.name;
    }
    for (size_t len = 0; len < good.size(); ++len) {
        Messages msgs;
        KxbinREADER in(good.data(), len);
        EXPECT_EQ(KxReadBsplSrf(in, 180), nullptr) << len;
        EXPECT_TRUE(in.FailedP()) << len;
    }
}

TEST(KxbsplRECORD, APlainSurfaceOfStoredKind11HasNoDistance)
{
    // Offset byte 0 with stored kind 11: a plain surface; the record holds no
    // distance, and writing it back gives the same bytes.
    KxrPTR<KxgeomBSPLsrf> s(Net(false));
    Bytes b;
    KxbinWRITER w(b);
    w.WriteI32(11);
    // The first of these is the offset byte, and it decides the type of the surface. With 0 here,
    // kind 11 remains a stored number, although it equals KIND_OFFSET.
    for (uint8_t flag : {0, 1, 0, 0})
        w.WriteU8(flag);
    w.WriteI32(3);
    for (int32_t v : {2, 2, 0, 2, 1, 0})
        w.WriteI32(v);
    w.WriteF64s(s->Knots(0).knots, 6);
    w.WriteF64s(s->Knots(1).knots, 5);
    w.WriteF64s(s->Net(), 27);
    // Only 5 bytes follow the net. A reader that went by kind 11 would want 8 for a distance and
    // run out of data, so a successful read shows that it went by the offset byte. The 1 written
    // here comes back as analyDone.
    w.WriteU8(1);
    w.WriteI32(1);
    KxbinREADER in(b);
    KxrPTR<KxgeomBSPLsrf> back(KxReadBsplSrf(in, 180));
    ASSERT_TRUE(back);
    EXPECT_TRUE(in.OkP());
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(dynamic_cast<KxbsplOFFSET*>(back.get()), nullptr);
    EXPECT_EQ(back->kind, KxgeomBSPLsrf::KIND_OFFSET);
    EXPECT_TRUE(back->analyDone);
    EXPECT_EQ(SrfBytes(back.get()), b);
}
