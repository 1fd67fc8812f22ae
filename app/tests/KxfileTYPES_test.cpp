#include "app/KxfileTYPES.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/KxformatDESC.h"
#include "app/tests/KxtestFORMATS.h"
#include "platform/KxwideTEXT.h"

namespace
{

struct TypeCase {
    const char16_t* path;
    int32_t type;
    int32_t kind;
};

TEST(FileType, ByExtension)
{
    const TypeCase cases[] = {
        {u"PART.IGS", 0, 2},
        {u"part.Iges", 0, 2},
        {u"part.igsa", 0, 3},
        {u"a.stp", 1, 2},
        {u"a.STEP", 1, 2},
        {u"a.stpa", 1, 3},
        {u"part.tar.stp", 1, 2},
        {u"p.vda", 2, 2},
        {u"part.vda-fs", 2, 2},
        {u"p.sat", 3, 2},
        {u"p.SAB", 3, 2},
        {u"p.asat", 3, 4},
        {u"p.asab", 3, 4},
        {u"p.saa", 3, 3},
        {u"p.x_t", 4, 2},
        {u"p.x_b", 4, 2},
        {u"p.xmt_bin", 4, 2},
        {u"p.xmt_txt", 4, 2},
        {u"p.nc", 5, 2},
        {u"p.iso", 5, 2},
        {u"p.qrn", 6, 2},
        {u"p.wrl", 7, 2},
        {u"p.vrml", 7, 2},
        {u"p.stl", 8, 2},
        {u"p.txt", 9, 2},
        {u"", 9, 2},
        {u"noext", 9, 2},
        {u"C:\\dir.old\\part", 9, 2},
        {u"/home/dir.old/part", 9, 2},
        {u"C:\\dir\\", 9, 2},
        {u"/tmp/x/", 9, 2},
        {u"part.", 9, 2},
    };
    for (const TypeCase& c : cases) {
        int32_t kind = -1;
        EXPECT_EQ(KxGetFileType(c.path, &kind), c.type) << KxU16ToUtf8(c.path);
        EXPECT_EQ(kind, c.kind) << KxU16ToUtf8(c.path);
    }
}

TEST(SplitPath, Parts)
{
    KxsplitPATH s = KxSplitPath(u"part.stl");
    EXPECT_FALSE(s.folder);
    EXPECT_EQ(s.name.value(), u"part");
    EXPECT_EQ(s.ext.value(), u"stl");

    s = KxSplitPath(u"C:\\dir.old\\part");
    EXPECT_EQ(s.folder.value(), u"C:\\dir.old\\");
    EXPECT_EQ(s.name.value(), u"part");
    EXPECT_FALSE(s.ext);

    s = KxSplitPath(u"/a/b/c.tar.gz");
    EXPECT_EQ(s.folder.value(), u"/a/b/");
    EXPECT_EQ(s.name.value(), u"c.tar");
    EXPECT_EQ(s.ext.value(), u"gz");

    s = KxSplitPath(u"/a/b/");
    EXPECT_EQ(s.folder.value(), u"/a/b/");
    EXPECT_EQ(s.name.value(), u"");
    EXPECT_FALSE(s.ext);

    s = KxSplitPath(u"");
    EXPECT_FALSE(s.folder);
    EXPECT_FALSE(s.name);
    EXPECT_FALSE(s.ext);
}

// A bare name takes the default extension; a name with one, an empty name or no extension to give
// stays as it is.
TEST(DefaultExtension, OnlyABareNameGetsIt)
{
    struct CASE {
        const char16_t* path;
        const char16_t* ext;
        const char16_t* expected;
    };
    const CASE cases[] = {
        {u"/a/section", u"wrl", u"/a/section.wrl"},
        {u"points", u"txt", u"points.txt"},
        {u"/a/section.dxf", u"wrl", u"/a/section.dxf"},
        {u"/a.b/section", u"wrl", u"/a.b/section.wrl"},
        {u"/a/", u"wrl", u"/a/"},
        {u"/a/section", u"", u"/a/section"},
        {u"/a/section", nullptr, u"/a/section"},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(KxWithDefaultExtension(c.path, c.ext), c.expected) << KxU16ToUtf8(c.path);
}

TEST(FileSize, ExistingAndMissing)
{
    const auto dir = std::filesystem::temp_directory_path() / ("qr_app_size_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "f.bin";
    std::ofstream(file, std::ios::binary) << "12345";
    EXPECT_EQ(KxGetFileSize(KxUtf8ToU16(file.string())), 5);
    EXPECT_EQ(KxGetFileSize(KxUtf8ToU16((dir / "missing").string())), -1);
    std::filesystem::remove_all(dir);
}

TEST(OpenFilter, Table)
{
    EXPECT_EQ(KxOpenFilter(0), u"Iges Files (*.igs;*.iges)|*.igs;*.iges|");
    EXPECT_EQ(KxOpenFilter(8), u"Stereolithography Files (*.stl)|*.stl|");
    EXPECT_TRUE(KxOpenFilter(9).empty());
}

KxioRESULT FakeWriter(const KxioCONTEXT&, KxdbMODEL&, const std::u16string&, bool)
{
    return KxOutcome(false);
}
using WriterFn = KxioRESULT (*)(const KxioCONTEXT&, KxdbMODEL&, const std::u16string&, bool);

TEST(FileTypeTable, RegistrationsReplaceAndClear)
{
    KxClearFileTypeTable();
    EXPECT_EQ(KxFormatOf(8), nullptr);
    EXPECT_EQ(KxGetFileType(u"a.stl"), KxFT_NONE);
    KxformatDESC stl = kxtest::Stl();
    stl.writer = FakeWriter;
    KxRegisterFormat(std::move(stl));
    ASSERT_NE(KxFormatOf(8), nullptr);
    const WriterFn* held = KxFormatOf(8)->writer.target<WriterFn>();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(*held, &FakeWriter);
    EXPECT_EQ(KxGetFileType(u"a.stl"), KxFT_STL);
    EXPECT_EQ(KxFormatOf(9), nullptr);
    EXPECT_EQ(KxFormatOf(-1), nullptr);
    KxRestoreFileTypeTable();
    ASSERT_NE(KxFormatOf(8), nullptr);
    EXPECT_FALSE(KxFormatOf(8)->writer);
}

// The outcome of a reader from its yes or no and the status it noted.
TEST(ReadOutcome, MapsTheAnswerAndKeepsNamedStatuses)
{
    struct Case {
        bool ok;
        KxioSTATUS noted;
        bool check;
        KxioSTATUS expected;
    } cases[] = {
        {true, KxioSTATUS::Whole, false, KxioSTATUS::Whole},
        {true, KxioSTATUS::Whole, true, KxioSTATUS::WholeWithWarnings},
        {true, KxioSTATUS::CutShort, false, KxioSTATUS::CutShort},
        {false, KxioSTATUS::Whole, false, KxioSTATUS::Failed},
        {false, KxioSTATUS::CutShort, false, KxioSTATUS::Failed},
        {false, KxioSTATUS::NothingConverted, false, KxioSTATUS::NothingConverted},
        {false, KxioSTATUS::Refused, false, KxioSTATUS::Refused},
    };
    for (const Case& c : cases) {
        KxioRESULT io;
        io.Worsen(c.noted);
        if (c.check)
            io.Check(u"#1", u"passed over");
        const KxioRESULT r = KxReadOutcome(c.ok, io);
        EXPECT_EQ(r.status, c.expected) << c.ok << static_cast<int>(c.noted);
        EXPECT_EQ(r.checks.size(), c.check ? 1u : 0u);
        EXPECT_EQ(io.status, c.expected);
        EXPECT_TRUE(io.checks.empty());
        EXPECT_EQ(KxReadGaveModelP(r), c.expected <= KxioSTATUS::CutShort);
    }
    EXPECT_EQ(KxOutcome(true).status, KxioSTATUS::Whole);
    EXPECT_EQ(KxOutcome(false).status, KxioSTATUS::Failed);
    EXPECT_EQ(KxOutcome(false, KxioSTATUS::Refused).status, KxioSTATUS::Refused);
}

} // namespace

namespace
{

TEST(ValidPathChar, PortableNameCharacters)
{
    for (char16_t c : std::u16string_view(u"aZ09 _-.,;()[]{}~!@#$%^&'+=あ"))
        EXPECT_TRUE(KxValidPathCharP(c)) << int(c);
    for (char16_t c : std::u16string_view(u"<>:\"/\\|?*\t\n"))
        EXPECT_FALSE(KxValidPathCharP(c)) << int(c);
    EXPECT_FALSE(KxValidPathCharP(u'\0'));
}

} // namespace
