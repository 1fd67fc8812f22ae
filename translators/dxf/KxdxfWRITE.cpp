#include "translators/dxf/KxdxfWRITE.h"

#include "app/KxfileTYPES.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "model/Kxcolor.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"
#include "translators/dxf/KxdxfLN.h"

namespace
{

constexpr int kStrCurvesWritten = 62848; // "%1個の曲線がファイル%2に書き込まれました"

// The extents of a curve file: the box of every entity that is not a surface,
// a body or a polygon mesh (instances give the part of theirs that is not),
// enlarged by a fifth of its extent. The model's box of everything would also
// span the surfaces and bodies, which the file does not hold.
KxgeomBOX CurveExtents(const KxdbMODEL& model)
{
    KxgeomBOX box(3), surfaces(3);
    box.SetEmpty();
    surfaces.SetEmpty();
    for (int32_t i = 0; i < model.TableCount(); ++i) {
        KxdbTOPent* e = model.EntAt(i);
        if (!e)
            continue;
        const int32_t c = e->TypeCode();
        if (c == KxdbTypeInstance)
            static_cast<const KxdbINSTANCE*>(e)->MergeBoxesInto(box, surfaces);
        else if (c != KxdbTypeSurface && c != KxdbTypeBody && c != KxdbTypePolygon)
            KxMergeEntBox(e, false, box);
    }
    box.Enlarge(0.2);
    // A drawing without curves has no extents: the origin stands for them rather than the
    // largest numbers there are.
    if (box.EmptyP()) {
        const double origin[3] = {0, 0, 0};
        box.AddPt(origin);
    }
    return box;
}

} // namespace

bool KxDxfWriteEnt(KxdxfLN& writer, KxdbTOPent* ent)
{
    if (!ent || ent->TypeCode() != KxdbTypeCurve)
        return false;
    auto* ce = dynamic_cast<KxdbTOPbsplCRV*>(ent);
    if (!ce || !ce->Crv())
        return false;
    const KxgeomBSPLcrv& c = *ce->Crv();
    double v[3] = {0, 0, 0};
    int code = 0;
    if (!c.PlanarityType(v, code, KxGetTolerances().PlanarityTolerance))
        return false;
    const std::string color = KxdxfLN::WriteColor(ent->GetColor());
    if (code == 4) {
        double a[3], b[3];
        c.EvalDerivs(c.RangeStart(), 0, a, false, false);
        c.EvalDerivs(c.RangeEnd(), 0, b, false, false);
        writer.WriteLine(a, b, color);
    } else {
        writer.WriteSpline(c, code == 16 ? v : nullptr, color);
    }
    return true;
}

KxioRESULT KxDxfWriteFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, int* written)
{
    KxmsgSTREAM& ms = io.messages;
    int curves = 0;
    for (int32_t i = 0; i < model.TableCount(); ++i)
        if (const KxdbTOPent* e = model.EntAt(i); e && e->TypeCode() == KxdbTypeCurve)
            ++curves;
    int count = 0;
    const KxgeomBOX all = CurveExtents(model);
    const auto write = [&](std::ostream& out) {
        KxdxfLN writer(&out);
        ms.PutInfoTag().PutText(KxInsertArg(KxLoadString(KxstrWriting), path)).EndLine();
        if (!writer.WriteHeader(out, all, model.Unit().DxfUnitCode()))
            return KxOutcome(false);
        for (int32_t i = 0; i < model.TableCount(); ++i)
            count += KxDxfWriteEnt(writer, model.EntAt(i)) ? 1 : 0;
        // The writer writes free curves only: a drawing without any holds nothing and is not
        // written; the user is told why.
        if (count == 0) {
            if (curves == 0)
                ms.PutErrorTag().PutText(u"The model holds no free curves: ").PutText(path).EndLine();
            return KxNothingToWrite(ms, path);
        }
        writer.WriteEnd();
        return KxioRESULT{};
    };
    // Every failure is the file's: none is reported by the writer itself.
    KxioRESULT r = KxWriteOutputFile(path, write);
    if (!r.OkP())
        return r;
    if (written)
        *written = count;
    std::u16string text = KxInsertArg(KxLoadString(kStrCurvesWritten), KxUtf8ToU16(std::to_string(count)));
    if (const size_t at = text.find(u"%2"); at != std::u16string::npos)
        text.replace(at, 2, path);
    ms.PutInfoTag().PutText(text).EndLine();
    if (count < curves) {
        ms.PutWarningTag()
            .PutInt(curves - count)
            .PutText(u" free curves left out of ")
            .PutText(path)
            .PutText(u": their control points decide no shape (line, plane or space curve)")
            .EndLine();
        r.Check(path, KxUtf8ToU16(std::to_string(curves - count)) +
                          u" free curves left out: their control points decide no shape");
    }
    return r;
}
