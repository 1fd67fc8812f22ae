// The bundled sample part: built in memory it is one closed solid of the volume its dimensions
// give; the committed file (data/samples/quorlin_sample_plate.stp) is what the generator writes
// today, and read by the batch translator it is the same solid with its colours.
#include <gtest/gtest.h>

#include "app/KxbatchRUN.h"
#include "foundation/Kxtolerances.h"
#include "measure/KxmassPROPS.h"
#include "model/Kxcolor.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxtopoWALK.h"
#include "platform/KxwideTEXT.h"
#include "program/KxfileREGISTRY.h"
#include "program/KxsamplePART.h"
#include "program/tests/KxwriteROUNDtrip.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

const fs::path kCommitted = fs::path(QUORLIN_SOURCE_DIR) / "data/samples/quorlin_sample_plate.stp";

// Volumes to a millionth.
constexpr double kRelative = 1e-6;

// The colours the part's faces carry (program/KxsamplePART.h).
struct ColourCOUNT {
    int orange = 0, blue = 0, other = 0;
};

bool NearColour(const Kxcolor& c, float r, float g, float b)
{
    constexpr float kStep = 1.f / 255.f;
    return std::fabs(c.rgba[0] - r) <= kStep && std::fabs(c.rgba[1] - g) <= kStep &&
           std::fabs(c.rgba[2] - b) <= kStep;
}

ColourCOUNT FaceColours(const KxdbBODY& body)
{
    ColourCOUNT n;
    KxtopoWALK walk(body);
    while (KxdbFACE* f = walk.NextFace()) {
        const Kxcolor* c = f->OwnColor();
        if (c && NearColour(*c, 0.95f, 0.55f, 0.1f))
            ++n.orange;
        else if (c && NearColour(*c, 0.2f, 0.45f, 0.8f))
            ++n.blue;
        else if (c)
            ++n.other;
    }
    return n;
}

// The volume by the mass properties command's pass over the body.
double MassVolume(KxdbBODY& body)
{
    const KxmassSUMS s = KxMassIntegrate({KxmassITEM{&body, nullptr}}, 1, KxGetTolerances());
    EXPECT_FALSE(KxMassInsideOutP(s));
    return KxMassVolume(s);
}

std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A file's text with its numbers taken out, and the numbers.
struct SplitTEXT {
    std::string words;
    std::vector<double> numbers;
};

SplitTEXT Split(const std::string& text)
{
    static const std::regex number(R"([-+]?[0-9]+\.[0-9]*(E[-+]?[0-9]+)?)");
    SplitTEXT out;
    out.words = std::regex_replace(text, number, "#");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
        out.numbers.push_back(std::stod(it->str()));
    return out;
}

TEST(SamplePlate, BuiltInMemoryIsAClosedSolidOfTheVolumeOfItsDimensions)
{
    KxInstallProgramHooks();
    KxdbMODEL model(KxDefaultTypeNames());
    KxdbBODY* body = KxBuildSamplePlate(model);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->kind, KxdbBODY::kClosed);
    EXPECT_TRUE(body->AllShellsClosedP());
    EXPECT_FALSE(body->HasFreeEdgesP());
    EXPECT_EQ(body->ShellCount(), 1);
    EXPECT_EQ(body->FaceCount(), KxsamplePLATE::kFaces);
    KxtopoWALK walk(*body);
    while (KxdbFACE* f = walk.NextFace())
        EXPECT_FALSE(f->bad);
    // 57440 + 3420 pi mm³: the plate with its rounded corners less the four holes is 5744 mm² by
    // 10 high, the boss adds a disc of radius 15 by 20 and the bore takes one of radius 6 by 30.
    const double volume = KxsamplePLATE::Volume();
    EXPECT_NEAR(volume, 57440.0 + 3420.0 * std::numbers::pi, 1e-9 * volume);
    EXPECT_NEAR(MassVolume(*body), volume, kRelative * volume);
    const kxwritetest::Topology t = kxwritetest::Count(model);
    EXPECT_EQ(t.closed, 1);
    EXPECT_NEAR(t.volume, volume, kRelative * volume);
    const ColourCOUNT colours = FaceColours(*body);
    EXPECT_EQ(colours.orange, 2); // the boss's wall and top
    EXPECT_EQ(colours.blue, 5);   // the walls of the four holes and of the bore
    EXPECT_EQ(colours.other, 0);
}

// The committed file is what the generator writes now (the numbers to their last digits but one);
// make it again with build/make_sample_plate when the part changes.
TEST(SamplePlate, CommittedFileIsWhatTheGeneratorWrites)
{
    KxInstallProgramHooks();
    ASSERT_TRUE(fs::exists(kCommitted));
    EXPECT_LT(fs::file_size(kCommitted), 100u * 1024u);
    const fs::path dir = fs::temp_directory_path() / ("qr_sample_plate_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path made = dir / kCommitted.filename();
    ASSERT_TRUE(KxWriteSamplePlate(made.u16string()));
    const SplitTEXT now = Split(ReadText(made));
    const SplitTEXT committed = Split(ReadText(kCommitted));
    fs::remove_all(dir);
    EXPECT_EQ(now.words, committed.words);
    ASSERT_EQ(now.numbers.size(), committed.numbers.size());
    for (size_t i = 0; i < now.numbers.size(); ++i)
        EXPECT_NEAR(now.numbers[i], committed.numbers[i], 1e-9 * std::max(1.0, std::fabs(now.numbers[i])))
            << i;
}

// Read as the batch translator reads it, the committed file gives the same closed solid, its
// volume within a millionth, and the body's and faces' colours.
TEST(SamplePlate, CommittedFileReadsBackAsTheSameColouredSolid)
{
    KxInstallProgramHooks();
    KxdbMODEL model(KxDefaultTypeNames());
    std::vector<KxrPTR<KxdbTOPent>> ents;
    ASSERT_TRUE(KxReadBatchInput(model, KxUtf8ToU16(kCommitted.string()), {}, &ents).OkP());
    ASSERT_EQ(ents.size(), 1u);
    ASSERT_EQ(ents[0]->TypeCode(), KxdbTypeBody);
    auto& body = static_cast<KxdbBODY&>(*ents[0]);
    EXPECT_EQ(body.kind, KxdbBODY::kClosed);
    EXPECT_TRUE(body.AllShellsClosedP());
    EXPECT_EQ(body.FaceCount(), KxsamplePLATE::kFaces);
    KxtopoWALK walk(body);
    while (KxdbFACE* f = walk.NextFace())
        EXPECT_FALSE(f->bad);
    const double volume = KxsamplePLATE::Volume();
    EXPECT_NEAR(MassVolume(body), volume, kRelative * volume);
    const kxwritetest::Topology t = kxwritetest::Count(model);
    EXPECT_EQ(t.closed, 1);
    EXPECT_NEAR(t.volume, volume, kRelative * volume);
    const Kxcolor* grey = body.OwnColor();
    ASSERT_NE(grey, nullptr);
    EXPECT_TRUE(NearColour(*grey, 0.72f, 0.74f, 0.77f));
    const ColourCOUNT colours = FaceColours(body);
    EXPECT_EQ(colours.orange, 2);
    EXPECT_EQ(colours.blue, 5);
    EXPECT_EQ(colours.other, 0);
}

} // namespace
