// The whole-model stitch over the IGES corpus: no face is lost and no file ends with more
// one-sided edges than it had; the hammer's loose surfaces close almost entirely, and the batch
// run reports the passes and the counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/KxfileTYPES.h"
#include "app/KxpendingNAMES.h"
#include "app/KxtransOPTIONS.h"
#include "app/tests/KxrunPROGRAM.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesREAD.h"
#include "translators/iges/KxigesIMPORT.h"
#include "import/KxdbIMPORT.h"
#include "import/KximportMERGE.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/tests/KxcorpusDIR.h"
#include "stitch/KxstitchMODEL.h"

namespace
{
namespace fs = std::filesystem;

// Totals over the bodies of one model, taken before and after the stitch so that the two can be
// compared.
struct COUNTS {
    int bodies = 0, faces = 0, freeEdges = 0;
};

// Walks the entities of the model and adds up its bodies alone; entities of other types do not
// count.
COUNTS Count(KxdbMODEL& model)
{
    COUNTS c;
    KxdbMODELiter it(model);
    while (KxdbTOPent* e = it.Next())
        if (e->TypeCode() == KxdbTypeBody) {
            auto* b = static_cast<KxdbBODY*>(e);
            ++c.bodies;
            c.faces += b->FaceCount();
            // Starts from zero for each body, so the sum takes in only what CountEdges reports for
            // this one.
            int32_t f = 0;
            b->CountEdges(f);
            c.freeEdges += f;
        }
    return c;
}

TEST(IgesStitchCorpus, NoFaceLostAndNoMoreOpenEdges)
{
    KX_REQUIRE_CORPUS("iges");
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(KxCorpusPath("iges"))) {
        std::string ext = e.path().extension().string();
        // The extension is lowered first, so "PART.IGS" is taken too. The lambda takes unsigned
        // char because tolower is undefined for negative values.
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char ch) { return char(std::tolower(ch)); });
        if (ext == ".igs" || ext == ".iges")
            files.push_back(e.path());
    }
    // Directory order is unspecified; sorting keeps the printed lines in the same order on each
    // run.
    std::sort(files.begin(), files.end());
    // With no files the loop below would check nothing and the test would pass.
    ASSERT_FALSE(files.empty());
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::ostringstream log;
        KxResetTransOptions();
        KxResetMsgStream();
        KxGetMsgStream() = KxmsgSTREAM(&log);
        KxigesMODEL ctx{KxGlobalIoContext()};
        ASSERT_TRUE(KxReadGaveModelP(KxIgesReadModel(ctx, path.u16string())));
        KxdbMODEL model(KxDefaultTypeNames());
        KxpendingNAMES names;
        std::vector<KxrPTR<KxdbTOPent>> ents;
        KxIgesImport(ctx.io, model, ctx, names, ents);
        std::vector<KxrPTR<KxdbTOPent>> shown;
        KxMergeImportedEnts(model, ents, shown, ctx.ownFile, KxFT_IGES, KxGetTolerances());
        // Drops the references held here, so that this list takes no part in the counts or the
        // stitch.
        ents.clear();
        // Counted after the merge, so any difference from the second count comes from the stitch
        // alone.
        const COUNTS before = Count(model);
        KxStitchModel(model, KxGetTolerances());
        const COUNTS after = Count(model);
        KxResetMsgStream();
        std::printf("%s: %d bodies, %d faces, %d free edges -> %d bodies, %d faces, %d free edges\n",
                    path.filename().string().c_str(), before.bodies, before.faces, before.freeEdges,
                    after.bodies, after.faces, after.freeEdges);
        // Joining may lower the number of bodies but must keep every face. The edge check allows
        // equality, since a file with nothing to join keeps its count.
        EXPECT_EQ(after.faces, before.faces) << log.str();
        EXPECT_LE(after.freeEdges, before.freeEdges) << log.str();
        // This file must really change: fewer open edges and fewer bodies, where the checks above
        // would accept a stitch that does nothing.
        if (path.filename() == "occt_hammer.iges") {
            EXPECT_LT(after.freeEdges, before.freeEdges);
            EXPECT_LT(after.bodies, before.bodies);
        }
    }
}

TEST(IgesStitchCorpus, BatchRunReportsThePasses)
{
    KX_REQUIRE_CORPUS("iges");
    KX_REQUIRE_PROGRAM();
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, and tmpl
    // names the new directory afterwards.
    std::string tmpl = (fs::temp_directory_path() / "qr_iges_stitch_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    KxrunOPTIONS o;
    o.workDir = tmpl;
    const KxrunRESULT run = KxRunProgram(
        {"-console", "-stitch", "-i", KxCorpusPath("iges/occt_hammer.iges").string(), "-o", "hammer.stl"}, o);
    // Both output streams are joined, so the checks do not depend on which one carries a message.
    struct {
        std::string output;
    } r{run.out + run.err};
    EXPECT_EQ(run.status, 0) << r.output;
    // The fragments leave out the edge counts, so the test holds whatever numbers are reported.
    for (const char* text : {"個の片側エッジ。", "反復 1 頂点制度= ", "非分割フェーズで", "全体で",
                             "個の片側のエッジが編みあわせの前にはモデルの非アセンブリ要素でした。",
                             "個の片側のエッジが編みあわせの後もモデルの非アセンブリ要素のままです。"})
        EXPECT_NE(r.output.find(text), std::string::npos) << text << "\n" << r.output;
    EXPECT_EQ(r.output.find("Stitching is not available"), std::string::npos);
    std::error_code ec;
    // The error_code form does not throw, so a failed cleanup cannot fail the test.
    fs::remove_all(tmpl, ec);
}

} // namespace
