// The built-in formats as the program registers them: one descriptor a type code, each with the
// names, extensions, filters, phases, save rules and export operations that the stand-ins of the
// lower layers' tests (app/tests/KxtestFORMATS.h) also carry, and the readers and writers the
// build has.
#include "program/KxfileREGISTRY.h"

#include <gtest/gtest.h>

#include <string>

#include "app/KxformatDESC.h"
#include "app/KxprogMETER.h"
#include "app/tests/KxtestFORMATS.h"
#include "platform/KxwideTEXT.h"

namespace
{

void ExpectSameExport(const KxformatEXPORT& a, const KxformatEXPORT& b)
{
    // Adds the export id to failure messages, inside the format name that the calling test has
    // already put in scope.
    SCOPED_TRACE(a.id);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.mode, b.mode);
    // Both sides are converted to UTF-8 so that a mismatch prints as readable text.
    EXPECT_EQ(KxU16ToUtf8(a.filter), KxU16ToUtf8(b.filter));
    EXPECT_EQ(KxU16ToUtf8(a.defaultExt), KxU16ToUtf8(b.defaultExt));
    EXPECT_EQ(a.pickTypes, b.pickTypes);
    EXPECT_EQ(a.pickCount, b.pickCount);
    EXPECT_EQ(a.topBodiesOnly, b.topBodiesOnly);
    EXPECT_EQ(a.lastPickAssembly, b.lastPickAssembly);
    EXPECT_EQ(a.writesWhole, b.writesWhole);
    EXPECT_EQ(a.needsAssembly, b.needsAssembly);
    EXPECT_EQ(a.notOnDrawing, b.notOnDrawing);
    EXPECT_EQ(a.listed, b.listed);
    // Only the presence of setOptions is compared: two different callables pass, while one set and
    // one empty fail.
    EXPECT_EQ(static_cast<bool>(a.setOptions), static_cast<bool>(b.setOptions));
}

// A failed ASSERT in here leaves only this helper; the calling test still goes on to the phases
// and exports of the same format.
void ExpectSameRules(const KxformatDESC& built, const KxformatDESC& stand)
{
    EXPECT_STREQ(built.name, stand.name);
    // Equal sizes are required before the loop, which indexes both lists with the same i.
    // Extensions are matched by position, so the same set in another order fails.
    ASSERT_EQ(built.extensions.size(), stand.extensions.size());
    for (std::size_t i = 0; i < built.extensions.size(); ++i) {
        EXPECT_EQ(KxU16ToUtf8(built.extensions[i].ext), KxU16ToUtf8(stand.extensions[i].ext));
        EXPECT_EQ(built.extensions[i].kind, stand.extensions[i].kind);
    }
    EXPECT_EQ(KxU16ToUtf8(built.openFilter), KxU16ToUtf8(stand.openFilter));
    EXPECT_EQ(built.readable, stand.readable);
    EXPECT_EQ(built.intoCurrentModel, stand.intoCurrentModel);
    EXPECT_EQ(built.merges, stand.merges);
    EXPECT_EQ(built.renames, stand.renames);
    EXPECT_EQ(built.showsSheets, stand.showsSheets);
    const KxformatSAVE &a = built.save, &b = stand.save;
    EXPECT_EQ(a.savable, b.savable);
    EXPECT_EQ(a.openFirst, b.openFirst);
    EXPECT_EQ(a.endPhase, b.endPhase);
    EXPECT_EQ(a.faceCountTotal, b.faceCountTotal);
    EXPECT_EQ(a.flattenForLayers, b.flattenForLayers);
    EXPECT_EQ(a.offersOptions, b.offersOptions);
    EXPECT_EQ(a.keepsCheckMeshes, b.keepsCheckMeshes);
    EXPECT_EQ(a.sectionPointsAsModel, b.sectionPointsAsModel);
    EXPECT_EQ(a.sectionCurvesInPlane, b.sectionCurvesInPlane);
    EXPECT_EQ(a.reportsCurvesWritten, b.reportsCurvesWritten);
    EXPECT_EQ(static_cast<bool>(a.summary), static_cast<bool>(b.summary));
}

void ExpectSamePhases(const KxformatPHASES& a, const KxformatPHASES& b)
{
    EXPECT_EQ(a.readCount, b.readCount);
    // All three weights are compared whatever readCount is, so slots beyond the count must agree
    // too.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a.readWeights[i], b.readWeights[i]) << i;
    EXPECT_EQ(a.stitchShare, b.stitchShare);
    EXPECT_EQ(a.parallelLast, b.parallelLast);
    EXPECT_EQ(a.parallelShares[0], b.parallelShares[0]);
    EXPECT_EQ(a.parallelShares[1], b.parallelShares[1]);
    EXPECT_EQ(a.writeCount, b.writeCount);
    EXPECT_EQ(a.outputShare, b.outputShare);
    EXPECT_EQ(a.listWriteCount, b.listWriteCount);
    EXPECT_EQ(a.listOutputShare, b.listOutputShare);
}

TEST(FormatTable, TheBuiltInFormatsMatchTheStandInsOfTheLowerTests)
{
    // Each test makes these two calls itself, so it does not rely on another test having run
    // before it.
    KxInstallProgramHooks();
    KxRestoreFileTypeTable();
    const std::vector<KxformatDESC> stands = kxtest::StandInFormats();
    ASSERT_EQ(KxFormats().size(), stands.size());
    for (const KxformatDESC& stand : stands) {
        SCOPED_TRACE(stand.name);
        // Lookup is by type code, so the two tables may list their formats in different orders.
        const KxformatDESC* built = KxFormatOf(stand.type);
        ASSERT_NE(built, nullptr);
        ExpectSameRules(*built, stand);
        ExpectSamePhases(built->phases, stand.phases);
        // Exports are paired by index, so their order within a format matters, and unequal counts
        // stop the test before an index can run past the shorter list.
        ASSERT_EQ(built->exports.size(), stand.exports.size());
        for (std::size_t i = 0; i < built->exports.size(); ++i)
            ExpectSameExport(built->exports[i], stand.exports[i]);
    }
}

TEST(FormatTable, EveryFormatHasTheTranslatorsOfItsKind)
{
    KxInstallProgramHooks();
    KxRestoreFileTypeTable();
    // The flags hold in both directions: false requires the translator to be absent. The KxFT_NC
    // row, for example, demands a reader and no writer, and the KxFT_DXF row the reverse.
    struct Row {
        int32_t type;
        bool reader, writer, selWriter, list, merge;
    } rows[] = {
        {KxFT_IGES, true, true, true, true, true},   {KxFT_STEP, true, true, true, true, true},
        {KxFT_VDA, true, true, false, false, true},  {KxFT_ACIS, true, true, true, true, true},
        {KxFT_XT, true, true, true, false, true},    {KxFT_NC, true, false, false, false, false},
        {KxFT_QRN, true, true, false, false, false}, {KxFT_VRML, true, true, true, false, true},
        {KxFT_STL, true, true, false, false, false}, {KxFT_DXF, false, true, false, false, false},
    };
    // The loop walks these rows, not KxFormats(), so a new format needs its own row to be covered
    // here.
    for (const Row& r : rows) {
        const KxformatDESC* f = KxFormatOf(r.type);
        // The type code is printed because there is no descriptor to take a name from; the checks
        // below dereference f.
        ASSERT_NE(f, nullptr) << r.type;
        EXPECT_EQ(static_cast<bool>(f->reader), r.reader) << f->name;
        EXPECT_EQ(static_cast<bool>(f->writer), r.writer) << f->name;
        EXPECT_EQ(static_cast<bool>(f->selWriter), r.selWriter) << f->name;
        EXPECT_EQ(static_cast<bool>(f->listReader.readAssembly), r.list) << f->name;
        EXPECT_EQ(static_cast<bool>(f->merge), r.merge) << f->name;
    }
    // NC owns the curve text output of a batch run.
    EXPECT_TRUE(KxFormatOf(KxFT_NC)->batch.ownsOutput);
    // The type codes that settings, archives and the progress protocol keep.
    EXPECT_EQ(KxGetFileType(u"a.igs"), 0);
    // The literal number pins the stored code itself, so renumbering the type constants fails
    // here.
    EXPECT_EQ(KxGetFileType(u"a.stl"), 8);
    // The upper-case extension shows that the lookup ignores case.
    EXPECT_EQ(KxGetFileType(u"a.DXF"), KxFT_DXF);
    EXPECT_EQ(KxGetFileType(u"a.txt"), KxFT_NONE);
}

} // namespace
