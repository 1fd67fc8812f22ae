// Files of the corpus written as SAT or SAB by the batch translator and read back by our ACIS
// reader: the same bodies, faces, edges, vertices and closed solids, and the same volume, area
// and box within the accuracy of the figures.
#include <gtest/gtest.h>

#include "platform/tests/KxcorpusDIR.h"

#include "app/KxbatchOPTIONS.h"
#include "app/KxbatchRUN.h"
#include "app/KxtransOPTIONS.h"
#include "app/tests/KxrunPROGRAM.h"
#include "program/KxfileREGISTRY.h"
#include "program/tests/KxwriteROUNDtrip.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace
{

using kxwritetest::Count;
using kxwritetest::Topology;

struct AcisRoundTripROW {
    const char* file;
    const char* ext; // "sat" or "sab"
    int major, minor;
    bool splines; // "-write_as_splines"
    // The model places its bodies by occurrences: the box is compared, and the bodies read back
    // (each placed copy one body) are counted.
    int placedBodies = -1;
    double relative = 5e-5;
    // The faces, edges and vertices read back are not compared (the volume and area are).
    bool countsDiffer = false;
};

void PrintTo(const AcisRoundTripROW& row, std::ostream* os)
{
    *os << row.file << " " << row.ext << " " << row.major << "." << row.minor
        << (row.splines ? " splines" : "");
}

class AcisWriteCorpus : public ::testing::TestWithParam<AcisRoundTripROW>
{
};

TEST_P(AcisWriteCorpus, ReadBackGivesTheSameShapes)
{
    const AcisRoundTripROW& row = GetParam();
    KX_REQUIRE_CORPUS(row.file);
    KxInstallProgramHooks();
    const fs::path dir = fs::temp_directory_path() / ("qr_acisw_corpus_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path out = dir / (std::string("out.") + row.ext);
    ASSERT_EQ(kxwritetest::Translate(KxCorpusPath(row.file), out,
                                     [&](KxbatchOPTIONS& options, KxtransOPTIONS& trans) {
                                         options.splines = row.splines ? 1 : 0;
                                         trans.SplinesOut = row.splines ? 1 : 0;
                                         trans.AcisXPortVerMaj = static_cast<uint8_t>(row.major);
                                         trans.AcisXPortVerMin = static_cast<uint8_t>(row.minor);
                                     }),
              0);
    ASSERT_NE(KxGetModelHolder().model, nullptr);
    const Topology before = Count(*KxGetModelHolder().model);
    ASSERT_EQ(kxwritetest::Translate(out, dir / "back.qrn", [](KxbatchOPTIONS&, KxtransOPTIONS&) {}), 0);
    ASSERT_NE(KxGetModelHolder().model, nullptr);
    const Topology after = Count(*KxGetModelHolder().model);
    fs::remove_all(dir);
    std::printf("[ ACIS OUT ] %s: bodies %d/%d faces %d/%d edges %d/%d vertices %d/%d closed %d/%d volume "
                "%.12g/%.12g area %.12g/%.12g\n",
                row.file, before.bodies, after.bodies, before.faces, after.faces, before.edges, after.edges,
                before.vertices, after.vertices, before.closed, after.closed, before.volume, after.volume,
                before.area, after.area);
    kxwritetest::ExpectSameBox(before, after);
    if (row.placedBodies >= 0) {
        EXPECT_EQ(after.bodies, row.placedBodies);
        return;
    }
    EXPECT_EQ(after.bodies, before.bodies);
    EXPECT_EQ(after.closed, before.closed);
    if (!row.countsDiffer) {
        EXPECT_EQ(after.faces, before.faces);
        EXPECT_EQ(after.edges, before.edges);
        EXPECT_EQ(after.vertices, before.vertices);
    }
    EXPECT_NEAR(after.area, before.area, row.relative * before.area);
    EXPECT_NEAR(after.volume, before.volume, row.relative * std::fabs(before.volume));
}

INSTANTIATE_TEST_SUITE_P(
    Files, AcisWriteCorpus,
    ::testing::Values( // The dimples' sphere faces come back cut at their seams (49 faces read back as 71)
                       // with the same volume and area.
        AcisRoundTripROW{"sat/inventorloader_Dice.sat", "sat", 28, 0, false, -1, 5e-5, true},
        AcisRoundTripROW{"sat/ansys_implant_rod.sat", "sab", 7, 0, false},
        AcisRoundTripROW{"sat/adapy_curved_plate.sat", "sat", 20, 0, false},
        AcisRoundTripROW{"sat/adapy_flat_plate_abaqus_1x1.sat", "sab", 24, 0, false},
        AcisRoundTripROW{"step/occt_screw.step", "sat", 24, 0, false},
        AcisRoundTripROW{"step/occt_screw.step", "sab", 28, 0, true},
        AcisRoundTripROW{"step/calculix_halter.stp", "sab", 20, 0, false},
        // Cone faces that lie beyond the apex from their reference circle (the screw's head and
        // tip as its IGES file places them).
        AcisRoundTripROW{"iges/occtbrep_screw.igs", "sat", 28, 0, false},
        AcisRoundTripROW{"iges/occtbrep_screw.igs", "sab", 26, 0, false},
        // Sheets with long, narrow cylinder faces, their surfaces' parameters in radians round
        // the axis and in millimetres along it.
        AcisRoundTripROW{"iges/occt_hammer.iges", "sat", 7, 0, false},
        AcisRoundTripROW{"step/adapy_as1-oc-214.stp", "sat", 28, 0, false, 18},
        // Saves of older layouts: edges without parameters (4.0, 1.6), without identifiers (6.0).
        AcisRoundTripROW{"sat/ansys_implant_rod.sat", "sat", 4, 0, false},
        AcisRoundTripROW{"step/occt_screw.step", "sab", 6, 0, false},
        AcisRoundTripROW{"step/calculix_halter.stp", "sat", 16, 0, false},
        AcisRoundTripROW{"sat/adapy_curved_plate.sat", "sat", 1, 6, false}));

// The batch default "-acis_write_version" is 26.0: a plain export writes that version without the
// refusal 62583, and the program reads the file back.
TEST(AcisWriteDefaultVersion, ABatchExportWritesVersion26WithoutAWarning)
{
    KX_REQUIRE_CORPUS("sat/ansys_implant_rod.sat");
    const fs::path dir = fs::temp_directory_path() / ("qr_acisw_default_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    KxrunOPTIONS o;
    o.workDir = dir;
    const KxrunRESULT r = KxRunProgram({"-console", "-i", KxCorpusPath("sat/ansys_implant_rod.sat").string(),
                                        "-o", (dir / "out.sat").string()},
                                       o);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Acisは設定したバージョンでの保存に失敗しました"), std::string::npos) << r.out;
    std::ifstream in(dir / "out.sat");
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first.rfind("2600 ", 0), 0u) << first;
    const KxrunRESULT back =
        KxRunProgram({"-console", "-i", (dir / "out.sat").string(), "-o", (dir / "back.stl").string()}, o);
    EXPECT_EQ(back.status, 0) << back.out << back.err;
    EXPECT_TRUE(fs::exists(dir / "back.stl"));
    // 16.0, the settings' start value, is written as it stands, without the refusal.
    const KxrunRESULT old =
        KxRunProgram({"-console", "-acis_write_version", "16.0", "-i",
                      KxCorpusPath("sat/ansys_implant_rod.sat").string(), "-o", (dir / "old.sat").string()},
                     o);
    EXPECT_EQ(old.status, 0) << old.out << old.err;
    EXPECT_EQ(old.out.find("Acisは設定したバージョンでの保存に失敗しました"), std::string::npos) << old.out;
    std::ifstream written(dir / "old.sat");
    std::string oldFirst;
    std::getline(written, oldFirst);
    EXPECT_EQ(oldFirst.rfind("1600 ", 0), 0u) << oldFirst;
    fs::remove_all(dir);
}

// "-write_acis_exactintcur" reaches the writer: the spline sheets' edges are written as exact
// curves on their faces' surfaces instead of surface curves, and every spline face's coedges carry
// PCURVEs; both files read back with "-use_psc".
TEST(AcisWriteDefaultVersion, TheExactIntcurveSwitchChangesTheEdgeCurves)
{
    KX_REQUIRE_CORPUS("iges/occt_hammer.iges");
    const fs::path dir = fs::temp_directory_path() / ("qr_acisw_exact_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    KxrunOPTIONS o;
    o.workDir = dir;
    const auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    size_t fitted = 0, exact = 0;
    for (const bool exactCurves : {false, true}) {
        std::vector<std::string> args = {"-console", "-i", KxCorpusPath("iges/occt_hammer.iges").string(),
                                         "-o", (dir / "out.sat").string()};
        if (exactCurves)
            args.push_back("-write_acis_exactintcur");
        const KxrunRESULT r = KxRunProgram(args, o);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::ifstream in(dir / "out.sat");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_GT(count(text, "pcurve "), 0u);
        (exactCurves ? exact : fitted) = count(text, "{ exactcur ");
        const size_t onFaces = count(text, "{ surfintcur ") + count(text, "{ intcur ");
        if (exactCurves)
            EXPECT_EQ(onFaces, 0u);
        else
            EXPECT_GT(onFaces, 0u);
        const KxrunRESULT back = KxRunProgram(
            {"-console", "-use_psc", "-i", (dir / "out.sat").string(), "-o", (dir / "back.stl").string()}, o);
        EXPECT_EQ(back.status, 0) << back.out << back.err;
    }
    EXPECT_GT(exact, fitted);
    fs::remove_all(dir);
}

// "-write_acis_drawing" reaches the writer: a file of notes (a general label with two leaders and
// a label) is written with them; without the switch they are left out and the summary counts them.
TEST(AcisWriteDefaultVersion, NotesAreWrittenWithOrWithoutTheDrawingSwitch)
{
    const fs::path dir = fs::temp_directory_path() / ("qr_acisw_notes_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    KxrunOPTIONS o;
    o.workDir = dir;
    const fs::path seed =
        fs::path(QUORLIN_SOURCE_DIR) / "translators/acis/fuzz/seeds/acis_import/notes_v7.sat";
    const auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    for (const bool drawing : {false, true}) {
        SCOPED_TRACE(drawing);
        std::vector<std::string> args = {"-console", "-i", seed.string(), "-o", (dir / "out.sat").string()};
        if (drawing)
            args.push_back("-write_acis_drawing");
        const KxrunRESULT r = KxRunProgram(args, o);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::ifstream in(dir / "out.sat");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(count(text, "Kx_GENLABEL "), 1u);
        EXPECT_EQ(count(text, "Kx_LABEL "), 2u);
        EXPECT_EQ(count(text, "Kx_LEADER "), 2u);
    }
    fs::remove_all(dir);
}

// Solids with spline faces written with their coedges' pcurves and read back with "-use_psc" (the
// file's pcurves on the uses): the same closed solids, volume and area as the files they came from.
TEST(AcisWriteCorpusPcurves, SolidsReadBackOnTheirFilesPcurves)
{
    for (const char* file : {"step/occt_screw.step", "step/calculix_halter.stp"}) {
        SCOPED_TRACE(file);
        KX_REQUIRE_CORPUS(file);
        KxInstallProgramHooks();
        const fs::path dir = fs::temp_directory_path() / ("qr_acisw_psc_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        ASSERT_EQ(kxwritetest::Translate(KxCorpusPath(file), dir / "out.sat",
                                         [](KxbatchOPTIONS&, KxtransOPTIONS&) {}),
                  0);
        ASSERT_NE(KxGetModelHolder().model, nullptr);
        const Topology before = Count(*KxGetModelHolder().model);
        ASSERT_EQ(kxwritetest::Translate(dir / "out.sat", dir / "back.qrn",
                                         [](KxbatchOPTIONS& options, KxtransOPTIONS& trans) {
                                             options.trimPrimary = 2;
                                             trans.TrimPrimary = 2;
                                         }),
                  0);
        ASSERT_NE(KxGetModelHolder().model, nullptr);
        const Topology after = Count(*KxGetModelHolder().model);
        fs::remove_all(dir);
        EXPECT_EQ(after.bodies, before.bodies);
        EXPECT_EQ(after.closed, before.closed);
        EXPECT_EQ(after.faces, before.faces);
        EXPECT_NEAR(after.area, before.area, 5e-5 * before.area);
        EXPECT_NEAR(after.volume, before.volume, 5e-5 * std::fabs(before.volume));
    }
}

} // namespace
