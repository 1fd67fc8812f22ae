// The import's decision of which shells to turn, taken from a coarse mesh where that is sure of
// the signs, against the decision taken from the export tessellation of every closed body: the
// same on every closed body of the corpus files (STEP, IGES, ACIS, Parasolid, VDA-FS), with each
// body's shells as the import left them and all turned over (a shell's decision reads its own
// volume and box alone, so the two cover whatever state the import met). More files can be
// named one a line in the file QUORLIN_ORIENT_FILES names (e.g. a list of KiCad's models).
#include <gtest/gtest.h>

#include "platform/tests/KxcorpusDIR.h"

#include "app/KxbatchRUN.h"
#include "import/KxbodyORIENT.h"
#include "measure/KxfaceINTEG.h"
#include "model/KxdbBREP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "program/KxfileREGISTRY.h"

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

void CheckFile(const std::filesystem::path& file, Tally& t)
{
    KxdbMODEL model(KxDefaultTypeNames());
    std::vector<KxrPTR<KxdbTOPent>> ents;
    if (!KxReadGaveModelP(KxReadBatchInput(model, KxUtf8ToU16(file.string()), {}, &ents)))
        return;
    ++t.files;
    std::set<KxdbBODY*> bodies;
    for (const KxrPTR<KxdbTOPent>& e : ents)
        CollectBodies(*e, bodies, 0);
    double size = 0.0;
    model.GetSize(size);
    for (KxdbBODY* b : bodies) {
        if (b->kind != KxdbBODY::kClosed)
            continue;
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

} // namespace
