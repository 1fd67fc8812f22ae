// Files of the corpus written as Parasolid XT by the batch translator in every output version: the
// transmit file holds a face, edge and vertex node for every face, edge and vertex of the model and
// a solid body for every closed body; our reader takes every record back; the faces our reader
// converts already (planes bounded by lines) come back as they were written.
#include <gtest/gtest.h>

#include "platform/tests/KxcorpusDIR.h"

#include "app/KxbatchOPTIONS.h"
#include "app/KxbatchRUN.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgHELD.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdrawPATH.h"
#include "model/Kxcolor.h"
#include "translators/xt/KxxtMODEL.h"
#include "program/KxfileREGISTRY.h"
#include "program/tests/KxwriteROUNDtrip.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace
{

using kxwritetest::Count;
using kxwritetest::Topology;

struct XTrow {
    const char* file;
    int version;
};

void PrintTo(const XTrow& row, std::ostream* os)
{
    *os << row.file << " version " << row.version;
}

// Edges whose two uses lie in one face: the seams of closed faces, which the writer leaves out on
// analytic surfaces (the face's loop runs between them).
int SeamEdges(KxdbMODEL& model)
{
    int n = 0;
    for (int32_t i = 0; i < model.TableCount(); ++i)
        if (const auto* body = dynamic_cast<const KxdbBODY*>(model.EntAt(i)))
            for (const KxdbEDGE* e : kxtest::EdgesAndVertices(*body).edges) {
                const KxdbEDGEuse* u = e->RepEu();
                const KxdbEDGEuse* p = u ? u->GetPartner() : nullptr;
                n += p && p != u && p->GetFace() == u->GetFace();
            }
    return n;
}

class XtWriteCorpus : public ::testing::TestWithParam<XTrow>
{
};

TEST_P(XtWriteCorpus, EveryFaceEdgeAndVertexIsWritten)
{
    const XTrow& row = GetParam();
    KX_REQUIRE_CORPUS(row.file);
    KxInstallProgramHooks();
    const fs::path dir = fs::temp_directory_path() / ("qr_xtw_corpus_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path out = dir / "out.x_t";
    ASSERT_EQ(kxwritetest::Translate(KxCorpusPath(row.file), out,
                                     [&](KxbatchOPTIONS& options, KxtransOPTIONS& trans) {
                                         options.xtWriteVersion = row.version;
                                         trans.XtXPortVer = row.version;
                                     }),
              0);
    ASSERT_NE(KxGetModelHolder().model, nullptr);
    const Topology before = Count(*KxGetModelHolder().model);
    ASSERT_GT(before.faces, 0);

    KxxtMODEL xt;
    {
        KxmsgHELD held;
        KxmsgREDIRECT to(&held.Stream());
        ASSERT_TRUE(KxXtReadModel(KxGlobalIoContext(), xt, out.u16string())) << held.Text();
    }
    ASSERT_NE(xt.version, nullptr);
    const int schema[] = {11004, 12103, 13006, 14000, 15003};
    EXPECT_EQ(xt.version->schemaNumber, schema[row.version - 11]);
    std::map<int, int> census;
    int solids = 0;
    for (int32_t i = 1; i < xt.Count(); ++i)
        if (const KxxtENTITY* n = xt.NodeAt(i)) {
            ++census[n->TypeCode()];
            if (const auto* b = dynamic_cast<const KxxtBODY*>(n))
                solids += b->bodyType == 1;
        }
    std::printf("[ XT OUT ] %s v%d: faces %d/%d edges %d/%d vertices %d/%d solids %d/%d\n", row.file,
                row.version, before.faces, census[14], before.edges, census[16], before.vertices, census[18],
                before.closed, solids);
    EXPECT_EQ(census[14], before.faces);
    // Seam edges of analytic faces are not written.
    const int seams = SeamEdges(*KxGetModelHolder().model);
    EXPECT_LE(census[16], before.edges);
    EXPECT_GE(census[16], before.edges - seams);
    EXPECT_EQ(census[18], before.vertices);
    EXPECT_EQ(solids, before.closed);
    EXPECT_EQ(census[12], before.bodies);
    // Two half-edges an edge.
    EXPECT_EQ(census[17], 2 * census[16]);
    // Every line ends in CR LF and holds at most 80 characters.
    std::ifstream in(out, std::ios::binary);
    std::string line;
    size_t lines = 0, longest = 0;
    bool crlf = true;
    while (std::getline(in, line)) {
        ++lines;
        crlf = crlf && !line.empty() && line.back() == '\r';
        longest = std::max(longest, line.size() - (line.empty() ? 0 : 1));
    }
    EXPECT_TRUE(crlf);
    EXPECT_LE(longest, 80u);
    EXPECT_GT(lines, 10u);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Files, XtWriteCorpus,
    ::testing::Values(XTrow{"step/occt_screw.step", 11}, XTrow{"step/occt_screw.step", 12},
                      XTrow{"step/occt_screw.step", 13}, XTrow{"step/occt_screw.step", 14},
                      XTrow{"step/occt_screw.step", 15}, XTrow{"sat/inventorloader_Dice.sat", 11},
                      XTrow{"sat/inventorloader_Dice.sat", 15}));

// The colours each placed solid shows, one text a placement (its faces' colours, sorted), sorted:
// a face's own colour, else the one stored on its body for the placement, else the body's own,
// else the nearest one its occurrences hold.
std::vector<std::string> PlacedColours(KxdbMODEL& model)
{
    const Kxcolor* none = KxGetColorTable().DefaultEntityColor();
    const auto shown = [none](const Kxcolor* c) { return c && c != none ? c : nullptr; };
    const auto text = [](const Kxcolor* c) {
        if (!c)
            return std::string("none");
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", c->rgba[0], c->rgba[1], c->rgba[2]);
        return std::string(buf);
    };
    std::vector<std::string> out;
    KxdbMODELiter it(model, [](const KxdbTOPent* e) { return dynamic_cast<const KxdbBODY*>(e) != nullptr; });
    while (KxdbTOPent* e = it.Next()) {
        auto* body = static_cast<KxdbBODY*>(e);
        const KxdrawPATH& path = it.Path();
        const Kxcolor* handed = nullptr;
        for (int32_t i = path.Count() - 1; i >= 0 && !handed; --i)
            handed = shown(path[i]->OwnColor());
        const Kxcolor* own = shown(body->GetPathColor(KxdrawPATH::IfNotEmpty(&path)));
        if (!own)
            own = shown(body->OwnColor());
        std::set<std::string> faces;
        KxtopoWALK walk(*body);
        while (KxdbFACE* f = walk.NextFace()) {
            const Kxcolor* c = shown(f->OwnColor());
            faces.insert(text(c ? c : own ? own : handed));
        }
        std::string all;
        for (const std::string& f : faces)
            all += (all.empty() ? "" : ", ") + f;
        out.push_back(all);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Solids placed more than once and coloured by their occurrences (an overriding colour in the
// context of one placement, of a sub-assembly's placement, a colour on a mapped item) keep the
// colour of every placement through XT.
TEST(XtWriteOccurrences, EveryPlacementKeepsItsColour)
{
    KxInstallProgramHooks();
    const fs::path seeds = fs::path(QUORLIN_SOURCE_DIR) / "translators/step/fuzz/seeds/step_import";
    const fs::path dir = fs::temp_directory_path() / ("qr_xtw_occ_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const char* file : {"occurrence_colours.stp", "occurrence_colours_mapped.stp"}) {
        SCOPED_TRACE(file);
        const fs::path out = dir / "out.x_t";
        ASSERT_EQ(kxwritetest::Translate(seeds / file, out, [](KxbatchOPTIONS&, KxtransOPTIONS&) {}), 0);
        ASSERT_NE(KxGetModelHolder().model, nullptr);
        const std::vector<std::string> before = PlacedColours(*KxGetModelHolder().model);
        EXPECT_EQ(before.size(), 5u);
        EXPECT_GE(std::set<std::string>(before.begin(), before.end()).size(), 3u);
        ASSERT_EQ(kxwritetest::Translate(out, dir / "back.qrn", [](KxbatchOPTIONS&, KxtransOPTIONS&) {}), 0);
        ASSERT_NE(KxGetModelHolder().model, nullptr);
        EXPECT_EQ(PlacedColours(*KxGetModelHolder().model), before);
    }
    fs::remove_all(dir);
}

} // namespace
