// Which files a file may name to be read with it: the folder tree of the naming file, real paths
// (symbolic links followed), regular files, each once, no cycles.
#include <gtest/gtest.h>

#include "platform/KxrefFILES.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

class KxrefFILEStest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "qr_ref_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = fs::path(tmpl);
        dir = root / "dir";
        fs::create_directories(dir / "sub");
        for (const fs::path& p :
             {dir / "top.igs", dir / "part.igs", dir / "sub/part.igs", root / "outside.igs"})
            std::ofstream(p) << "x";
        fs::create_symlink(root / "outside.igs", dir / "out-link.igs");
        fs::create_symlink(dir / "sub/part.igs", dir / "in-link.igs");
        fs::create_directory_symlink(root, dir / "up");
        ASSERT_EQ(::mkfifo((dir / "pipe.igs").c_str(), 0600), 0);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root, dir;
};

TEST_F(KxrefFILEStest, EachReferenceIsTakenOrRefusedWithItsCase)
{
    const struct {
        const char* what;
        std::string name;
        KxrefCASE expected;
        const char* leadsTo; // relative to the test's root; nullptr: not checked
    } cases[] = {
        {"beside the file", "part.igs", KxrefCASE::Taken, "dir/part.igs"},
        {"in a subfolder", "sub/part.igs", KxrefCASE::Taken, "dir/sub/part.igs"},
        {"in a subfolder, written with backslashes", "sub\\part.igs", KxrefCASE::Taken, "dir/sub/part.igs"},
        {"down and back up", "sub/../part.igs", KxrefCASE::Taken, "dir/part.igs"},
        {"a link that stays inside", "in-link.igs", KxrefCASE::Taken, "dir/sub/part.igs"},
        {"the parent folder", "../outside.igs", KxrefCASE::Outside, "outside.igs"},
        {"the parent folder with backslashes", "..\\outside.igs", KxrefCASE::Outside, "outside.igs"},
        {"a link that leads out", "out-link.igs", KxrefCASE::Outside, "outside.igs"},
        {"a folder link that leads out", "up/outside.igs", KxrefCASE::Outside, "outside.igs"},
        {"an absolute path", (root / "outside.igs").string(), KxrefCASE::Absolute, nullptr},
        {"an absolute path inside", (dir / "part.igs").string(), KxrefCASE::Absolute, nullptr},
        {"a drive letter", "C:\\parts\\part.igs", KxrefCASE::Absolute, nullptr},
        {"a drive letter with a slash", "c:/parts/part.igs", KxrefCASE::Absolute, nullptr},
        {"a web address", "http://example.com/part.igs", KxrefCASE::Url, nullptr},
        {"a secure web address", "https://example.com/part.igs", KxrefCASE::Url, nullptr},
        {"a file URL", "file:///tmp/part.igs", KxrefCASE::Url, nullptr},
        {"a file URL of a file beside it", "file:part.igs", KxrefCASE::Url, nullptr},
        {"a missing file", "none.igs", KxrefCASE::Missing, nullptr},
        {"an empty name", "", KxrefCASE::Missing, nullptr},
        {"a zero byte in the name", std::string("part.igs\0/../x", 14), KxrefCASE::Missing, nullptr},
        {"a pipe", "pipe.igs", KxrefCASE::NotRegular, nullptr},
        {"a folder", "sub", KxrefCASE::NotRegular, nullptr},
        {"the file itself", "top.igs", KxrefCASE::Cycle, "dir/top.igs"},
    };
    KxrefFILES files;
    const KxrefREADING top(files, dir / "top.igs");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path file;
        EXPECT_EQ(files.Check(dir / "top.igs", c.name, file), c.expected);
        if (c.leadsTo)
            EXPECT_EQ(file, fs::canonical(root) / c.leadsTo);
        EXPECT_FALSE(KxRefCaseText(c.expected).empty());
    }
}

// The naming file given by a bare name or a path with ".." is found from the current folder: its
// folder is the real one, never the empty folder of the name as typed.
TEST_F(KxrefFILEStest, ARelativeNamingFileIsTakenFromTheCurrentFolder)
{
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    KxrefFILES files;
    fs::path file;
    const KxrefCASE bare = files.Check("top.igs", "../outside.igs", file);
    const KxrefCASE sibling = files.Check("top.igs", "part.igs", file);
    const KxrefCASE dotted = files.Check("sub/../top.igs", "sub/part.igs", file);
    const KxrefCASE fromSub = files.Check("sub/part.igs", "../part.igs", file);
    fs::current_path(before);
    EXPECT_EQ(bare, KxrefCASE::Outside);
    EXPECT_EQ(sibling, KxrefCASE::Taken);
    EXPECT_EQ(dotted, KxrefCASE::Taken);
    EXPECT_EQ(fromSub, KxrefCASE::Outside); // inside is the tree of the naming file, not of the first
}

// A file being read is a cycle; a file whose reading ended is read already; the order of the
// chain does not matter.
TEST_F(KxrefFILEStest, CyclesAndRepeatsAreTheirOwnCases)
{
    KxrefFILES files;
    fs::path file;
    {
        const KxrefREADING top(files, dir / "top.igs");
        {
            const KxrefREADING part(files, dir / "sub/../part.igs");
            EXPECT_EQ(files.Check(dir / "part.igs", "top.igs", file), KxrefCASE::Cycle);
            EXPECT_EQ(files.Check(dir / "part.igs", "part.igs", file), KxrefCASE::Cycle);
        }
        EXPECT_EQ(files.Check(dir / "top.igs", "part.igs", file), KxrefCASE::AlreadyRead);
        EXPECT_EQ(files.Check(dir / "top.igs", "./sub/../part.igs", file), KxrefCASE::AlreadyRead);
        EXPECT_EQ(files.Check(dir / "top.igs", "sub/part.igs", file), KxrefCASE::Taken);
    }
    EXPECT_TRUE(files.EmptyP());
    EXPECT_FALSE(KxRefLossP(KxrefCASE::Cycle));
    EXPECT_FALSE(KxRefLossP(KxrefCASE::AlreadyRead));
    EXPECT_TRUE(KxRefLossP(KxrefCASE::Outside));
    EXPECT_TRUE(KxRefLossP(KxrefCASE::NotRegular));
    EXPECT_TRUE(KxRefLossP(KxrefCASE::Url));
}

} // namespace

// A regular file larger than the bound is refused (a sparse file: no room is taken).
TEST_F(KxrefFILEStest, AFileLargerThanTheBoundIsRefused)
{
    std::ofstream(dir / "huge.igs") << "x";
    std::error_code ec;
    fs::resize_file(dir / "huge.igs", kRefMaxFileBytes + 1, ec);
    if (ec)
        GTEST_SKIP() << "the file system takes no file of that size: " << ec.message();
    fs::resize_file(dir / "part.igs", kRefMaxFileBytes);
    KxrefFILES files;
    fs::path file;
    EXPECT_EQ(files.Check(dir / "top.igs", "huge.igs", file), KxrefCASE::TooLarge);
    EXPECT_EQ(files.Check(dir / "top.igs", "part.igs", file), KxrefCASE::Taken);
    EXPECT_TRUE(KxRefLossP(KxrefCASE::TooLarge));
    EXPECT_FALSE(KxRefCaseText(KxrefCASE::TooLarge).empty());
}
