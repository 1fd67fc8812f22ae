// The import's decision of which shells to turn, taken from a coarse mesh where that is sure of
// the signs, against the decision taken from the export tessellation of every closed body: the
// same on every closed body of the corpus files (STEP, IGES, ACIS, Parasolid, VDA-FS), with each
// body's shells as the import left them and all turned over (a shell's decision reads its own
// volume and box alone, so the two cover whatever state the import met). More files can be
// named one a line in the file QUORLIN_ORIENT_FILES names (e.g. a list of KiCad's models).
#include <gtest/gtest.h>

#include "platform/tests/KxcorpusDIR.h"

#include "app/KxbatchRUN.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "import/KxbodyORIENT.h"
#include "measure/KxfaceINTEG.h"
#include "model/KxdbBREP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "program/KxfileREGISTRY.h"
#include "tessellation/KxtessEXPORT.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace
{

// The decision as the export tessellation gives it.
class KxmeshVOLUMES final : public KximportSERVICES
{
  public:
    bool ShellVolumes(KxdbBODY& body, std::vector<double>& volumes, double meshSize) override
    {
        return KxShellVolumes(body, volumes, meshSize);
    }
};

struct Tally {
    size_t files = 0, bodies = 0, shells = 0, equal = 0, sure = 0, turned = 0;
    std::vector<std::string> differ;
};

void CollectBodies(KxdbTOPent& e, std::set<KxdbBODY*>& bodies, int depth)
{
    if (depth > 50)
        return;
    if (e.TypeCode() == KxdbTypeBody) {
        bodies.insert(static_cast<KxdbBODY*>(&e));
    } else if (e.TypeCode() == KxdbTypeInstance) {
        KxgroupVISIT visit(static_cast<KxdbINSTANCE&>(e).Group());
        if (visit.Group())
            for (const auto& m : visit.Group()->Members())
                CollectBodies(*m, bodies, depth + 1);
    }
}

void TurnAll(KxdbBODY& body)
{
    KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> shells(body.Shells());
    while (KxdbSHELL* s = shells.NextItem()) {
        KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> faces(s->Faces());
        while (KxdbFACE* f = faces.NextItem())
            f->SwapUV();
    }
    body.ClearCaches();
}

// Both decisions on the body as it is; false when they differ.
bool SameDecision(KxdbBODY& body, double size, Tally& t)
{
    KxmeshVOLUMES mesh;
    std::vector<KxdbSHELL*> byMesh, byProduct;
    const bool a = KxShellsToTurn(body, true, size, mesh, byMesh);
    const bool b = KxShellsToTurn(body, true, size, KxImportServices(), byProduct);
    std::vector<double> signs;
    t.sure += KxShellVolumeSigns(body, signs, size) ? 1 : 0;
    t.turned += byMesh.size();
    const bool same = a == b && byMesh == byProduct;
    if (same)
        t.equal += static_cast<size_t>(body.ShellCount());
    return same;
}

// The closed bodies of a file read as the batch run reads it, and the model's size; false when
// the file gave no model.
bool ReadClosedBodies(const std::filesystem::path& file, KxdbMODEL& model,
                      std::vector<KxrPTR<KxdbTOPent>>& ents, std::vector<KxdbBODY*>& closed, double& size)
{
    if (!KxReadGaveModelP(KxReadBatchInput(model, KxUtf8ToU16(file.string()), {}, &ents)))
        return false;
    std::set<KxdbBODY*> bodies;
    for (const KxrPTR<KxdbTOPent>& e : ents)
        CollectBodies(*e, bodies, 0);
    for (KxdbBODY* b : bodies)
        if (b->kind == KxdbBODY::kClosed)
            closed.push_back(b);
    size = 0.0;
    model.GetSize(size);
    return true;
}

void CheckFile(const std::filesystem::path& file, Tally& t)
{
    KxdbMODEL model(KxDefaultTypeNames());
    std::vector<KxrPTR<KxdbTOPent>> ents;
    std::vector<KxdbBODY*> bodies;
    double size = 0.0;
    if (!ReadClosedBodies(file, model, ents, bodies, size))
        return;
    ++t.files;
    for (KxdbBODY* b : bodies) {
        t.bodies += 2;
        t.shells += 2 * static_cast<size_t>(b->ShellCount());
        const bool asLeft = SameDecision(*b, size, t);
        TurnAll(*b);
        const bool turned = SameDecision(*b, size, t);
        TurnAll(*b);
        if (!asLeft || !turned)
            t.differ.push_back(file.filename().string() + " body " + std::to_string(b->ShellCount()) +
                               " shells" + (asLeft ? "" : " (as left)") + (turned ? "" : " (turned)"));
    }
}

void Report(const char* what, const Tally& t)
{
    std::printf("[ ORIENT ] %s: %zu files, %zu bodies, %zu shells, %zu decisions equal, %zu sure from the "
                "coarse mesh, %zu shells turned\n",
                what, t.files, t.bodies, t.shells, t.equal, t.sure, t.turned);
    for (const std::string& d : t.differ)
        std::printf("[ ORIENT ] differs: %s\n", d.c_str());
}

TEST(OrientCorpus, CoarseDecisionsEqualTheExportMeshOnes)
{
    KX_REQUIRE_CORPUS("step");
    KxInstallProgramHooks();
    Tally t;
    for (const char* folder : {"step", "iges", "sat", "xt", "vda"}) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(KxCorpusPath(folder)))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            SCOPED_TRACE(f.string());
            CheckFile(f, t);
        }
    }
    Report("corpus", t);
    EXPECT_GT(t.bodies, 0u);
    EXPECT_EQ(t.equal, t.shells);
    EXPECT_TRUE(t.differ.empty());

    // Files of the caller's choosing.
    const char* list = std::getenv("QUORLIN_ORIENT_FILES");
    if (!list)
        return;
    Tally more;
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            CheckFile(line, more);
    Report(list, more);
    EXPECT_EQ(more.equal, more.shells);
}

// The share of the signed volume that a plane's loops give (KxPlanarFaceVolume) against the sum
// over the plane's triangles in the export tessellation: the same on every planar face of the
// closed bodies of the STEP and IGES files, within a millionth of the cube of the body's size.
TEST(OrientCorpus, PlanesGiveTheirTrianglesShare)
{
    KX_REQUIRE_CORPUS("step");
    KxInstallProgramHooks();
    size_t planes = 0, given = 0;
    std::vector<std::string> differ;
    for (const char* folder : {"step", "iges"}) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(KxCorpusPath(folder)))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            KxdbMODEL model(KxDefaultTypeNames());
            std::vector<KxrPTR<KxdbTOPent>> ents;
            std::vector<KxdbBODY*> bodies;
            double size = 0.0;
            if (!ReadClosedBodies(file, model, ents, bodies, size))
                continue;
            for (KxdbBODY* b : bodies) {
                const double side = b->GetBox(false, nullptr).MaxSide();
                std::unique_ptr<KxtessBODY> job = KxTessBodyForExport(*b, size, KxGetTolerances());
                for (size_t i = 0; i < job->FaceCount(); ++i) {
                    const KxdbFACE* f = job->Face(i);
                    if (job->FailedP(i) || f->tiny || f->bad || !f->GetSurface() ||
                        !f->GetSurface()->GetSrfBdryStat(job->Tolerances()).planar)
                        continue;
                    ++planes;
                    Kxtolerances tol = job->Tolerances();
                    double v = 0.0;
                    if (!KxPlanarFaceVolume(*job, i, tol, v))
                        continue;
                    ++given;
                    double w = 0.0;
                    const std::vector<KxtessFACETpt>& t = job->Facets(i);
                    for (size_t k = 0; k + 2 < t.size(); k += 3) {
                        const double* p = t[k].point;
                        const double* q = t[k + 1].point;
                        const double* r = t[k + 2].point;
                        const double a[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
                        const double c[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
                        w += 0.5 * (p[0] * (a[1] * c[2] - a[2] * c[1]) + p[1] * (a[2] * c[0] - a[0] * c[2]) +
                                    p[2] * (a[0] * c[1] - a[1] * c[0]));
                    }
                    if (!(std::fabs(v - w) <= 1e-6 * side * side * side))
                        differ.push_back(file.filename().string() + " face " + std::to_string(i) + ": " +
                                         std::to_string(v) + " against " + std::to_string(w));
                }
            }
        }
    }
    std::printf("[ ORIENT ] %zu planar faces, %zu given by their loops\n", planes, given);
    for (const std::string& d : differ)
        std::printf("[ ORIENT ] plane differs: %s\n", d.c_str());
    EXPECT_GT(given, 0u);
    EXPECT_TRUE(differ.empty());
}

} // namespace
