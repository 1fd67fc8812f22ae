#include "app/KxfileTYPES.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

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

bool FakeWriter(KxdbMODEL&, const std::u16string&, bool)
{
    return false;
}
using WriterFn = bool (*)(KxdbMODEL&, const std::u16string&, bool);

TEST(FileTypeTable, RegistrationsReplaceAndClear)
{
    KxClearFileTypeTable();
    EXPECT_FALSE(KxFileTypeEntry(8).writer);
    KxRegisterFileWriter(8, FakeWriter);
    ASSERT_TRUE(KxFileTypeEntry(8).writer);
    const WriterFn* held = KxFileTypeEntry(8).writer.target<WriterFn>();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(*held, &FakeWriter);
    EXPECT_FALSE(KxFileTypeEntry(9).writer);
    EXPECT_FALSE(KxFileTypeEntry(-1).reader);
    KxRestoreFileTypeTable();
    const WriterFn* after = KxFileTypeEntry(8).writer.target<WriterFn>();
    EXPECT_TRUE(after == nullptr || *after != &FakeWriter);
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
