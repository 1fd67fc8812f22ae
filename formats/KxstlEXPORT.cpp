#include "formats/KxstlEXPORT.h"

#include "app/KxfileTYPES.h"
#include "app/KxprogMETER.h"
#include "app/KxtransOPTIONS.h"
#include "formats/KxstlLN.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "resources/KxstringTABLE.h"
#include "tessellation/KxdbPOLYGON.h"

#include <fstream>

namespace
{

constexpr int kStrWriteDone = 62513;     // "ファイル書き込みが完了しました"
constexpr int kStrCannotOpenOut = 62483; // "出力にファイル%1を開けません"

// Assemblies nest at most this deep; deeper (or cyclic) nesting is not followed.
constexpr int32_t kMaxNesting = 256;

// The progress steps of an export: the faces of the bodies and the free surfaces.
int32_t CountPieces(const KxdbMODEL& model)
{
    int32_t n = 0;
    KxdbMODELiter it(model, [](const KxdbTOPent* e) {
        return e && (e->TypeCode() == KxdbTypeSurface || e->TypeCode() == KxdbTypeBody);
    });
    while (KxdbTOPent* e = it.Next()) {
        if (e->TypeCode() == KxdbTypeBody)
            n += std::max(e->FaceCount(), 0);
        else
            ++n;
    }
    return n;
}

} // namespace

void KxStlWriteEnt(KxstlLN& writer, KxdbTOPent* ent, KxdrawPATH* path)
{
    if (!ent)
        return;
    switch (ent->TypeCode()) {
    case KxdbTypeSurface:
        KxStlWriteSurface(writer, ent, path);
        break;
    case KxdbTypeBody:
        KxStlWriteBody(writer, ent, path);
        break;
    case KxdbTypeInstance:
        KxStlWriteInstance(writer, ent, path);
        break;
    case KxdbTypePolygon:
        KxStlWriteMesh(writer, ent, path);
        break;
    default:
        break;
    }
}

void KxStlWriteInstance(KxstlLN& writer, KxdbTOPent* ent, KxdrawPATH* path)
{
    auto* inst = static_cast<KxdbINSTANCE*>(ent);
    std::unique_ptr<KxdrawPATH> own;
    if (!path) {
        own = std::make_unique<KxdrawPATH>();
        path = own.get();
    }
    // A path that already holds this instance (a cycle) or is too deep is not followed.
    if (path->Count() >= kMaxNesting || path->IndexOf(inst) >= 0)
        return;
    if (inst->BlankedP(KxdrawPATH::IfNotEmpty(path)))
        return;
    KxdbINSTgroup* group = inst->Group();
    if (!group)
        return;
    path->Push(inst);
    for (const KxrPTR<KxdbTOPent>& member : group->Members())
        KxStlWriteEnt(writer, member.get(), path);
    path->PopLast();
}

void KxStlWriteBody(KxstlLN&, KxdbTOPent*, KxdrawPATH*)
{
    // Bodies are written through their export tessellation, not built yet.
}

void KxStlWriteSurface(KxstlLN&, KxdbTOPent*, KxdrawPATH*)
{
    KxGetProgMeter().AddProgress(1);
    // Free surfaces are written through their export tessellation, not built yet.
}

void KxStlWriteMesh(KxstlLN& writer, KxdbTOPent* ent, KxdrawPATH* path)
{
    auto* mesh = static_cast<KxdbPOLYGON*>(ent);
    const KxdrawPATH* occurrence = KxdrawPATH::IfNotEmpty(path);
    if (mesh->BlankedP(occurrence))
        return;
    const std::unique_ptr<KxviewMATRIX> xf = KxPathXformWith(occurrence, nullptr);
    KxfacetITER it = mesh->Begin();
    while (const KxfacetREC* f = it.Next()) {
        KxfacetREC r = *f;
        if (xf)
            r.Transform(*xf);
        // A facet without a normal passes one computed from its corners.
        double n[3];
        r.ShadingNormal(n);
        writer.WriteFacet(r.corner[0], r.corner[1], r.corner[2], n, n, n);
        if (!r.TriangleP())
            writer.WriteFacet(r.corner[0], r.corner[2], r.corner[3], n, n, n);
    }
}

bool KxStlExportFile(KxdbMODEL& model, const std::u16string& path, bool binary, const Kxtolerances&)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    KxprogMETER& meter = KxGetProgMeter();
    std::ofstream out;
    KxstlLN writer(nullptr, &out, binary);
    if (!writer.WriteHeader(out, path))
        return false;
    meter.SetPhaseTotal(std::max(CountPieces(model), 1));
    for (int32_t i = 0; i < model.TableCount(); ++i)
        if (KxdbTOPent* e = model.EntAt(i))
            KxStlWriteEnt(writer, e, nullptr);
    writer.WriteEnd();
    out.flush();
    const bool written = out.good();
    out.close();
    if (!written || out.fail()) {
        ms.PutErrorTag().PutText(KxInsertArg(KxLoadString(kStrCannotOpenOut), path)).EndLine();
        meter.EndPhase();
        return false;
    }
    ms.PutInfoTag().PutText(KxLoadString(kStrWriteDone)).PutText(u" ").PutText(path).EndLine();
    meter.EndPhase();
    return true;
}

void KxRegisterStlTranslator()
{
    KxRegisterFileReader(KxFT_STL, [](KxdbMODEL& model, const std::u16string& path, std::u16string_view,
                                      KxreadRESULT& result, KxpendingNAMES&) {
        bool empty = false;
        KxdbPOLYGON* mesh = KxStlReadFile(model, path, empty);
        if (mesh)
            result.newEnts.emplace_back(mesh);
        return mesh != nullptr || empty;
    });
    KxRegisterFileWriter(KxFT_STL, [](KxdbMODEL& model, const std::u16string& path, bool) {
        return KxStlExportFile(model, path, KxGetTransOptions().StlBinaryOut != 0, KxGetTolerances());
    });
}
