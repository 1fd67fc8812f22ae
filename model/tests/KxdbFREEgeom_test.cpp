/*
 * Exercises curves, surfaces, points, dimension groups and composite curves as members of a model:
 * default names, cached boxes, copying, deletion and their binary records. An entity built with
 * &model enters the model's table, while one built with nullptr stays loose and serves as a blank
 * target for reading. The record tests share one shape: write through io.wc, open the bytes with
 * io.Read, then read into blank objects in the order of writing. References in a record resolve
 * against the same model, so the tests can compare pointers. Some records are put together by hand
 * to get an older layout or contents that the reader has to refuse.
 */
#include "model/KxdbFREEgeom.h"

#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxviewMATRIX.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdimGROUP.h"
#include "model/KxqrnBSPL.h"
#include "model/Kxcolor.h"
#include "model/tests/KxtestQRN.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace
{

// Both ends lie on the x axis, so the tests can check ends, boxes and lengths through x alone:
// Line(1, 4) starts at x = 1, ends at x = 4 and has length 3.
KxrPTR<KxgeomBSPLcrv> Line(double x0, double x1)
{
    const double a[3] = {x0, 0, 0}, b[3] = {x1, 0, 0};
    return KxBsplLineSeg(a, b, 1, 3);
}

// Builds the unit square in z = 0. The knots 0, 0, 1, 1 in both directions go with the four corner
// points (0,0,0), (1,0,0), (0,1,0) and (1,1,0), which fill the 12 numbers of the net.
KxrPTR<KxgeomBSPLsrf> Patch()
{
    KxrPTR<KxgeomBSPLsrf> s(
        new KxgeomBSPLsrf(1, 1, 1, 1, true, {}, false, false, KxgeomBSPLsrf::KIND_PLANAR));
    const double k[4] = {0, 0, 1, 1};
    // The KnotEDIT temporary lives until the end of the full statement, so the copy happens while
    // the edit is still open. Keeping the data pointer for a later statement would outlast it.
    std::memcpy(KxgeomBSPLsrf::KnotEDIT(*s, 0).Values().data(), k, sizeof k);
    std::memcpy(KxgeomBSPLsrf::KnotEDIT(*s, 1).Values().data(), k, sizeof k);
    const double net[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    std::memcpy(s->Net(), net, sizeof net);
    return s;
}

// The top-level part of a record as files of version 150 and below hold it: one layer position.
void WriteOldTopRecord(const KxdbTOPent& e, KxtestQRN& io)
{
    // The qualified call bypasses virtual dispatch. Only the entity part is written here; a plain
    // e.WriteQrn would put out the whole current record.
    e.KxdbENTITY::WriteQrn(io.wc);
    io.w.WriteI32(-1);
    io.w.WriteU8(0);
    io.w.WriteU8(0);
    // The widths and order of these writes are the old layout itself. The record has no field
    // names, so changing one write shifts whatever the caller appends after it.
    io.w.WriteI32(e.TableIndex());
    io.w.WriteU8(1);
}

// Slots of the table can be null, so the size of the list is not the number of entities. Only the
// filled slots are counted.
int32_t CountInTable(const KxdbMODEL& m)
{
    int32_t n = 0;
    for (const KxdbTOPent* e : m.Table().Items())
        n += e ? 1 : 0;
    return n;
}

} // namespace

TEST(KxdbFREEgeom, DefaultNamesAndElementCounts)
{
    KxdbMODEL model;
    auto* c = new KxdbTOPbsplCRV(Line(0, 1).get(), &model);
    auto* s = new KxdbTOPbsplSRF(Patch().get(), &model);
    auto* p = new KxdbTOPpt(1, 2, 3, &model);
    auto* cc = new KxdbCOMPOSITE(&model);
    // Pairs each entity with the base name it must get without being given one. The pointers are
    // held as KxdbTOPent, so the checks go through the common interface.
    const std::pair<KxdbTOPent*, const char16_t*> cases[] = {
        {c, u"Curve"}, {s, u"Surface"}, {p, u"Point"}, {cc, u"CompCrv"}};
    for (const auto& [e, base] : cases) {
        EXPECT_EQ(e->GetNameParts().base.View(), std::u16string_view(base));
        EXPECT_EQ(e->ElementCount(), 1);
        EXPECT_TRUE(e->InModelP());
    }
    // A holder takes the name table instead of the model, and its default base name differs from
    // that of the top-level curve: nurbsCrv, not Curve.
    KxdbBSPLcrv holder(Line(0, 1).get(), model.NameTable());
    EXPECT_EQ(holder.GetNameParts().base.View(), std::u16string_view(u"nurbsCrv"));
    // Without a model there is neither a name nor a table slot, which shows as an empty name
    // reference and index -1.
    KxdbTOPpt loose(0, 0, 0, nullptr);
    EXPECT_FALSE(loose.NameRef());
    EXPECT_EQ(loose.TableIndex(), -1);
}

TEST(KxdbFREEgeom, TransformingAPointDropsItsBox)
{
    KxdbMODEL model;
    auto* p = new KxdbTOPpt(1, 2, 3, &model);
    // Asking for the box before the move matters: it gives the point a chance to keep a box that
    // the translation then has to drop. Without this call a stale box could not show up.
    KxgeomBOX b = p->GetBox(false, nullptr);
    EXPECT_EQ(b.min[0], 1);
    p->Translate(std::array<double, 3>{10, 0, 0}.data());
    b = p->GetBox(false, nullptr);
    EXPECT_EQ(b.min[0], 11);
    // A point has no extent, so min and max agree: 1 + 10 = 11 for both.
    EXPECT_EQ(b.max[0], 11);
}

TEST(KxdbFREEgeom, CopiesTakeTheColourButNotTheStyleOrTheGeometry)
{
    KxdbMODEL model;
    auto* c = new KxdbTOPbsplCRV(Line(0, 1).get(), &model);
    // The font, style and blank flag are set away from the values expected of a fresh curve (1, 2
    // and not blank), so the checks below can tell an inherited value from a default one.
    c->SetLineFont(3);
    c->SetLineStyle2(7);
    c->SetBlankFlag(true);
    KxrPTR<KxdbTOPent> copy(c->Copy(&model));
    auto* cc = static_cast<KxdbTOPbsplCRV*>(copy.get());
    EXPECT_EQ(cc->LineFont(), 1);
    EXPECT_EQ(cc->LineStyle2(), 2);
    EXPECT_TRUE(cc->BlankFlag());
    // Different pointers mean that the copy has a curve of its own, so editing one entity's
    // geometry leaves the other's alone.
    EXPECT_NE(cc->Crv(), c->Crv());
    // A source without a colour of its own gives the copy the default colour as its own.
    EXPECT_EQ(c->OwnColor(), nullptr);
    EXPECT_EQ(cc->OwnColor(), KxGetColorTable().DefaultEntityColor());

    auto* s = new KxdbTOPbsplSRF(Patch().get(), &model);
    KxrPTR<KxdbTOPent> scopy(s->Copy(&model));
    EXPECT_NE(static_cast<KxdbTOPbsplSRF*>(scopy.get())->Srf(), s->Srf());
}

TEST(KxdbFREEgeom, RecordsRoundTrip)
{
    KxdbMODEL model;
    // The curve joins a group so that its record carries a real group reference, not just an empty
    // one.
    KxdimGROUP* g = model.NewDimGroup(3);
    auto* c = new KxdbTOPbsplCRV(Line(0, 2).get(), &model);
    c->SetLineFont(4);
    c->SetLineStyle2(9);
    g->AddMember(c);
    auto* s = new KxdbTOPbsplSRF(Patch().get(), &model);
    auto* p = new KxdbTOPpt(1, 2, 3, &model);
    KxdbBSPLsrf hs(Patch().get(), model.NameTable());

    KxtestQRN io(model);
    // The four records follow one another in a single stream with nothing between them. The reads
    // below must keep this order, and each must consume exactly its own bytes for the next to
    // start in the right place.
    ASSERT_TRUE(c->WriteQrn(io.wc));
    ASSERT_TRUE(s->WriteQrn(io.wc));
    ASSERT_TRUE(p->WriteQrn(io.wc));
    ASSERT_TRUE(hs.WriteQrn(io.wc));

    auto rd = io.Read();
    // The targets start with no model and no geometry, so whatever the checks find in them must
    // have come from the records.
    KxrPTR<KxdbTOPbsplCRV> c2(new KxdbTOPbsplCRV(nullptr, nullptr));
    KxrPTR<KxdbTOPbsplSRF> s2(new KxdbTOPbsplSRF(nullptr, nullptr));
    KxrPTR<KxdbTOPpt> p2(new KxdbTOPpt(0, 0, 0, nullptr));
    KxdbBSPLsrf hs2(nullptr, nullptr);
    ASSERT_TRUE(c2->ReadQrn(rd->ctx));
    ASSERT_TRUE(s2->ReadQrn(rd->ctx));
    ASSERT_TRUE(p2->ReadQrn(rd->ctx));
    ASSERT_TRUE(hs2.ReadQrn(rd->ctx));
    // Nothing may be left over: a reader that skips a trailing field would pass the single reads
    // but fail here.
    EXPECT_EQ(rd->r.Remaining(), 0u);
    EXPECT_EQ(c2->LineFont(), 4);
    EXPECT_EQ(c2->LineStyle2(), 9);
    // The group is compared by pointer: the reference in the record leads back to the model's own
    // group and does not create a second one.
    EXPECT_EQ(c2->DimGroup(), g);
    ASSERT_TRUE(c2->Crv());
    EXPECT_EQ(c2->Crv()->N(), c->Crv()->N());
    ASSERT_TRUE(s2->Srf());
    EXPECT_EQ(p2->Pt()[2], 3);
    EXPECT_TRUE(hs2.Srf());
    EXPECT_EQ(c2->TableIndex(), c->TableIndex());
    c2.reset(); // leaving the group clears nothing it does not hold
}

TEST(KxdbFREEgeom, OldCurveRecordsHaveNoGroup)
{
    KxdbMODEL model;
    KxdimGROUP* g = model.NewDimGroup(1);
    auto* c = new KxdbTOPbsplCRV(Line(0, 2).get(), &model);
    // The source is in a group on purpose. The null group expected at the end then comes from the
    // layout of the old record and not from a curve that had none.
    g->AddMember(c);
    KxtestQRN io(model);
    WriteOldTopRecord(*c, io);
    KxWriteBsplCrv(c->Crv(), io.wc);
    io.w.WriteI32(1);
    io.w.WriteI32(2); // a version 109 record ends before the group reference
    // The version passed here selects the old layout. Read as a current record, the same bytes
    // would lack the group reference at the end.
    auto rd = io.Read(109);
    KxrPTR<KxdbTOPbsplCRV> c2(new KxdbTOPbsplCRV(nullptr, nullptr));
    ASSERT_TRUE(c2->ReadQrn(rd->ctx));
    EXPECT_EQ(c2->DimGroup(), nullptr);
    EXPECT_EQ(rd->r.Remaining(), 0u);
}

TEST(KxdbFREEgeom, DamagedRecordsFail)
{
    KxdbMODEL model;
    auto* c = new KxdbTOPbsplCRV(Line(0, 2).get(), &model);
    KxtestQRN io(model);
    ASSERT_TRUE(c->WriteQrn(io.wc));
    // A group reference past the model's list, and every cut of the record.
    KxtestQRN::Bytes badGroup = io.buf;
    // The group reference is the last four bytes of the record. The model has no dimension groups,
    // so 5 points past the end of the list while the length of the record stays right.
    const int32_t five = 5;
    std::memcpy(badGroup.data() + badGroup.size() - 4, &five, 4);
    {
        auto rd = io.Read(badGroup);
        KxrPTR<KxdbTOPbsplCRV> c2(new KxdbTOPbsplCRV(nullptr, nullptr));
        EXPECT_FALSE(c2->ReadQrn(rd->ctx));
    }
    // The loop stops one byte short of the full record, because the whole record is valid. Each
    // cut gets a new reader and a new target, so no state carries over from the previous failure.
    for (size_t cut = 0; cut < io.buf.size(); ++cut) {
        KxtestQRN::Bytes part(io.buf.begin(), io.buf.begin() + static_cast<ptrdiff_t>(cut));
        auto rd = io.Read(part);
        KxrPTR<KxdbTOPbsplCRV> c2(new KxdbTOPbsplCRV(nullptr, nullptr));
        EXPECT_FALSE(c2->ReadQrn(rd->ctx)) << cut;
    }
}

// ---------------------------------------------------------------------------
// Dimension groups

TEST(KxdimGROUP, DeletingOneMemberDeletesTheGroupWithEveryMember)
{
    KxdbMODEL model;
    KxdimGROUP* g = model.NewDimGroup(4);
    // Declared after the model, so this reference is released before the model is destroyed.
    KxrPTR<KxdbTOPent> kept;
    for (int i = 0; i < 3; ++i)
        g->AddMember(new KxdbTOPbsplCRV(Line(0, i + 1).get(), &model));
    auto* other = new KxdbTOPpt(0, 0, 0, &model);
    g->AddMember(other);
    // Holds member 0 while member 1 is deleted below. The survivor is thus an entity that goes
    // only because its group goes.
    kept.reset(g->Members()[0] ? static_cast<KxdbTOPent*>(g->Members()[0]) : nullptr);
    // Three curves and one point. The delete below names one of them, yet the count must drop from
    // 4 to 0.
    ASSERT_EQ(CountInTable(model), 4);
    model.DeleteEnt(static_cast<KxdbTOPent*>(g->Members()[1]));
    EXPECT_EQ(CountInTable(model), 0);
    EXPECT_TRUE(model.GetDimGroups().empty());
    // A member that outlives the group no longer points back to it.
    EXPECT_EQ(kept->DimGroup(), nullptr);
}

TEST(KxdimGROUP, BlankAndColourReachEveryMember)
{
    KxdbMODEL model;
    KxdimGROUP* g = model.NewDimGroup(0);
    // A curve and a point, so the group has to reach its members through what they have in common
    // and not through one concrete type.
    auto* a = new KxdbTOPbsplCRV(Line(0, 1).get(), &model);
    auto* b = new KxdbTOPpt(0, 0, 0, &model);
    g->AddMember(a);
    g->AddMember(b);
    g->SetMembersBlank(true);
    EXPECT_TRUE(a->BlankFlag() && b->BlankFlag());
    g->SetMembersBlank(false);
    EXPECT_FALSE(a->BlankFlag() || b->BlankFlag());
    Kxcolor* red = KxGetColorTable().Palette(2);
    g->SetMembersColor(red);
    EXPECT_EQ(a->OwnColor(), red);
    EXPECT_EQ(b->OwnColor(), red);
}

TEST(KxdimGROUP, GroupReferencesAndBlocksRoundTrip)
{
    KxdbMODEL model;
    // Both groups are made with the same argument, so that number cannot tell them apart. Reading
    // the reference back must give the second group, not the first.
    model.NewDimGroup(1);
    KxdimGROUP* g = model.NewDimGroup(1);
    auto* a = new KxdbTOPbsplCRV(Line(0, 1).get(), &model);
    auto* b = new KxdbTOPpt(0, 0, 0, &model);
    g->AddMember(a);
    g->AddMember(b);
    KxtestQRN io(model);
    // A null group is a legal reference and takes up its own place in the stream, so it has to be
    // read back before the reference to g.
    ASSERT_TRUE(KxQrnWriteDimGroupRef(nullptr, io.wc));
    ASSERT_TRUE(KxQrnWriteDimGroupRef(g, io.wc));
    ASSERT_TRUE(g->WriteQrn(io.wc));
    auto rd = io.Read();
    EXPECT_EQ(KxQrnReadDimGroupRef(rd->ctx), nullptr);
    EXPECT_EQ(KxQrnReadDimGroupRef(rd->ctx), g);
    KxdimGROUP g2;
    ASSERT_TRUE(g2.ReadQrn(rd->ctx));
    ASSERT_EQ(g2.Members().Count(), 2);
    // Members come back in the order they were added and as the same entities, not as copies: b
    // was added second and is found at index 1.
    EXPECT_EQ(g2.Members()[1], b);
}

TEST(KxdimGROUP, BlockRefusesMembersThatAreNotTopLevel)
{
    KxdbMODEL model;
    // A curve holder has a name table but is no KxdbTOPent, so it can be written as a reference
    // and still not be accepted as a group member.
    KxrPTR<KxdbBSPLcrv> holder = KxMakeRef<KxdbBSPLcrv>(Line(0, 1).get(), model.NameTable());
    KxtestQRN io(model);
    // The block is put together by hand, an empty attribute list followed by an array with one
    // reference, since the test needs a member that AddMember is not used for.
    KxQrnWriteAttributes(KxattriLIST(), io.wc);
    KxdbENTITY* items[1] = {holder.get()};
    KxQrnWriteRefArray(std::span<KxdbENTITY* const>(items), 1, 1, io.wc);
    auto rd = io.Read();
    KxdimGROUP g;
    EXPECT_FALSE(g.ReadQrn(rd->ctx));
    // A refused block must not leave a half-filled group behind.
    EXPECT_EQ(g.Members().Count(), 0);
}

// ---------------------------------------------------------------------------
// Composite curves

TEST(KxdbCOMPOSITE, ChainEndsBoxAndCopy)
{
    KxdbMODEL model;
    auto* cc = new KxdbCOMPOSITE(&model);
    // The members run from 0 to 1 and from 1 to 4, so the chain starts at the start of the first
    // and ends at the end of the last, and its box reaches x = 4.
    KxrPTR<KxdbBSPLcrv> a = KxMakeRef<KxdbBSPLcrv>(Line(0, 1).get(), model.NameTable());
    KxrPTR<KxdbBSPLcrv> b = KxMakeRef<KxdbBSPLcrv>(Line(1, 4).get(), model.NameTable());
    Kxcolor* red = KxGetColorTable().Palette(2);
    b->SetColor(red);
    cc->AppendMember(a.get());
    cc->AppendMember(b.get());
    double s[3], e[3];
    ASSERT_TRUE(cc->StartPt(s));
    ASSERT_TRUE(cc->EndPt(e));
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(e[0], 4);
    EXPECT_EQ(cc->GetBox(false, nullptr).max[0], 4);
    // The first member was given no colour, so the default colour is reported even though the
    // second one is red.
    EXPECT_EQ(cc->FirstMemberColor(), KxGetColorTable().DefaultEntityColor());

    KxrPTR<KxdbTOPent> copy(cc->Copy(&model));
    auto* c2 = static_cast<KxdbCOMPOSITE*>(copy.get());
    ASSERT_EQ(c2->MemberCount(), 2);
    // The copy has its own member curves. A member without a colour gets the default as its own,
    // the red one stays red, and the composite itself still has none.
    EXPECT_NE(c2->Member(0)->Crv(), a->Crv());
    EXPECT_EQ(c2->Member(0)->OwnColor(), KxGetColorTable().DefaultEntityColor());
    EXPECT_EQ(c2->Member(1)->OwnColor(), red);
    EXPECT_EQ(c2->OwnColor(), nullptr);

    // With no members there is no start point and no first colour. Callers have to check the
    // result before using the output.
    KxdbCOMPOSITE empty(nullptr);
    EXPECT_FALSE(empty.StartPt(s));
    EXPECT_EQ(empty.FirstMemberColor(), nullptr);
}

TEST(KxdbCOMPOSITE, RecordsRoundTripAndRefuseForeignPieces)
{
    KxdbMODEL model;
    auto* cc = new KxdbCOMPOSITE(&model);
    KxrPTR<KxdbBSPLcrv> a = KxMakeRef<KxdbBSPLcrv>(Line(0, 1).get(), model.NameTable());
    cc->AppendMember(a.get());
    cc->SetLineFont(5);
    KxtestQRN io(model);
    ASSERT_TRUE(cc->WriteQrn(io.wc));
    {
        auto rd = io.Read();
        KxrPTR<KxdbCOMPOSITE> c2(new KxdbCOMPOSITE(nullptr));
        ASSERT_TRUE(c2->ReadQrn(rd->ctx));
        EXPECT_EQ(c2->MemberCount(), 1);
        // Members are stored as references, so reading finds the same holder again instead of
        // building a new one.
        EXPECT_EQ(c2->Member(0), a.get());
        EXPECT_EQ(c2->LineFont(), 5);
    }
    {
        // A version 100 record has style numbers, one of 89 has none.
        KxtestQRN old(model);
        WriteOldTopRecord(*cc, old);
        KxdbENTITY* items[1] = {a.get()};
        KxQrnWriteRefArray(std::span<KxdbENTITY* const>(items), 1, 5, old.wc);
        auto rd = old.Read(89);
        KxrPTR<KxdbCOMPOSITE> c2(new KxdbCOMPOSITE(nullptr));
        ASSERT_TRUE(c2->ReadQrn(rd->ctx));
        // The source has font 5, but this layout does not carry it, so the reader must fall back
        // to 1 and 2.
        EXPECT_EQ(c2->LineFont(), 1);
        EXPECT_EQ(c2->LineStyle2(), 2);
    }
    // A piece that is not a curve holder (here the composite itself) is refused.
    auto* bad = new KxdbCOMPOSITE(&model);
    KxtestQRN io2(model);
    KxrPTR<KxdbTOPpt> pt(new KxdbTOPpt(0, 0, 0, &model));
    // Only the top-level part is written by the class's own code. The member array with a point in
    // it and the two style numbers follow by hand, so the record is complete and the refusal is
    // due to the type of the piece.
    ASSERT_TRUE(bad->KxdbTOPent::WriteQrn(io2.wc));
    KxdbENTITY* items[1] = {pt.get()};
    KxQrnWriteRefArray(std::span<KxdbENTITY* const>(items), 1, 5, io2.wc);
    io2.w.WriteI32(1);
    io2.w.WriteI32(2);
    auto rd = io2.Read();
    KxrPTR<KxdbCOMPOSITE> c3(new KxdbCOMPOSITE(nullptr));
    EXPECT_FALSE(c3->ReadQrn(rd->ctx));
    EXPECT_EQ(c3->MemberCount(), 0);
}

TEST(KxdbCOMPOSITE, PointsByArcLengthFractionAndJoin)
{
    KxdbMODEL model;
    auto* cc = new KxdbCOMPOSITE(&model);
    KxrPTR<KxdbBSPLcrv> a = KxMakeRef<KxdbBSPLcrv>(Line(0, 1).get(), model.NameTable());
    KxrPTR<KxdbBSPLcrv> b = KxMakeRef<KxdbBSPLcrv>(Line(1, 4).get(), model.NameTable());
    cc->AppendMember(a.get());
    cc->AppendMember(b.get());
    Kxtolerances tol;
    std::vector<double> lengths;
    cc->MemberLengths(lengths, tol);
    ASSERT_EQ(lengths.size(), 2u);
    EXPECT_NEAR(lengths[0], 1, 1e-9);
    EXPECT_NEAR(lengths[1], 3, 1e-9);
    // The total length is 4, so 0.25 lands on the joint at x = 1, 0.5 on x = 2 inside the second
    // member and 0.125 on x = 0.5. Fractions very near the ends snap to them: 0.0005 would
    // otherwise give 0.002, well outside the 1e-6 allowed.
    const struct {
        double x;
        double expect;
    } cases[] = {{0.0005, 0}, {0.9995, 4}, {0.25, 1}, {0.5, 2}, {0.125, 0.5}};
    for (const auto& c : cases) {
        // Starts at -1, a value no case expects, so a call that returns 0 without writing the
        // point fails.
        double p[3] = {-1, -1, -1};
        EXPECT_EQ(cc->PointAtFraction(c.x, p, tol), 0) << c.x;
        EXPECT_NEAR(p[0], c.expect, 1e-6) << c.x;
    }
    KxrPTR<KxgeomBSPLcrv> joined = cc->JoinToBspl();
    ASSERT_TRUE(joined);
    double s[3], e[3];
    joined->StartPt(s);
    joined->EndPt(e);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(e[0], 4);
    KxdbCOMPOSITE empty(nullptr);
    // An empty composite has nothing to join and yields a null pointer.
    EXPECT_FALSE(empty.JoinToBspl());
}
