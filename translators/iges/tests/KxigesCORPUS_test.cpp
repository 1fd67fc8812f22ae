// Every IGES file of the shared corpus read through the reader: the entity counts by type agree
// with a plain count of the directory section, every entity of a handled type is read, and the
// global section fields of the files we know come out as written. Imported and translated to
// STL, each file the table knows gives the bodies, faces and facets the table says.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>

#include <filesystem>
#include <fstream>
#include <map>
#include <cstdio>
#include <sstream>

#include "app/KxfileTYPES.h"
#include "app/KxtransOPTIONS.h"
#include "app/tests/KxrunPROGRAM.h"
#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxquadFIT.h"
#include "geometry/KxsrfPROJECT.h"
#include "import/KxdbIMPORT.h"
#include "import/KximportMERGE.h"
#include "translators/iges/tests/KxigesTEST.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxsourceSYSTEM.h"
#include "foundation/KxmsgSTREAM.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesENT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "translators/iges/KxigesREAD.h"
#include "translators/iges/KxigesIMPORT.h"
#include "app/KxpendingNAMES.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/tests/KxcorpusDIR.h"

namespace
{
namespace fs = std::filesystem;

std::vector<fs::path> CorpusFiles()
{
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(KxCorpusPath("iges"))) {
        std::string ext = e.path().extension().string();
        for (char& c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".igs" || ext == ".iges")
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Reads one file with the messages going to log.
bool ReadCorpusFile(const fs::path& path, KxigesMODEL& ctx, std::ostringstream& log)
{
    KxResetTransOptions();
    KxResetMsgStream();
    KxGetMsgStream() = KxmsgSTREAM(&log);
    const bool ok = KxReadGaveModelP(KxIgesReadModel(ctx, path.u16string()));
    KxResetMsgStream();
    return ok;
}

// Type numbers of the first records of the directory entries, counted straight from the text.
std::map<int, int> DirectoryCounts(const fs::path& path)
{
    std::map<int, int> counts;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.size() >= 80 && line[72] == 'D' && std::stoi(line.substr(73, 7)) % 2 == 1)
            ++counts[std::stoi(line.substr(0, 8))];
    }
    return counts;
}

struct Known {
    const char* file;
    const char* system;
    int unitsFlag;
    const char* unitsName;
    int origin;
};

const Known kKnown[] = {
    {"ansys_bracket.iges", "Spatial Corp.", 1, "IN", 13},
    {"freecad_SOD_323.igs", "Open CASCADE 6.5", 2, "MM", 0},
    {"occt_hammer.iges", "MATRA-DATAVISION EUCLID-QUANTUM", 2, "MM", 0},
    // A damaged Global section: the units flag written as 0 and the units name left empty.
    {"occtdata_bad_header.igs", "Rhinoceros ( Sep 24 1998 )", 0, "", 0},
};

TEST(IgesCorpus, EveryFileReads)
{
    KX_REQUIRE_CORPUS("iges");
    const auto files = CorpusFiles();
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::ostringstream log;
        KxigesMODEL ctx{KxGlobalIoContext()};
        ASSERT_TRUE(ReadCorpusFile(path, ctx, log)) << log.str();
        EXPECT_TRUE(ctx.terminated);
        EXPECT_FALSE(ctx.incomplete);
        EXPECT_EQ(ctx.lineErrors, 0) << log.str();
        EXPECT_EQ(ctx.entityErrors, 0) << log.str();

        std::map<int, int> read;
        int unread = 0;
        for (int i = 1; i < ctx.TableSize(); ++i) {
            KxigesAent* e = ctx.At(i);
            ASSERT_NE(e, nullptr);
            ++read[e->FileType()];
            const bool annotation = dynamic_cast<KxigesAannot*>(e) != nullptr;
            if (e->type < kIgesPlaceholderMark && !annotation && !e->readOk)
                ++unread;
        }
        EXPECT_EQ(read, DirectoryCounts(path));
        EXPECT_EQ(unread, 0) << log.str();
        for (const auto& [type, n] : read) {
            if (const KxigesSUMMARYrow* row = ctx.summary.Row(type)) {
                EXPECT_EQ(row->counts[0], n) << type;
            }
        }

        EXPECT_FALSE(ctx.global.nativeSystemId.empty() && ctx.global.preprocessorVersion.empty());
        const bool known = std::any_of(std::begin(kKnown), std::end(kKnown),
                                       [&](const Known& k) { return path.filename() == k.file; });
        if (!known) {
            EXPECT_GE(ctx.global.unitsFlag, 1);
            EXPECT_LE(ctx.global.unitsFlag, 11);
        }
        for (const Known& k : kKnown) {
            if (path.filename() != k.file)
                continue;
            EXPECT_EQ(ctx.global.nativeSystemId, k.system);
            EXPECT_EQ(ctx.global.unitsFlag, k.unitsFlag);
            EXPECT_EQ(ctx.global.unitsName, k.unitsName);
            EXPECT_EQ(KxSourceSystem().code, k.origin);
        }
    }
}

// Every curve and surface of the corpus files in B-spline form: the count of each type that
// converts is printed, and the types whose conversion needs nothing but the entity itself
// (lines, arcs, rational B-spline curves and surfaces) convert whenever their data were read.
TEST(IgesCorpus, CurvesAndSurfacesConvert)
{
    KX_REQUIRE_CORPUS("iges");
    for (const auto& path : CorpusFiles()) {
        SCOPED_TRACE(path.filename().string());
        std::ostringstream log;
        KxigesMODEL ctx{KxGlobalIoContext()};
        ASSERT_TRUE(ReadCorpusFile(path, ctx, log)) << log.str();
        std::map<int, std::pair<int, int>> counts; // type -> (read, converted)
        for (int i = 1; i < ctx.TableSize(); ++i) {
            KxigesAent* e = ctx.At(i);
            bool converted = false;
            if (auto* c = dynamic_cast<KxigesAcrv*>(e); c && e->type != 142) {
                KxigesCRVpieces pieces;
                converted = c->GetBsplCrv(false, true, &pieces, false) || !pieces.empty();
            } else if (auto* s = dynamic_cast<KxigesAsrf*>(e); s && e->type != 143 && e->type != 144) {
                converted = static_cast<bool>(s->GetBsplSrf());
            } else {
                continue;
            }
            auto& [read, done] = counts[e->FileType()];
            read += e->readOk ? 1 : 0;
            done += converted ? 1 : 0;
        }
        std::string line = path.filename().string() + ":";
        for (const auto& [type, rc] : counts) {
            line +=
                " " + std::to_string(type) + " " + std::to_string(rc.second) + "/" + std::to_string(rc.first);
            if (type == 100 || type == 110 || type == 126 || type == 128 || type == 102) {
                EXPECT_EQ(rc.second, rc.first) << type;
            }
        }
        std::printf("converted/read %s\n", line.c_str());
    }
}

// What each corpus file holds once imported as the program imports it (read, converted, merged
// into the model with the bodies prepared and oriented) and what its STL translation gives. The
// counts were taken from this program and agree with an independent reader's count of solids and
// faces. A file of the folder that the table does not know is imported and translated all the
// same, without content expectations: a message names it.
enum class KxstlMESH {
    Closed, // every facet side used once each way
    Open,   // loose surfaces: sides along their free boundaries
    Leaky,  // a solid whose mesh does not close yet: at most leaks unpaired sides
};

struct IgesCorpusFILE {
    const char* file;
    int solids;      // closed bodies
    int sheets;      // open bodies
    int solidFaces;  // faces of the closed bodies
    int sheetFaces;  // faces of the open bodies
    int curves;      // free curves at the top level
    int others;      // other top-level entities (points, annotations, assemblies)
    const char* row; // the processing summary's row of what became the bodies
    int facetsMin;   // facets of the STL translation
    int facetsMax;
    KxstlMESH mesh;
    int leaks; // Leaky: unpaired facet sides at most
    // Facet sides that the mesh runs twice the same way at most: loose faces of one part are wound
    // one way (0 where every face meets its neighbours at shared end points).
    int sameWay = 0;
};

const IgesCorpusFILE kCorpusFiles[] = {
    // Loose trimmed surfaces (144): each becomes a one-face open body.
    {"ansys_bracket.iges", 0, 73, 0, 73, 0, 0, "TrimmedParametricSurface", 3600, 5000, KxstlMESH::Open, 0},
    {"freecad_SOD_323.igs", 0, 75, 0, 75, 0, 0, "TrimmedParametricSurface", 190, 260, KxstlMESH::Open, 0},
    {"occt_hammer.iges", 0, 45, 0, 45, 0, 0, "TrimmedParametricSurface", 3700, 5100, KxstlMESH::Open, 0},
    // The impeller's blades meet their hub at points of their own, not at shared ends: some sides
    // stay wound both ways (267 measured here).
    {"pyiges_impeller.igs", 0, 277, 0, 277, 0, 0, "TrimmedParametricSurface", 32000, 44000, KxstlMESH::Open,
     0, 270},
    // Manifold solids (186) with their shells, faces, loops, edge and vertex lists.
    {"occtbrep_TO-220-3_Vertical.igs", 1, 0, 48, 0, 0, 0, "MSBO", 400, 550, KxstlMESH::Closed, 0},
    {"occtbrep_component8.igs", 1, 0, 21, 0, 0, 0, "MSBO", 2300, 3200, KxstlMESH::Closed, 0},
    // The screw's head is the lemon of a torus whose minor radius exceeds its major one: closed,
    // as from STEP (Open CASCADE 7.6 on this file: volume 3788.27, area 1929.33; the mesh at the
    // default chord 3774.6 and 1927.7).
    {"occtbrep_screw.igs", 1, 0, 10, 0, 0, 0, "MSBO", 900, 1250, KxstlMESH::Closed, 0},
    // The halter closes from IGES as from STEP (573 unpaired sides before the edge points kept
    // their order on the faces, 6 before the pcurve of an edge that begins on a face's collapsed
    // side, a pole, was made from the edge's other end).
    {"calculix_halter.igs", 1, 0, 105, 0, 0, 0, "MSBO", 13500, 18700, KxstlMESH::Closed, 0, 2},
};

const IgesCorpusFILE* KnownCorpusFile(const fs::path& path)
{
    for (const IgesCorpusFILE& k : kCorpusFiles)
        if (path.filename() == k.file)
            return &k;
    std::printf("[ CORPUS   ] %s is not in the table of corpus files: read and translated without "
                "content expectations\n",
                path.filename().string().c_str());
    return nullptr;
}

// What an import made, counted the way the table counts.
struct IgesIMPORTED {
    int solids = 0, sheets = 0, solidFaces = 0, sheetFaces = 0, curves = 0, others = 0, removed = 0;
};

TEST(IgesCorpus, ImportedAsTheTableSays)
{
    KX_REQUIRE_CORPUS("iges");
    const auto files = CorpusFiles();
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const IgesCorpusFILE* known = KnownCorpusFile(path);
        std::ostringstream log;
        KxigesMODEL ctx{KxGlobalIoContext()};
        ASSERT_TRUE(ReadCorpusFile(path, ctx, log)) << log.str();
        KxResetMsgStream();
        KxGetMsgStream() = KxmsgSTREAM(&log);
        KxdbMODEL model(KxDefaultTypeNames());
        KxpendingNAMES names;
        std::vector<KxrPTR<KxdbTOPent>> ents;
        KxIgesImport(ctx.io, model, ctx, names, ents);
        std::vector<KxrPTR<KxdbTOPent>> shown;
        IgesIMPORTED got;
        got.removed = KxMergeImportedEnts(model, ents, shown, ctx.ownFile, KxFT_IGES, KxGetTolerances());
        KxResetMsgStream();
        for (const auto& e : ents) {
            switch (e->TypeCode()) {
            case KxdbTypeBody: {
                const auto* b = static_cast<const KxdbBODY*>(e.get());
                const bool closed =
                    b->kind == KxdbBODY::kClosed && b->AllShellsClosedP() && !b->HasFreeEdgesP();
                ++(closed ? got.solids : got.sheets);
                (closed ? got.solidFaces : got.sheetFaces) += b->FaceCount();
                break;
            }
            case KxdbTypeCurve:
            case KxdbTypeComposite:
                ++got.curves;
                break;
            default:
                ++got.others;
            }
        }
        std::printf("%s: %d solids (%d faces), %d sheets (%d faces), %d curves, %d others, %d removed\n",
                    path.filename().string().c_str(), got.solids, got.solidFaces, got.sheets, got.sheetFaces,
                    got.curves, got.others, got.removed);
        if (!known)
            continue;
        EXPECT_EQ(got.removed, 0) << log.str();
        EXPECT_EQ(got.solids, known->solids) << log.str();
        EXPECT_EQ(got.sheets, known->sheets) << log.str();
        EXPECT_EQ(got.solidFaces, known->solidFaces);
        EXPECT_EQ(got.sheetFaces, known->sheetFaces);
        EXPECT_EQ(got.curves, known->curves);
        EXPECT_EQ(got.others, known->others);
        EXPECT_EQ(log.str().find("[エラー]"), std::string::npos) << log.str();
        EXPECT_EQ(log.str().find("孤立要素"), std::string::npos) << log.str();
    }
}

// The program itself: every corpus file translated to STL succeeds; a known file prints the
// summary row of what became its bodies and writes the facets the table gives, closed for a solid.
TEST(IgesCorpusCli, TranslatedToStlAsTheTableSays)
{
    KX_REQUIRE_PROGRAM();
    KX_REQUIRE_CORPUS("iges");
    for (const auto& path : CorpusFiles()) {
        SCOPED_TRACE(path.filename().string());
        const IgesCorpusFILE* known = KnownCorpusFile(path);
        const KxtranslateRUN t = KxTranslateToStl(path.string());
        const std::string& out = t.out;
        EXPECT_EQ(t.status, 0) << out;
        EXPECT_NE(out.find("Entity Processing Summary:"), std::string::npos) << out;
        const auto facets = igestest::StlFacets(t.output);
        const size_t unpaired = igestest::StlUnpairedSides(facets);
        std::printf("%s: %zu facets, %zu unpaired sides\n", path.filename().string().c_str(), facets.size(),
                    unpaired);
        if (!known)
            continue;
        EXPECT_TRUE(t.wroteOutput);
        EXPECT_NE(out.find(known->row), std::string::npos) << out;
        EXPECT_EQ(out.find("[エラー]"), std::string::npos) << out;
        // Every face converted gets its facets, slivers too (freecad_SOD_323.igs has four faces
        // about 1.5e-6 wide between two edges; Open CASCADE 7.6 meshes them).
        EXPECT_EQ(out.find("face without boundary"), std::string::npos) << out;
        EXPECT_NE(out.find(std::to_string(facets.size()) + "個のファセットが書き込みされました"),
                  std::string::npos)
            << out;
        EXPECT_GE(static_cast<int>(facets.size()), known->facetsMin);
        EXPECT_LE(static_cast<int>(facets.size()), known->facetsMax);
        std::map<std::array<float, 6>, int> sides;
        for (const auto& f : facets)
            for (int k = 0; k < 3; ++k) {
                const int n = (k + 1) % 3;
                ++sides[{f[3 * k], f[3 * k + 1], f[3 * k + 2], f[3 * n], f[3 * n + 1], f[3 * n + 2]}];
            }
        const auto sameWay =
            std::count_if(sides.begin(), sides.end(), [](const auto& s) { return s.second > 1; });
        EXPECT_LE(sameWay, known->sameWay);
        switch (known->mesh) {
        case KxstlMESH::Closed:
            EXPECT_EQ(unpaired, 0u);
            break;
        case KxstlMESH::Open:
            EXPECT_GT(unpaired, 0u);
            break;
        case KxstlMESH::Leaky:
            EXPECT_LE(unpaired, static_cast<size_t>(known->leaks));
            break;
        }
    }
}

} // namespace
