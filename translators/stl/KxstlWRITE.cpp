#include "translators/stl/KxstlWRITE.h"

#include "app/KxfileTYPES.h"
#include "foundation/KxfailTEXT.h"
#include "foundation/KxprogSINK.h"
#include "app/KxsaveMODEL.h"
#include "app/KxtransOPTIONS.h"
#include "translators/stl/KxstlLN.h"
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
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"
#include "model/KxdbPOLYGON.h"
#include "tessellation/KxtessBUDGET.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/KxtessLOG.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

// Assemblies nest at most this deep; deeper (or cyclic) nesting is not followed.
constexpr int32_t kMaxNesting = 256;
// Mesh facets are reported to the progress meter in steps of this many.
constexpr int64_t kFacetProgressStep = 64;

bool NotAvailable(KxmsgSTREAM& ms, std::u16string_view what)
{
    ms.PutErrorTag()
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

bool GeometryRefused(KxmsgSTREAM& ms, const KxdbENTITY* ent, const std::exception& e)
{
    ms.PutErrorTag().PutEntity(ent).PutText(u": ").PutText(KxUtf8ToU16(KxFailureText(e))).EndLine();
    return false;
}

// Every whole triple of corner records (a point and a normal each) as one
// facet, placed by the occurrence's transform when there is one. A mirroring
// transform reverses the corners' turn, so their order is reversed too and the
// facet keeps facing outwards.
template <class Corner>
void WriteTriples(KxstlLN& writer, const std::vector<Corner>& r, const KxviewMATRIX* xf)
{
    const bool mirrored = xf && xf->MirrorP();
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
        if (mirrored)
            writer.WriteFacet(p[0], p[2], p[1], n[0], n[2], n[1]);
        else
            writer.WriteFacet(p[0], p[1], p[2], n[0], n[1], n[2]);
    }
}

} // namespace

// The held meshes are not file-local: KxstlRUN::STATE, a type the header names, holds them.
// A triangle corner of a mesh kept for later occurrences.
struct HeldCorner {
    double point[3];
    double normal[3];
};

// A body's export tessellation kept for its later occurrences: the faces with
// their triangles (or why they failed), without the work records of the meshing.
class HeldBody
{
  public:
    explicit HeldBody(const KxtessBODY& tess)
    {
        faces_.resize(tess.FaceCount());
        for (size_t i = 0; i < faces_.size(); ++i) {
            FaceMesh& f = faces_[i];
            f.face = tess.Face(i);
            f.failed = tess.FailedP(i);
            if (f.failed)
                f.failure = tess.FailureText(i);
            const std::vector<KxtessFACETpt>& r = tess.Facets(i);
            f.corners.resize(r.size());
            for (size_t k = 0; k < r.size(); ++k) {
                std::copy_n(r[k].point, 3, f.corners[k].point);
                std::copy_n(r[k].normal, 3, f.corners[k].normal);
            }
        }
    }
    size_t FaceCount() const noexcept { return faces_.size(); }
    KxdbFACE* Face(size_t i) const { return faces_[i].face; }
    bool FailedP(size_t i) const { return faces_[i].failed; }
    const std::string& FailureText(size_t i) const { return faces_[i].failure; }
    const std::vector<HeldCorner>& Facets(size_t i) const { return faces_[i].corners; }

  private:
    struct FaceMesh {
        KxdbFACE* face = nullptr;
        bool failed = false;
        std::string failure;
        std::vector<HeldCorner> corners;
    };
    std::vector<FaceMesh> faces_;
};

namespace
{

// One occurrence of a body from its mesh (a KxtessBODY or a HeldBody): every
// face that is neither bad nor hidden in the occurrence (a face without area
// only with the triangles its mesh has). A face whose mesh could not be made
// fails the export, named with the reason: the body written without it would
// be open. False when one did.
template <class Mesh>
bool WriteBodyFaces(KxstlLN& writer, const Mesh& mesh, const KxdrawPATH* occurrence, const KxviewMATRIX* xf)
{
    KxprogSINK& meter = writer.Io().progress;
    bool whole = true;
    for (size_t i = 0; i < mesh.FaceCount(); ++i) {
        const KxdbFACE* face = mesh.Face(i);
        meter.AddProgress(1);
        if (face->bad != 0 || face->BlankedP(occurrence))
            continue;
        if (mesh.FailedP(i)) {
            KxmsgSTREAM& ms = writer.Io().messages;
            ms.PutErrorTag().PutEntity(face).PutText(u": ");
            ms.PutText(KxUtf8ToU16(KxFailureText(mesh.FailureText(i)))).EndLine();
            whole = false;
            continue;
        }
        WriteTriples(writer, mesh.Facets(i), xf);
    }
    return whole;
}

} // namespace

struct KxstlRUN::STATE {
    explicit STATE(const Kxtolerances& t) : tol(t) {}

    // The tolerance set and the accuracy the export's tessellations are made with (its chord
    // raised to what the model can use when a model is written).
    const Kxtolerances& tol;
    KxtessACCURACY acc = ExportAccuracy();
    // A face's mesh could not be made: the export fails.
    bool meshFailed = false;
    // At most four distance warnings and one depth warning from the refinement of the export.
    KxtessLOG log{4};
    // The walk counts occurrences instead of writing them.
    bool counting = false;
    int64_t meshCount = 0;
    // The occurrences of each body and free surface not yet written.
    std::unordered_map<const KxdbTOPent*, int64_t> left;
    std::unordered_map<const KxdbTOPent*, HeldBody> bodies;
    std::unordered_map<const KxdbTOPent*, std::vector<KxsrfFACETpt>> surfaces;

    // Takes one occurrence of ent off its count; whether more are to come.
    bool MoreAfterThisP(const KxdbTOPent* ent)
    {
        const auto it = left.find(ent);
        return it != left.end() && --it->second > 0;
    }
};

KxstlRUN::KxstlRUN() : KxstlRUN(KxGetTolerances()) {}
KxstlRUN::KxstlRUN(const Kxtolerances& tol) : state_(std::make_unique<STATE>(tol)) {}
KxstlRUN::~KxstlRUN() = default;
KxtessLOG& KxstlRUN::Log() noexcept
{
    return state_->log;
}
int64_t KxstlRUN::MeshCount() const noexcept
{
    return state_->meshCount;
}
size_t KxstlRUN::HeldCount() const noexcept
{
    return state_->bodies.size() + state_->surfaces.size();
}

bool KxStlWriteModel(KxstlLN& writer, KxstlRUN& run, KxdbMODEL& model)
{
    KxstlRUN::STATE& s = run.State();
    s.acc = KxUsableAccuracy(model, s.acc, writer.Io().messages);
    bool ok = true;
    for (const bool counting : {true, false}) {
        s.counting = counting;
        for (int32_t i = 0; ok && i < model.TableCount(); ++i)
            if (KxdbTOPent* e = model.EntAt(i))
                ok = KxStlWriteEnt(writer, run, e, nullptr);
    }
    s.counting = false;
    // After a failure the meshes kept for the occurrences not written go now;
    // after a whole walk each went with its body's last occurrence.
    if (!ok) {
        s.bodies.clear();
        s.surfaces.clear();
    }
    s.left.clear();
    return ok;
}

bool KxStlWriteEnt(KxstlLN& writer, KxstlRUN& run, KxdbTOPent* ent, KxdrawPATH* path)
{
    if (!ent)
        return true;
    switch (ent->TypeCode()) {
    case KxdbTypeSurface:
        return KxStlWriteSurface(writer, run, ent, path);
    case KxdbTypeBody:
        return KxStlWriteBody(writer, run, ent, path);
    case KxdbTypeInstance:
        return KxStlWriteInstance(writer, run, ent, path);
    case KxdbTypePolygon:
        // Polygon meshes are written as they are: nothing to count.
        return run.State().counting || KxStlWriteMesh(writer, ent, path);
    default:
        return true;
    }
}

bool KxStlWriteInstance(KxstlLN& writer, KxstlRUN& run, KxdbTOPent* ent, KxdrawPATH* path)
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
        if (!(ok = KxStlWriteEnt(writer, run, member.get(), path)))
            break;
    path->PopLast();
    return ok;
}

bool KxStlWriteBody(KxstlLN& writer, KxstlRUN& run, KxdbTOPent* ent, KxdrawPATH* path)
{
    const KxdrawPATH* occurrence = KxdrawPATH::IfNotEmpty(path);
    if (ent->BlankedP(occurrence))
        return true;
    KxstlRUN::STATE& s = run.State();
    if (s.counting) {
        ++s.left[ent];
        return true;
    }
    auto* body = dynamic_cast<KxdbBODY*>(ent);
    if (!body)
        return NotAvailable(writer.Io().messages, u"bodies without topology");
    const std::unique_ptr<KxviewMATRIX> xf = KxPathXformWith(occurrence, nullptr);
    const bool more = s.MoreAfterThisP(body);
    if (const auto held = s.bodies.find(body); held != s.bodies.end()) {
        const bool whole = WriteBodyFaces(writer, held->second, occurrence, xf.get());
        if (!more)
            s.bodies.erase(held);
        s.meshFailed = s.meshFailed || !whole;
        return whole;
    }
    double shapeSize = 0.0;
    if (KxdbMODEL* model = body->Model())
        model->GetSize(shapeSize);
    std::unique_ptr<KxtessBODY> tess;
    try {
        tess = KxTessBodyForExport(*body, shapeSize, s.tol, s.acc, true, &s.log);
    } catch (const std::exception& e) {
        // Invalid edge geometry: the body cannot be written, and the export says so. Memory
        // that ran out fails the export as a face that could not be meshed does.
        s.meshFailed = s.meshFailed || dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
        return GeometryRefused(writer.Io().messages, body, e);
    }
    ++s.meshCount;
    if (!WriteBodyFaces(writer, *tess, occurrence, xf.get())) {
        s.meshFailed = true;
        return false;
    }
    // The later occurrences are written from the triangles alone.
    if (more)
        s.bodies.emplace(body, HeldBody(*tess));
    return true;
}

bool KxStlWriteSurface(KxstlLN& writer, KxstlRUN& run, KxdbTOPent* ent, KxdrawPATH* path)
{
    KxstlRUN::STATE& s = run.State();
    if (!s.counting)
        writer.Io().progress.AddProgress(1);
    const KxdrawPATH* occurrence = KxdrawPATH::IfNotEmpty(path);
    if (ent->BlankedP(occurrence))
        return true;
    if (s.counting) {
        ++s.left[ent];
        return true;
    }
    auto* free = dynamic_cast<KxdbTOPbsplSRF*>(ent);
    if (!free || !free->Srf())
        return NotAvailable(writer.Io().messages, u"surfaces without geometry");
    const std::unique_ptr<KxviewMATRIX> xf = KxPathXformWith(occurrence, nullptr);
    const bool more = s.MoreAfterThisP(free);
    if (const auto held = s.surfaces.find(free); held != s.surfaces.end()) {
        WriteTriples(writer, held->second, xf.get());
        if (!more)
            s.surfaces.erase(held);
        return true;
    }
    double overall = 0.0, shapeSize = 0.0;
    if (KxdbMODEL* model = free->Model())
        overall = model->GetSize(shapeSize);
    std::vector<KxsrfFACETpt> tris;
    try {
        tris = KxTessSurfaceForExport(*free->Srf(), overall, s.acc, &s.log);
    } catch (const std::exception& e) {
        return GeometryRefused(writer.Io().messages, free, e);
    }
    ++s.meshCount;
    WriteTriples(writer, tris, xf.get());
    if (more)
        s.surfaces.emplace(free, std::move(tris));
    return true;
}

bool KxStlWriteMesh(KxstlLN& writer, KxdbTOPent* ent, KxdrawPATH* path)
{
    auto* mesh = static_cast<KxdbPOLYGON*>(ent);
    const KxdrawPATH* occurrence = KxdrawPATH::IfNotEmpty(path);
    if (mesh->BlankedP(occurrence))
        return true;
    KxprogSINK& meter = writer.Io().progress;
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

KxioRESULT KxStlWriteFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, bool binary,
                          const Kxtolerances& tol)
{
    const KxmsgREDIRECT toContext(&io.messages);
    KxprogSINK& meter = io.progress;
    std::vector<KxioCHECK> checks;
    const auto write = [&](std::ostream& out) {
        KxstlRUN run(tol);
        KxstlLN writer(io, nullptr, &out, binary);
        // The writing phase advances with the faces and free surfaces and with the facets of
        // the meshes.
        // Refused: the writer has named what it could not write.
        KxioRESULT status;
        status.Worsen(KxioSTATUS::Failed);
        if (writer.WriteHeader(out, path)) {
            meter.SetPhaseTotal(std::max<int64_t>(model.CountFaces(true, true), 1));
            // A face that could not be meshed fails the write; what else it could not write
            // refuses it.
            status =
                KxStlWriteModel(writer, run, model)
                    ? KxioRESULT{}
                    : KxOutcome(false, run.State().meshFailed ? KxioSTATUS::Failed : KxioSTATUS::Refused);
        }
        // A file without a facet holds nothing: it is not written.
        if (status.OkP() && writer.FacetCount() == 0)
            status = KxNothingToWrite(io.messages, path);
        if (status.OkP())
            writer.WriteEnd();
        meter.EndPhase();
        checks = std::move(writer.Checks());
        return status;
    };
    KxioRESULT result = KxWriteOutputFile(path, write);
    if (!result.OkP())
        return result;
    for (KxioCHECK& c : checks)
        result.Check(std::move(c.where), std::move(c.what));
    io.messages.PutInfoTag().PutText(KxLoadString(KxstrWriteDone)).PutText(u" ").PutText(path).EndLine();
    return result;
}
