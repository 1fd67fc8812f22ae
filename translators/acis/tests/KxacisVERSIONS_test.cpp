// Every ACIS save version the file options and the batch option offer: a cube and a spline face
// written in that version's layout, SAT and SAB, and read back by the import as they were.
#include "translators/acis/KxacisWRITE.h"
#include "translators/acis/KxacisREAD.h"
#include "app/KxfileTYPES.h"
#include "foundation/Kxtolerances.h"
#include "foundation/tests/KxtestSUPPORT.h"
#include "import/KxdbIMPORT.h"
#include "measure/KxfaceINTEG.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "kernel/KxacisDOC.h"
#include "kernel/tests/KxacisCUBEsat.h"
#include "platform/KxwideTEXT.h"
#include "platform/tests/KxcorpusDIR.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{

// The versions offered: the file options' list (26.0 down to 1.6) and those the batch option
// names beyond it.
const int kOffered[] = {2800, 2700, 2600, 2500, 2400, 2300, 2200, 2100, 2000, 1900,
                        1800, 1700, 1600, 1500, 1400, 1300, 1200, 1100, 1000, 800,
                        700,  600,  500,  400,  300,  201,  200,  107,  106};

// The members are destroyed in reverse order, so the references in top are let go before the model
// is.
struct READback {
    std::unique_ptr<KxdbMODEL> model = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
    std::vector<KxrPTR<KxdbTOPent>> top;
    bool ok = false;
};

// The merge runs whether or not the read succeeded, and its result and the import's check items
// are dropped. ok speaks for the read alone, so callers test it before they use top.
READback Read(const std::string& bytes)
{
    READback r;
    KxacisIMPORTinfo info;
    r.ok = KxAcisReadBytes(KxGlobalIoContext(), *r.model, bytes, r.top, info);
    // Prepared as the program prepares what it reads.
    std::vector<KxrPTR<KxdbTOPent>> shown;
    KxMergeImportedEnts(*r.model, r.top, shown, false, KxFT_ACIS, KxGetTolerances());
    return r;
}

// The version goes in twice, to the document's start and to the export options. The start can fall
// back to another version (900 becomes 2800), so the header is compared here. A mismatch fails the
// test but still returns the bytes.
std::string Write(KxdbMODEL& model, int version, bool binary)
{
    KxacisDOC doc;
    KxAcisStartExportDoc(KxGlobalIoContext(), doc, 1.0, version);
    KxacisWRITTEN written;
    KxDbToAcis(KxGlobalIoContext(), doc, model, nullptr, KxacisEXPORToptions{version, false}, written);
    EXPECT_EQ(doc.header.version, version);
    return binary ? KxAcisSaveSab(doc) : KxAcisSaveSat(doc);
}

struct SHAPE {
    int solids = 0, sheets = 0, faces = 0;
    double volume = 0;
};

// Faces are counted for every body, solids only for closed bodies without open shells or free
// edges. A cube that came back leaking would show 6 faces but 0 solids and no volume.
SHAPE ShapeOf(const std::vector<KxrPTR<KxdbTOPent>>& top)
{
    SHAPE s;
    for (const auto& e : top) {
        if (e->TypeCode() != KxdbTypeBody)
            continue;
        auto* b = static_cast<KxdbBODY*>(e.get());
        s.faces += b->FaceCount();
        if (b->kind == KxdbBODY::kClosed && b->AllShellsClosedP() && !b->HasFreeEdgesP()) {
            ++s.solids;
            std::vector<double> shells;
            // The shell figures are three times the volume: a tetrahedron of volume 1/6 gives 0.5.
            // If the call fails, the volume stays 0 and the comparisons with the cube's volume
            // fail.
            if (KxShellVolumes(*b, shells))
                for (double v : shells)
                    s.volume += v / 3;
        } else if (b->kind == KxdbBODY::kOpen) {
            ++s.sheets;
        }
    }
    return s;
}

} // namespace

class AcisSaveVersions : public KxmsgCAPTUREtest
{
};

TEST_F(AcisSaveVersions, EveryOfferedVersionIsWritableAndTheOthersAreNot)
{
    for (int v : kOffered)
        EXPECT_TRUE(KxAcisWritableVersionP(v)) << v;
    // Mostly near misses: 105 and 2900 lie just outside the range, 900 in the gap between 800 and
    // 1000, 2601 next to 2600.
    for (int v : {900, 105, 108, 202, 701, 2601, 2900, 0, -100})
        EXPECT_FALSE(KxAcisWritableVersionP(v)) << v;
}

TEST_F(AcisSaveVersions, ACubeAndASplineFaceComeBackFromEveryVersion)
{
    READback cube = Read(KxacisCUBEsat{}.Text());
    ASSERT_TRUE(cube.ok);
    const SHAPE cubeShape = ShapeOf(cube.top);
    ASSERT_EQ(cubeShape.solids, 1);
    ASSERT_EQ(cubeShape.faces, 6);
    // The later tolerance is a fraction of this volume, and a zero here would let a lost volume
    // compare equal.
    ASSERT_GT(cubeShape.volume, 0);
    std::unique_ptr<KxdbMODEL> sheet;
    std::u16string sheetName;
    // Without the corpus file sheet stays null, and the loop below still checks the cube in every
    // version.
    if (KxCorpusMissing("sat/adapy_curved_plate.sat").empty()) {
        std::ifstream in(KxCorpusPath("sat/adapy_curved_plate.sat"), std::ios::binary);
        READback r = Read(std::string(std::istreambuf_iterator<char>(in), {}));
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(ShapeOf(r.top).sheets, 1);
        sheetName = r.top[0]->FullName();
        ASSERT_FALSE(sheetName.empty());
        // Write takes only the model, so it is moved out to outlive r. The name was copied before,
        // while top was at hand.
        sheet = std::move(r.model);
    }
    for (int version : kOffered)
        for (bool binary : {false, true}) {
            SCOPED_TRACE(std::to_string(version) + (binary ? " SAB" : " SAT"));
            const std::string bytes = Write(*cube.model, version, binary);
            if (!binary) {
                // The space after the number matters: a file of version 2000 also begins with
                // "200", but not with "200 ".
                EXPECT_EQ(bytes.rfind(std::to_string(version) + " ", 0), 0u) << bytes.substr(0, 40);
                // Saves before 7.0 count their strings without the "@" mark.
                EXPECT_EQ(bytes.find('@') == std::string::npos, version < 700);
            }
            KxacisDOC doc;
            // Restoring the bare document first tells a fault in the saved bytes from one in the
            // import that follows.
            ASSERT_TRUE(KxAcisRestore(doc, bytes));
            EXPECT_EQ(doc.header.version, version);
            READback back = Read(bytes);
            ASSERT_TRUE(back.ok);
            const SHAPE s = ShapeOf(back.top);
            EXPECT_EQ(s.solids, 1);
            EXPECT_EQ(s.faces, 6);
            EXPECT_NEAR(s.volume, cubeShape.volume, 1e-6 * cubeShape.volume);
            if (!sheet)
                continue;
            READback face = Read(Write(*sheet, version, binary));
            ASSERT_TRUE(face.ok);
            const SHAPE f = ShapeOf(face.top);
            EXPECT_EQ(f.sheets, 1);
            EXPECT_EQ(f.faces, 1);
            // The face's name comes back in every layout.
            ASSERT_FALSE(face.top.empty());
            EXPECT_EQ(face.top[0]->FullName(), sheetName);
        }
    // Messages gather over all versions and both formats, so a single line, such as the one for a
    // version fallback, fails the test.
    EXPECT_TRUE(pane.lines.empty()) << KxU16ToUtf8(pane.lines.empty() ? u"" : pane.lines[0]);
}
