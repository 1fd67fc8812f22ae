/*
 * Keeps a chain of B-spline curve pieces as one entity and answers questions about the chain as a
 * whole. Box, transform, reversal and joining walk the member array and work on each piece's
 * curve, passing over empty slots and pieces without a curve. MemberLengths feeds PointAtFraction,
 * which finds the piece holding a given arc length and inverts the length on that piece. ReadQrn
 * checks a complete new chain before it replaces the old one, so the cast in Member can rely on
 * the type of what is stored.
 */
#include "model/KxdbCOMPOSITE.h"

#include <algorithm>

#include "geometry/KxbsplJOIN.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxgeomBOX.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxqrnRECORD.h"
#include "model/Kxcolor.h"

KxdbCOMPOSITE::KxdbCOMPOSITE(KxdbMODEL* model, const char16_t* name) : KxdbTOPent(KxdbTypeComposite, model)
{
    if (model)
        SetName(model->NameTable(), name);
}

KxdbCOMPOSITE::~KxdbCOMPOSITE()
{
    // The id is swapped for zero before the lists are freed, so it cannot be handed over a second
    // time.
    KxFreeDisplayLists(std::exchange(displayList, 0), members.Count());
    for (int32_t i = members.Count() - 1; i >= 0; --i)
        members.Set(i, nullptr);
}

KxdbBSPLcrv* KxdbCOMPOSITE::Member(int32_t i) const
{
    // An index outside the array gives null, which EndPt relies on: with no members it asks for
    // index -1.
    return i >= 0 && i < members.Count() ? static_cast<KxdbBSPLcrv*>(members[i]) : nullptr;
}

void KxdbCOMPOSITE::AppendMember(KxdbBSPLcrv* piece)
{
    if (piece)
        members.Append(piece);
}

void KxdbCOMPOSITE::Reverse()
{
    // Both steps are needed to keep the pieces joined: A running 0 to 1 and B running 1 to 2
    // become B running 2 to 1, then A running 1 to 0.
    std::reverse(members.begin(), members.end());
    for (int32_t i = 0; i < members.Count(); ++i)
        if (KxdbBSPLcrv* piece = Member(i); piece && piece->Crv())
            piece->Crv()->Reverse();
}

void KxdbCOMPOSITE::DeleteDisplayLists()
{
    KxFreeDisplayLists(std::exchange(displayList, 0), members.Count());
}

void KxdbCOMPOSITE::CollectPathAttrParts(std::vector<KxdbENTITY*>& out) const
{
    for (int32_t i = members.Count() - 1; i >= 0; --i)
        if (members[i])
            out.push_back(members[i]);
}

// Both arguments are ignored. The box comes from control points, so it can be larger than the
// curves themselves, and without any curve it is returned as constructed.
KxgeomBOX KxdbCOMPOSITE::GetBox(bool, const KxdrawPATH*)
{
    KxgeomBOX box(3);
    for (int32_t i = 0; i < members.Count(); ++i)
        if (const KxdbBSPLcrv* m = Member(i); m && m->Crv())
            KxBoxMergeInto(box, m->Crv()->GetCtlptBox(false));
    return box;
}

void KxdbCOMPOSITE::Transform(const KxviewMATRIX& mx)
{
    for (int32_t i = 0; i < members.Count(); ++i)
        if (const KxdbBSPLcrv* m = Member(i); m && m->Crv())
            m->Crv()->Transform(mx, true);
}

KxdbTOPent* KxdbCOMPOSITE::Copy(KxdbMODEL* target)
{
    auto* copy = new KxdbCOMPOSITE(target);
    copy->SetBlankFlag(BlankFlag());
    KxnameTABLE* table = target ? target->NameTable() : nullptr;
    for (int32_t i = 0; i < members.Count(); ++i) {
        // Empty slots are dropped, so the copy can have fewer members than the source and indices
        // need not match.
        const KxdbBSPLcrv* m = Member(i);
        if (!m)
            continue;
        KxrPTR<KxdbBSPLcrv> piece = KxMakeRef<KxdbBSPLcrv>(*m, table);
        KxCopyEntColor(*m, *piece);
        // AppendMember takes its own reference, so the piece outlives the local pointer that ends
        // with this pass.
        copy->AppendMember(piece.get());
    }
    if (Kxcolor* own = OwnColor(); own && own != KxGetColorTable().DefaultEntityColor())
        copy->SetColor(own);
    return copy;
}

// Only slot 0 is looked at: if it has no curve the result is false and out is untouched, even when
// later pieces have curves.
bool KxdbCOMPOSITE::StartPt(double* out) const
{
    const KxdbBSPLcrv* m = Member(0);
    if (!m || !m->Crv())
        return false;
    m->Crv()->StartPt(out);
    return true;
}

bool KxdbCOMPOSITE::EndPt(double* out) const
{
    const KxdbBSPLcrv* m = Member(members.Count() - 1);
    if (!m || !m->Crv())
        return false;
    m->Crv()->EndPt(out);
    return true;
}

Kxcolor* KxdbCOMPOSITE::FirstMemberColor() const
{
    // A piece that yields no colour is passed over and the next one is asked.
    for (int32_t i = 0; i < members.Count(); ++i)
        if (const KxdbBSPLcrv* m = Member(i))
            if (Kxcolor* c = m->GetColor())
                return c;
    return nullptr;
}

bool KxdbCOMPOSITE::WriteQrn(KxqrnWRITEctx& ctx) const
{
    bool ok = KxdbTOPent::WriteQrn(ctx);
    // The call stands before "&& ok" so that the array is written even when the base part reported
    // failure.
    ok = KxQrnWriteRefArray(members, ctx) && ok;
    ctx.out.WriteI32(lineFont);
    ctx.out.WriteI32(lineStyle2);
    return ok && ctx.out.OkP();
}

bool KxdbCOMPOSITE::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbTOPent::ReadQrn(ctx))
        return false;
    // The references go into a local array first, so a failed read leaves the present members in
    // place.
    KxrefARRAY<KxdbENTITY*> read(5);
    if (!KxQrnReadRefArray(read, ctx))
        return false;
    for (KxdbENTITY* e : read.Items()) {
        if (!e || e->TypeCode() != KxdbTypeBsplCrv || !static_cast<KxdbBSPLcrv*>(e)->Crv()) {
            ctx.in.Fail(); // every piece of the chain is a curve holder with a curve
            return false;
        }
    }
    // Versions up to 89 hold neither value, and the entity keeps what it has, which is 1 and 2
    // when newly made.
    if (ctx.version > 89 && (!ctx.in.ReadI32(lineFont) || !ctx.in.ReadI32(lineStyle2)))
        return false;
    for (int32_t i = members.Count() - 1; i >= 0; --i)
        members.Set(i, nullptr);
    members.SetCount(0);
    for (KxdbENTITY* e : read.Items())
        members.Append(e);
    return true;
}

void KxdbCOMPOSITE::MemberLengths(std::vector<double>& out, Kxtolerances& tol) const
{
    out.reserve(out.size() + static_cast<size_t>(std::max(members.Count(), 1)));
    for (int32_t i = 0; i < members.Count(); ++i) {
        const KxdbBSPLcrv* m = Member(i);
        const KxgeomBSPLcrv* c = m ? m->Crv() : nullptr;
        // A slot without a curve still gets an entry of 0.0, so the new entries line up with the
        // member indices.
        out.push_back(c ? c->LengthBetween(c->RangeStart(), c->RangeEnd(), tol) : 0.0);
    }
}

int KxdbCOMPOSITE::PointAtFraction(double x, double* out, Kxtolerances& tol) const
{
    constexpr double kSnap = 0.001;
    if (members.Count() == 0)
        return 4;
    // Fractions below 0.001, negative ones included, give the start point, and those above 0.999
    // give the end point, without measuring anything.
    if (x < kSnap)
        return StartPt(out) ? 0 : 4;
    if (x > 1 - kSnap)
        return EndPt(out) ? 0 : 4;
    std::vector<double> lengths;
    MemberLengths(lengths, tol);
    double total = 0;
    for (double l : lengths)
        total += l;
    // For pieces of length 2 and 6 and x = 0.5 the target is 4. The first piece ends at 2, so the
    // second is chosen and u = (4 - 2) / 6, about 0.333.
    const double target = x * total;
    double before = 0;
    for (int32_t j = 0; j < members.Count(); ++j) {
        const double lj = lengths[static_cast<size_t>(j)];
        // The strict comparison never picks a piece of length zero, so the division by lj is sound
        // and a slot without a curve is not dereferenced.
        if (target < before + lj) {
            const KxgeomBSPLcrv* c = Member(j)->Crv();
            const double u = (target - before) / lj;
            if (u < kSnap) {
                c->StartPt(out);
                return 0;
            }
            if (u > 1 - kSnap) {
                c->EndPt(out);
                return 0;
            }
            double t[3];
            // The ends are passed along with u, and the parameter wanted comes back in the middle
            // as t[1].
            const double f[3] = {0, u, 1};
            int status = 0;
            {
                KxtolSIZEscope size(tol, total); // floored at the minimum size
                status = c->ParamsAtFractions(f, 3, t, tol, nullptr);
            }
            if (status != 0)
                return 4;
            // The point is evaluated into a local array, so out stays unwritten if the evaluation
            // fails.
            double p[3];
            if (c->EvalDerivs(t[1], 0, p, false, false) != 0)
                return 4;
            std::copy(p, p + 3, out);
            return 0;
        }
        before += lj;
    }
    return 0; // a chain of no length: nothing to point at
}

KxrPTR<KxgeomBSPLcrv> KxdbCOMPOSITE::JoinToBspl() const
{
    // The counted pointers keep the curves alive while the raw pointers beside them are handed to
    // the join.
    std::vector<KxrPTR<KxgeomBSPLcrv>> held;
    std::vector<const KxgeomBSPLcrv*> curves;
    for (int32_t i = 0; i < members.Count(); ++i)
        if (const KxdbBSPLcrv* m = Member(i); m && m->Crv()) {
            held.emplace_back(m->Crv());
            curves.push_back(m->Crv());
        }
    if (curves.empty())
        return {};
    // A lone curve is copied, so the caller never gets the member's own curve to modify.
    if (curves.size() == 1)
        return KxMakeRef<KxgeomBSPLcrv>(*curves.front());
    return KxJoinCrvsToBspl(curves);
}
