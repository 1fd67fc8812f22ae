/*
 * Tests that a file written through KxoutputFILE reaches its target only at Commit. The order is
 * Open, writes to Stream, then Commit; until then the older file stays readable, and it survives a
 * failed or absent commit. Devices and the progressive mode are the exceptions, since there the
 * target itself is written directly. Each test works in its own temporary folder, whose listing
 * shows whether a temporary file was left behind.
 */
#include "platform/KxoutputFILE.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/tests/KxfileLIMIT.h"

namespace
{

namespace fs = std::filesystem;

class KxoutputFILEtest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so it needs a string it may change.
        std::string tmpl = (fs::temp_directory_path() / "qr_outfile_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static void Write(const fs::path& p, const std::string& text)
    {
        // The unnamed stream is closed at the end of the statement, so the text is on disk when
        // the call returns.
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The names in the folder: a temporary file left behind shows here.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        // A folder is listed in no fixed order, so the names are sorted before tests compare them.
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir;
};

TEST_F(KxoutputFILEtest, CommitReplacesTheTargetAndKeepsItsPermissions)
{
    const fs::path p = dir / "out.txt";
    Write(p, "old contents");
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    KxoutputFILE f(p);
    ASSERT_TRUE(f.Open());
    f.Stream() << "new";
    // Until the commit the old file is there, unchanged.
    EXPECT_EQ(Read(p), "old contents");
    ASSERT_TRUE(f.Commit()) << f.Error();
    EXPECT_TRUE(f.CommittedP());
    EXPECT_EQ(Read(p), "new");
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
}

TEST_F(KxoutputFILEtest, WhatIsNotCommittedLeavesNoTrace)
{
    const fs::path p = dir / "out.txt";
    Write(p, "old");
    // The first pass leaves the cleanup to the destructor, the second calls Abandon first and
    // destroys the object afterwards.
    for (bool abandon : {false, true}) {
        KxoutputFILE f(p);
        ASSERT_TRUE(f.Open());
        f.Stream() << "half a file";
        if (abandon)
            f.Abandon();
    }
    EXPECT_EQ(Read(p), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
    // A file never committed is not created either.
    {
        KxoutputFILE f(dir / "new.txt");
        ASSERT_TRUE(f.Open());
        f.Stream() << "x";
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
}

TEST_F(KxoutputFILEtest, FailedWriteKeepsTheOldFileByteForByte)
{
    const fs::path p = dir / "model.stl";
    const std::string old(100, 'o');
    Write(p, old);
    std::string error;
    // The disk is full after 1000 bytes of the new file; its 100 kB never all arrive.
    const std::optional<bool> committed = KxRunWithFileSizeLimit(1000, [&] {
        KxoutputFILE f(p);
        if (!f.Open())
            return true;
        const std::string block(4096, 'n');
        for (int i = 0; i < 25; ++i)
            f.Stream() << block;
        const bool ok = f.Commit();
        return ok || f.Error() != "File too large";
    });
    ASSERT_TRUE(committed.has_value());
    EXPECT_FALSE(*committed); // Commit failed and said why
    EXPECT_EQ(Read(p), old);
    EXPECT_EQ(Names(), std::vector<std::string>{"model.stl"});
}

TEST_F(KxoutputFILEtest, TargetsThatCannotBeWritten)
{
    struct {
        fs::path target;
        std::string error;
    } cases[] = {
        {dir / "no" / "such" / "folder" / "x.stl", "No such file or directory"},
        {dir, "Is a directory"},
        {"", "No such file or directory"},
    };
    for (const auto& c : cases) {
        KxoutputFILE f(c.target);
        EXPECT_FALSE(f.Open()) << c.target;
        EXPECT_EQ(f.Error(), c.error) << c.target;
        f.Stream() << "lost"; // writes to a file that never opened fail quietly
        EXPECT_TRUE(f.Stream().bad());
        EXPECT_FALSE(f.Commit());
    }
}

TEST_F(KxoutputFILEtest, DeviceIsWrittenInPlace)
{
    // Every write to /dev/full fails for lack of space. Four bytes can wait in a stream buffer, so
    // the failure may show only when Commit flushes them, and Commit has to report it.
    ASSERT_TRUE(fs::is_character_file("/dev/full")) << "Linux always has /dev/full";
    KxoutputFILE f("/dev/full");
    ASSERT_TRUE(f.Open()) << f.Error();
    f.Stream() << "data";
    EXPECT_FALSE(f.Commit());
    EXPECT_EQ(f.Error(), "No space left on device");
    EXPECT_TRUE(fs::is_character_file("/dev/full")); // never replaced by a file

    KxoutputFILE null("/dev/null");
    ASSERT_TRUE(null.Open());
    null.Stream() << "data";
    EXPECT_TRUE(null.Commit()) << null.Error();
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(KxoutputFILEtest, LinkStaysAndItsFileIsReplaced)
{
    const fs::path real = dir / "real.txt";
    const fs::path link = dir / "link.txt";
    Write(real, "old");
    fs::create_symlink(real, link);
    // Replacing the path as given would turn the link into a plain file and leave real.txt with
    // the old text.
    KxoutputFILE f(link);
    ASSERT_TRUE(f.Open());
    f.Stream() << "new";
    ASSERT_TRUE(f.Commit()) << f.Error();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(real), "new");
}

TEST_F(KxoutputFILEtest, SeekBackPatchesWhatWasWritten)
{
    const fs::path p = dir / "b.bin";
    KxoutputFILE f(p);
    ASSERT_TRUE(f.Open());
    std::ostream& os = f.Stream();
    os << "0123456789";
    // The two letters overwrite "23". Without the later seek to the end, the "!" would land on the
    // "4" instead of following the "9".
    os.seekp(2, std::ios::beg);
    os << "ab";
    os.seekp(0, std::ios::end);
    os << "!";
    ASSERT_TRUE(f.Commit()) << f.Error();
    EXPECT_EQ(Read(p), "01ab456789!");
}

TEST_F(KxoutputFILEtest, LongNamesStillGetATemporaryFile)
{
    // The name has 254 characters, and common Linux file systems allow 255, so a temporary name
    // made by adding a longer suffix would be refused.
    const fs::path p = dir / (std::string(250, 'n') + ".stl");
    KxoutputFILE f(p);
    ASSERT_TRUE(f.Open()) << f.Error();
    f.Stream() << "x";
    ASSERT_TRUE(f.Commit()) << f.Error();
    EXPECT_EQ(Read(p), "x");
}

} // namespace

namespace
{

TEST_F(KxoutputFILEtest, ProgressiveFileShowsWhatWasFlushedBeforeCommit)
{
    const fs::path p = dir / "run.log";
    // The older text is the longer one, so if it were not cut off, its tail would show behind the
    // new lines.
    Write(p, "an older log that is much longer than the new one\n");
    {
        KxoutputFILE f(p, KxoutputMODE::Progressive);
        ASSERT_TRUE(f.Open());
        EXPECT_EQ(Read(p), ""); // the older log is gone at once
        f.Stream() << "line 1\n" << std::flush;
        EXPECT_EQ(Read(p), "line 1\n");
        // This line is not flushed here; it reaches the file when f is destroyed at the end of the
        // block.
        f.Stream() << "line 2\n";
        // Stopped without a commit: what was flushed stays, no temporary file.
    }
    EXPECT_EQ(Read(p), "line 1\nline 2\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"run.log"});
}

} // namespace
