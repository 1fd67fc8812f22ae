// Every IGES file of the shared corpus read through the reader: the entity counts by type agree
// with a plain count of the directory section, every entity of a handled type is read, and the
// global section fields of the files we know come out as written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <cstdio>
#include <sstream>

#include "app/KxtransOPTIONS.h"
#include "app/tests/KxrunPROGRAM.h"
#include "foundation/KxsourceSYSTEM.h"
#include "foundation/KxmsgSTREAM.h"
#include "iges/KxigesCONTEXT.h"
#include "iges/KxigesENT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "iges/KxigesIMPORT.h"
#include "iges/KxigesTODB.h"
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
bool ReadCorpusFile(const fs::path& path, KxigesCONTEXT& ctx, std::ostringstream& log)
{
    KxResetTransOptions();
    KxResetMsgStream();
    KxGetMsgStream() = KxmsgSTREAM(&log);
    const bool ok = KxIgesReadIntoContext(ctx, path.u16string());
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
};

TEST(IgesCorpus, EveryFileReads)
{
    KX_REQUIRE_CORPUS("iges");
    const auto files = CorpusFiles();
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::ostringstream log;
        KxigesCONTEXT ctx;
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
            const bool annotation = dynamic_cast<KxigesANNOTATION*>(e) != nullptr;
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
        EXPECT_GE(ctx.global.unitsFlag, 1);
        EXPECT_LE(ctx.global.unitsFlag, 11);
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
        KxigesCONTEXT ctx;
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

// Each corpus file into a model: every trimmed surface becomes a one-face body, and nothing
// else reaches the top level (their curves and surfaces are parts of the faces).
TEST(IgesCorpus, TrimmedSurfacesBecomeOneFaceBodies)
{
    KX_REQUIRE_CORPUS("iges");
    for (const auto& path : CorpusFiles()) {
        SCOPED_TRACE(path.filename().string());
        std::ostringstream log;
        KxigesCONTEXT ctx;
        ASSERT_TRUE(ReadCorpusFile(path, ctx, log)) << log.str();
        int trimmed = 0, freeCurves = 0;
        for (int i = 1; i < ctx.TableSize(); ++i) {
            const KxigesAent* e = ctx.At(i);
            trimmed += e->type == 144 ? 1 : 0;
            freeCurves += e->CrvP() && e->SubordinateSwitch() == 0 && e->type != 142 ? 1 : 0;
        }
        KxResetMsgStream();
        KxGetMsgStream() = KxmsgSTREAM(&log);
        KxdbMODEL model;
        KxpendingNAMES names;
        const auto ents = KxIgesToDb(model, ctx, names);
        KxResetMsgStream();
        int faces = 0, bodies = 0, curves = 0;
        for (const auto& e : ents) {
            if (e->TypeCode() == KxdbTypeBody) {
                ++bodies;
                faces += static_cast<KxdbBODY*>(e.get())->FaceCount();
            } else if (e->TypeCode() == KxdbTypeCurve) {
                ++curves;
            }
        }
        EXPECT_EQ(bodies, trimmed) << log.str();
        EXPECT_EQ(faces, trimmed);
        EXPECT_EQ(curves, freeCurves);
        EXPECT_EQ(log.str().find("孤立要素"), std::string::npos) << log.str();
    }
}

// The program itself: every corpus file translated to STL prints its summary with the trimmed
// surfaces counted as converted and writes facets.
TEST(IgesCorpusCli, TranslatedToStl)
{
    if (!fs::exists(KxProgramPath()))
        GTEST_SKIP() << "program not built";
    KX_REQUIRE_CORPUS("iges");
    for (const auto& path : CorpusFiles()) {
        SCOPED_TRACE(path.filename().string());
        const KxtranslateRUN t = KxTranslateToStl(path.string());
        const std::string& out = t.out;
        EXPECT_EQ(t.status, 0) << out;
        EXPECT_NE(out.find("Entity Processing Summary:"), std::string::npos) << out;
        EXPECT_NE(out.find("TrimmedParametricSurface"), std::string::npos) << out;
        EXPECT_EQ(out.find("[エラー]"), std::string::npos) << out;
        EXPECT_TRUE(t.wroteOutput);
        EXPECT_NE(out.find("個のファセットが書き込みされました"), std::string::npos) << out;
        EXPECT_EQ(out.find(":0個のファセット"), std::string::npos) << out;
    }
}

} // namespace
