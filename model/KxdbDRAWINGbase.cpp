/*
 * Moves an annotation between its local frame and the model and carries its native record.
 * Transform changes only the placement, while Scale also reaches the local records through
 * ScaleLocal; box and polylines are built locally by the derived class and then mapped by the
 * placement. The free functions do the shared work on arrays of texts, leaders and curves; the
 * curve arrays hold raw pointers whose reference counts are kept by hand.
 */
#include "model/KxdbDRAWINGbase.h"

#include "foundation/KxbinSTREAM.h"
#include "foundation/KxgeomBOX.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "model/KxcrvSAMPLING.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdispDRAWER.h"
#include "model/KxdrawPATH.h"
#include "model/KxqrnBSPL.h"
#include "model/KxqrnRECORD.h"

#include <vector>

KxdbDRAWINGbase::KxdbDRAWINGbase(int32_t type, KxdbMODEL* model, const char16_t* name)
    : KxdbTOPent(type, model)
{
    if (model)
        SetName(model->NameTable(), name);
    SetDrawingEntFlag(true);
}

KxdbDRAWINGbase::KxdbDRAWINGbase(const KxdbDRAWINGbase& source, KxdbMODEL* model)
    : KxdbTOPent(source.TypeCode(), model), placement(source.placement)
{
    // A copy does not take over the source's name; it is named like a new annotation.
    if (model)
        SetName(model->NameTable(), nullptr);
    SetBlankFlag(source.BlankFlag());
    SetDrawingEntFlag(true);
    KxCopyEntColor(source, *this);
}

KxdbDRAWINGbase::~KxdbDRAWINGbase() = default;

bool KxdbDRAWINGbase::WriteQrn(KxqrnWRITEctx& ctx) const
{
    const bool ok = KxdbTOPent::WriteQrn(ctx);
    // Written even when the base part failed; the result still reports that failure. ReadQrn takes
    // the base part and the placement in this same order.
    placement.WriteBinary(ctx.out);
    return ok && ctx.out.OkP();
}

bool KxdbDRAWINGbase::ReadQrn(KxqrnREADctx& ctx)
{
    return KxdbTOPent::ReadQrn(ctx) && placement.ReadBinary(ctx.in);
}

KxgeomBOX KxdbDRAWINGbase::GetBox(bool, const KxdrawPATH*)
{
    KxgeomBOX box = GetLocalBox();
    box.Transform(placement);
    return box;
}

void KxdbDRAWINGbase::Transform(const KxviewMATRIX& m)
{
    // Product returns a new matrix, so placement can be an operand and be overwritten afterwards;
    // with no product it stays as it was.
    std::unique_ptr<KxviewMATRIX> p(m.Product(placement));
    if (p)
        placement = *p;
}

void KxdbDRAWINGbase::Scale(double f)
{
    if (XformedP())
        return;
    // Only the translation is scaled because ScaleLocal covers the local part: with no rotation, f
    // = 2, translation 10 and local x 3, the world x goes from 13 to 20 + 6 = 26. Scaling the
    // rotation part too would count f twice for the records.
    placement.m[12] *= f;
    placement.m[13] *= f;
    placement.m[14] *= f;
    KxAttriAdd(attributes, KxAttrXformed, KxattriInt, KxattriVALUE::Int(1));
    ScaleLocal(f);
}

void KxdbDRAWINGbase::AddWorldPolylines(const KxdrawPATH* path, const KxviewMATRIX* extra, KxpolyLIST& list)
{
    std::unique_ptr<KxviewMATRIX> M;
    if (std::unique_ptr<KxviewMATRIX> p = KxPathXform(path))
        M.reset(p->Product(placement));
    else
        M = std::make_unique<KxviewMATRIX>(placement);
    if (extra)
        M.reset(extra->Product(*M));
    // The list may already hold other graphics, so only the rows added from here on are mapped:
    // with 12 rows before the call, those 12 keep their coordinates.
    const int32_t from = KxPolyRows(list);
    AddPolylines(list);
    if (M)
        KxPolyXformFrom(list, from, *M);
}

// ---------------------------------------------------------------------------

void KxAddTextPolylines(KxbasicARRAY<KxtextBLOCK>& texts, KxpolyLIST& list)
{
    KxdispDRAWER* d = KxGetDispDrawer();
    if (!d)
        return;
    for (KxtextBLOCK& t : texts)
        d->TextPolylines(t, false, list);
}

void KxAddTextBoxes(KxbasicARRAY<KxtextBLOCK>& texts, KxgeomBOX& box)
{
    for (KxtextBLOCK& t : texts)
        t.AddToBox(box);
}

void KxAddCurvePolylines(const KxcrvARRAY& curves, KxpolyLIST& list)
{
    for (KxgeomBSPLcrv* c : curves) {
        if (!c)
            continue;
        std::vector<double> pts;
        // A curve with fewer than two samples is dropped whole, before a point or separator of it
        // enters the list.
        if (KxCrvSamplePts(*c, KxGetModelHolder().modelSize, pts) < 2)
            continue;
        for (size_t i = 0; i + 2 < pts.size(); i += 3)
            KxPolyAppendPt(list, pts.data() + i);
        KxPolyAppendSeparator(list);
    }
}

void KxAddCurveBoxes(const KxcrvARRAY& curves, KxgeomBOX& box)
{
    for (KxgeomBSPLcrv* c : curves) {
        if (!c)
            continue;
        const KxgeomBOX b = c->GetCtlptBox(false);
        if (b.EmptyP())
            continue;
        box.AddPt(b.min);
        box.AddPt(b.max);
    }
}

void KxScaleCurves(KxcrvARRAY& curves, double f)
{
    const KxviewMATRIX s(KxSCALE, f, f, f);
    for (KxgeomBSPLcrv* c : curves)
        if (c)
            c->Transform(s, true);
}

void KxCopyCurves(const KxcrvARRAY& from, KxcrvARRAY& to)
{
    to.SetGrowStep(std::max(from.Count(), 1));
    for (KxgeomBSPLcrv* c : from) {
        KxrPTR<KxgeomBSPLcrv> copy = c ? KxMakeRef<KxgeomBSPLcrv>(*c) : KxrPTR<KxgeomBSPLcrv>();
        // A null entry is appended as null, not skipped.
        to.AppendRef(copy.get());
    }
}

void KxWriteTextArray(KxbinWRITER& out, const KxbasicARRAY<KxtextBLOCK>& texts)
{
    KxWriteRecArray(out, texts, [&](const KxtextBLOCK& t) { t.Write(out); });
}

bool KxReadTextArray(KxqrnREADctx& ctx, KxbasicARRAY<KxtextBLOCK>& texts)
{
    return KxReadRecArray(ctx.in, texts, KxTextRecMinBytes,
                          [&](KxtextBLOCK& t) { return t.Read(ctx.in, ctx.version); });
}

void KxWriteLeaderArray(KxbinWRITER& out, const KxbasicARRAY<KxleaderREC>& leaders)
{
    KxWriteRecArray(out, leaders, [&](const KxleaderREC& r) { r.Write(out); });
}

bool KxReadLeaderArray(KxqrnREADctx& ctx, KxbasicARRAY<KxleaderREC>& leaders)
{
    return KxReadRecArray(ctx.in, leaders, KxLeaderRecMinBytes,
                          [&](KxleaderREC& r) { return r.Read(ctx.in, ctx.version); });
}

bool KxWriteCurveArray(KxqrnWRITEctx& ctx, const KxcrvARRAY& curves)
{
    curves.WriteHeader(ctx.out);
    bool ok = true;
    for (KxgeomBSPLcrv* c : curves)
        ok = KxWriteBsplCrv(c, ctx) && ok;
    return ok;
}

bool KxReadCurveArray(KxqrnREADctx& ctx, KxcrvARRAY& curves)
{
    KxcrvARRAY fresh;
    // A curve record takes at least its presence word.
    if (!fresh.ReadHeader(ctx.in, 4))
        return false;
    bool ok = true;
    for (int32_t i = 0; ok && i < fresh.Count(); ++i) {
        KxrPTR<KxgeomBSPLcrv> c = KxQrnReadBsplCrv(ctx);
        if (ctx.in.FailedP())
            ok = false;
        else if (c) {
            // The array holds plain pointers and c drops its reference at the end of the pass, so
            // the slot needs a count of its own.
            KxAddRef(c.get());
            fresh[i] = c.get();
        }
    }
    if (!ok) {
        fresh.ReleaseAndFree();
        return false;
    }
    curves.ReleaseAndFree();
    curves = std::move(fresh);
    return true;
}
