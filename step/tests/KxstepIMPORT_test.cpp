// The conversion of STEP files into model entities: topology, bodies, assemblies, colours and
// layers, hostile inputs, and the corpus files.
#include "analysis/KxcrvPROJECT.h"
#include "analysis/KxquadFIT.h"
#include "analysis/KxsrfPROJECT.h"
#include "app/KxfileTYPES.h"
#include "app/KxpendingNAMES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdbIMPORT.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxtopoWALK.h"
#include "model/Kxcolor.h"
#include "model/Kxlayer.h"
#include "platform/KxwideTEXT.h"
#include "platform/tests/KxcorpusDIR.h"
#include "step/KxstepCONVERT.h"
#include "step/KxstepIMPORT.h"
#include "step_test_util.h"
#include "tessellation/KxprepBODY.h"

#include <cfloat>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// The program's hooks that the merge of imported bodies needs.
void InstallHooks()
{
    static const bool done = [] {
        KxInstallSrfProjection();
        KxInstallCrvProjection();
        KxInstallQuadFit2D();
        KxSetBodyPreparation([](KxdbBODY& body, bool ownFile, int32_t, Kxtolerances& tol) {
            KxprepIMPORT import;
            import.cleanInput = ownFile;
            return KxPrepareImportedBody(body, 1, tol, import);
        });
        return true;
    }();
    (void)done;
}

// What one import made, the merge run on it.
struct KxstepIMPORTED {
    std::unique_ptr<KxdbMODEL> model = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
    std::vector<KxrPTR<KxdbTOPent>> top;
    std::vector<KxdbBODY*> bodies; // every distinct body, also inside assemblies
    std::vector<KxdbINSTANCE*> instances;
    int32_t removed = 0;
    bool ok = false;
};

void Collect(KxdbTOPent* e, KxstepIMPORTED& r, std::set<const KxdbENTITY*>& seen, int depth)
{
    if (!e || depth > 50 || !seen.insert(e).second)
        return;
    if (e->TypeCode() == 11)
        r.bodies.push_back(static_cast<KxdbBODY*>(e));
    if (e->TypeCode() == 12) {
        auto* inst = static_cast<KxdbINSTANCE*>(e);
        r.instances.push_back(inst);
        if (KxdbINSTgroup* g = inst->Group())
            for (const auto& m : g->Members())
                Collect(m.get(), r, seen, depth + 1);
    }
}

KxstepIMPORTED ImportFile(const fs::path& file)
{
    InstallHooks();
    KxstepIMPORTED r;
    KxreadRESULT read;
    KxpendingNAMES names;
    r.ok = KxStepImportFile(*r.model, KxUtf8ToU16(file.string()), read, &names);
    std::vector<KxrPTR<KxdbTOPent>> shown;
    r.removed = KxMergeImportedEnts(*r.model, read.newEnts, shown, read.ownFile, 1, KxGetTolerances());
    KxApplyPendingNames(names, r.model->NameTable());
    r.top = read.newEnts;
    std::set<const KxdbENTITY*> seen;
    for (const auto& e : r.top)
        Collect(e.get(), r, seen, 0);
    return r;
}

KxstepIMPORTED ImportText(const std::string& data)
{
    const fs::path dir = fs::temp_directory_path() / ("step_conv_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "part.stp";
    std::ofstream(file, std::ios::binary) << KxStepFile(data);
    KxstepIMPORTED r = ImportFile(file);
    fs::remove_all(dir);
    return r;
}

int FaceTotal(const std::vector<KxdbBODY*>& bodies)
{
    int n = 0;
    for (const KxdbBODY* b : bodies)
        n += b->FaceCount();
    return n;
}

// Faces the preparation could not make ready (they are neither shown nor exported).
std::vector<std::string> BadFaces(const std::vector<KxdbBODY*>& bodies)
{
    std::vector<std::string> out;
    for (const KxdbBODY* b : bodies) {
        KxtopoWALK walk(*b);
        while (KxdbFACE* f = walk.NextFace())
            if (f->bad) {
                int32_t n = -1, node = -1;
                f->GetSourceTag(n, node);
                out.push_back("#" + std::to_string(n));
            }
    }
    return out;
}

// Faces whose vertices lie off their surfaces by more than tol relative to the body's size.
std::vector<std::string> FacesOffSurface(const std::vector<KxdbBODY*>& bodies, double tol)
{
    std::vector<std::string> out;
    for (KxdbBODY* b : bodies) {
        bool mustFree = false;
        const KxgeomBOX* box = b->GetBox(mustFree, false, nullptr);
        const double size = box ? box->MaxSide() : 1.0;
        if (mustFree)
            delete box;
        KxtopoWALK walk(*b);
        while (KxdbFACE* f = walk.NextFace()) {
            double worst = 0;
            KxtopoWALK uses(*f);
            while (KxdbEDGEuse* eu = uses.NextEu()) {
                if (eu->DegenerateP())
                    continue;
                double uv[2], q[3], dist = DBL_MAX;
                if (KxProjectPtToSrf(*f->GetSurface(), eu->StartVtx()->Point(), uv, q, dist,
                                     KxGetTolerances()) == 0)
                    worst = std::max(worst, dist);
                else
                    worst = DBL_MAX;
            }
            if (worst > tol * size) {
                int32_t n = -1, node = -1;
                f->GetSourceTag(n, node);
                out.push_back("#" + std::to_string(n));
            }
        }
    }
    return out;
}

// ---- real files

TEST(StepCorpusImport, SolidsComeOutClosedWithTheirFaces)
{
    KX_REQUIRE_CORPUS("step");
    const struct {
        const char* file;
        int bodies;   // distinct bodies
        int closed;   // of them closed
        int faces;    // faces of all distinct bodies
        int topLevel; // entities of the result
        // Faces that the body preparation cannot bound yet (loops on closed surfaces that it does
        // not close), by source number.
        std::vector<std::string> unprepared;
    } cases[] = {
        {"ansys_TutorialBoard.stp", 222, 222, 1476, 222, {}},
        {"cadquery_red_cube_blue_cylinder.step", 2, 2, 9, 2, {"#54"}},
        {"kicad_TO-220-3_Vertical.step", 1, 1, 48, 1, {}},
        {"occt_screw.step", 1, 1, 10, 1, {"#1151", "#944"}},
        {"gmsh_component8.step", 1, 1, 21, 1, {}},
        {"gmsh_step_boundary_colors.stp", 1, 1, 6, 1, {}},
        {"adapy_as1-oc-214.stp", 5, 5, 53, 1, {}},
        {"adapy_hullskin_face_0.stp", 1, 0, 1, 1, {}},
        {"ansys_flow_over_cylinder.stp", 1, 0, 1, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportFile(KxCorpusPath(std::string("step/") + c.file));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.removed, 0) << capture.text;
        EXPECT_EQ(static_cast<int>(r.bodies.size()), c.bodies);
        int closed = 0;
        for (const KxdbBODY* b : r.bodies)
            closed += b->kind == KxdbBODY::kClosed && b->AllShellsClosedP() && !b->HasFreeEdgesP();
        EXPECT_EQ(closed, c.closed) << capture.text;
        EXPECT_EQ(FaceTotal(r.bodies), c.faces);
        EXPECT_EQ(BadFaces(r.bodies), c.unprepared);
        EXPECT_EQ(FacesOffSurface(r.bodies, 1e-6), std::vector<std::string>{});
        EXPECT_EQ(static_cast<int>(r.top.size()), c.topLevel);
        EXPECT_FALSE(capture.Has("[エラー]")) << capture.text;
    }
}

} // namespace
