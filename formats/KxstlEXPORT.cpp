#include "formats/KxstlEXPORT.h"

#include "app/KxfileTYPES.h"
#include "foundation/KxprogSINK.h"
#include "app/KxsaveMODEL.h"
#include "app/KxtransOPTIONS.h"
#include "formats/KxstlLN.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/KxtopoWALK.h"
#include "platform/KxwideTEXT.h"
#include "platform/KxoutputFILE.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"
#include "model/KxdbPOLYGON.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/KxtessLOG.h"

#include <algorithm>
#include <exception>

namespace
{

// Assemblies nest at most this deep; deeper (or cyclic) nesting is not followed.
constexpr int32_t kMaxNesting = 256;
// Mesh facets are reported to the progress meter in steps of this many.
constexpr int64_t kFacetProgressStep = 64;

bool NotAvailable(std::u16string_view what)
{
    KxGetMsgStream()
        .PutErrorTag()
        .PutText(u"Writing ")
        .PutText(what)
        .PutText(u" to STL files is not available in this build")
        .EndLine();
    return false;
}

// The export's chord and angle accuracy; without a chord the facets follow the
// sample grids of the model's fineness.
KxtessACCURACY ExportAccuracy()
{
    const KxtransOPTIONS& opts = KxGetTransOptions();
    KxtessACCURACY acc;
    acc.chord = opts.TessAccOut > 0.0 ? opts.TessAccOut : 0.0;
    acc.angle = opts.TessAngleOut > 0.0 ? opts.TessAngleOut : 0.0;
    return acc;
}

bool GeometryRefused(const KxdbENTITY* ent, const std::exception& e)
{
    KxGetMsgStream().PutErrorTag().PutEntity(ent).PutText(u": ").PutText(KxUtf8ToU16(e.what())).EndLine();
    return false;
}

// Every whole triple of corner records (a point and a normal each) as one
// facet, placed by the occurrence's transform when there is one.
template <class Corner>
void WriteTriples(KxstlLN& writer, const std::vector<Corner>& r, const KxviewMATRIX* xf)
{
    for (size_t k = 0; k + 2 < r.size(); k += 3) {
        double p[3][3], n[3][3];
        for (int c = 0; c < 3; ++c) {
            std::copy_n(r[k + size_t(c)].point, 3, p[c]);
            std::copy_n(r[k + size_t(c)].normal, 3, n[c]);
            if (xf) {
                xf->XformPts(p[c], 1, 3, true, true);
                xf->XformNormal(n[c]);
            }
        }
        writer.WriteFacet(p[0], p[1], p[2], n[0], n[1], n[2]);
    }
}

} // namespace

bool KxStlWriteEnt(KxstlLN& writer, KxtessLOG& log, KxdbTOPent* ent, KxdrawPATH* path)
{
    if (!ent)
        return true;
    switch (ent->TypeCode()) {
    case KxdbTypeSurface:
        return KxStlWriteSurface(writer, log, ent, path);
    case KxdbTypeBody:
        return KxStlWriteBody(writer, log, ent, path);
    case KxdbTypeInstance:
        return KxStlWriteInstance(writer, log, ent, path);
    case KxdbTypePolygon:
        return KxStlWriteMesh(writer, ent, path);
    default:
        return true;
    }
}

bool KxStlWriteInstance(KxstlLN& writer, KxtessLOG& log, KxdbTOPent* ent, KxdrawPATH* path)
{
    auto* inst = static_cast<KxdbINSTANCE*>(ent);
    std::unique_ptr<KxdrawPATH> own;
    if (!path) {
        own = std::make_unique<KxdrawPATH>();
        path = own.get();
    }
    // A path that already holds this instance (a cycle) or is too deep is not followed.
    if (path->Count() >= kMaxNesting || path->IndexOf(inst) >= 0)
        return true;
    if (inst->BlankedP(KxdrawPATH::IfNotEmpty(path)))
        return true;
    KxdbINSTgroup* group = inst->Group();
    if (!group)
        return true;
    path->Push(inst);
    bool ok = true;
    for (const KxrPTR<KxdbTOPent>& member : group->Members())
        if (!(ok = KxStlWriteEnt(writer, log, member.get(), path)))
            break;
    path->PopLast();
    return ok;
}

bool KxStlWriteBody(KxstlLN& writer, KxtessLOG& log, KxdbTOPent* ent, KxdrawPATH* path)
{
    const KxdrawPATH* occurrence = KxdrawPATH::IfNotEmpty(path);
    if (ent->BlankedP(occurrence))
        return true;
    auto* body = dynamic_cast<KxdbBODY*>(ent);
    if (!body)
        return NotAvailable(u"bodies without topology");
    double shapeSize = 0.0;
    if (KxdbMODEL* model = body->Model())
        model->GetSize(shapeSize);
    const KxtessACCURACY acc = ExportAccuracy();
    std::unique_ptr<KxtessBODY> tess;
    try {
        tess = KxTessBodyForExport(*body, shapeSize, KxGetTolerances(), acc, true, &log);
    } catch (const std::exception& e) {
        // Invalid edge geometry: the body cannot be written, and the export says so.
        return GeometryRefused(body, e);
    }
    const std::unique_ptr<KxviewMATRIX> xf = KxPathXformWith(occurrence, nullptr);
    KxprogSINK& meter = KxGetProgSink();
    for (size_t i = 0; i < tess->FaceCount(); ++i) {
        const KxdbFACE* face = tess->Face(i);
        meter.AddProgress(1);
        if (face->bad != 0 || face->tiny != 0 || face->BlankedP(occurrence))
            continue;
        if (tess->FailedP(i)) {
            // The rest of the body is written; the face that is missing is named.
            KxmsgSTREAM& ms = KxGetMsgStream();
            ms.PutWarningTag().PutEntity(face).PutText(u": ");
            ms.PutText(KxUtf8ToU16(tess->FailureText(i))).EndLine();
            continue;
        }
        const std::vector<KxtessFACETpt>& r = tess->Facets(i);
        WriteTriples(writer, r, xf.get());
    }
    return true;
}

bool KxStlWriteSurface(KxstlLN& writer, KxtessLOG& log, KxdbTOPent* ent, KxdrawPATH* path)
{
    KxGetProgSink().AddProgress(1);
    const KxdrawPATH* occurrence = KxdrawPATH::IfNotEmpty(path);
    if (ent->BlankedP(occurrence))
        return true;
    auto* free = dynamic_cast<KxdbTOPbsplSRF*>(ent);
    if (!free || !free->Srf())
        return NotAvailable(u"surfaces without geometry");
    double overall = 0.0, shapeSize = 0.0;
    if (KxdbMODEL* model = free->Model())
        overall = model->GetSize(shapeSize);
    std::vector<KxsrfFACETpt> tris;
    try {
        tris = KxTessSurfaceForExport(*free->Srf(), overall, ExportAccuracy(), &log);
    } catch (const std::exception& e) {
        return GeometryRefused(free, e);
    }
    const std::unique_ptr<KxviewMATRIX> xf = KxPathXformWith(occurrence, nullptr);
    WriteTriples(writer, tris, xf.get());
    return true;
}

bool KxStlWriteMesh(KxstlLN& writer, KxdbTOPent* ent, KxdrawPATH* path)
{
    auto* mesh = static_cast<KxdbPOLYGON*>(ent);
    const KxdrawPATH* occurrence = KxdrawPATH::IfNotEmpty(path);
    if (mesh->BlankedP(occurrence))
        return true;
    KxprogSINK& meter = KxGetProgSink();
    const std::unique_ptr<KxviewMATRIX> xf = KxPathXformWith(occurrence, nullptr);
    KxfacetITER it = mesh->Begin();
    int64_t unreported = 0;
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
        if (++unreported == kFacetProgressStep) {
            meter.AddProgress(static_cast<double>(unreported));
            unreported = 0;
        }
    }
    if (unreported > 0)
        meter.AddProgress(static_cast<double>(unreported));
    return true;
}

bool KxStlExportFile(KxdbMODEL& model, const std::u16string& path, bool binary, const Kxtolerances&)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    KxprogSINK& meter = KxGetProgSink();
    KxoutputFILE file(KxPathToNative(path));
    if (!file.Open()) {
        ms.PutText(KxInsertArg(KxLoadString(KxstrCannotOpenOutput), path)).EndLine();
        return false;
    }
    bool ok = true;
    // At most four distance warnings and one depth warning from the refinement of this export.
    KxtessLOG log(4);
    {
        KxstlLN writer(nullptr, &file.Stream(), binary);
        ok = writer.WriteHeader(file.Stream(), path);
        // The writing phase advances with the faces and free surfaces and with the facets of
        // the meshes.
        meter.SetPhaseTotal(std::max<int64_t>(model.CountFaces(true, true), 1));
        for (int32_t i = 0; ok && i < model.TableCount(); ++i)
            if (KxdbTOPent* e = model.EntAt(i))
                ok = KxStlWriteEnt(writer, log, e, nullptr);
        if (ok)
            writer.WriteEnd();
    }
    if (!ok || !file.Commit()) {
        KxReportWriteFailure(path, file.Error());
        meter.EndPhase();
        return false;
    }
    ms.PutInfoTag().PutText(KxLoadString(KxstrWriteDone)).PutText(u" ").PutText(path).EndLine();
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
