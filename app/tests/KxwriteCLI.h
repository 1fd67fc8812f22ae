// What the batch writer tests share: a folder of their own, the bytes of a written file, the run
// that writes one with its counts, and the run that writes to a full disk.
#pragma once

#include "app/tests/KxrunPROGRAM.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kxwritecli
{

namespace fs = std::filesystem;

inline std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the program on input, written to outName in o's folder with the options after it: the run
// succeeds and the console shows every line of counts. The written file's bytes; empty when the
// run failed.
inline std::string WriteWithCounts(const std::string& input, const std::string& outName,
                                   const std::vector<std::string>& options,
                                   const std::vector<std::string>& counts, const KxrunOPTIONS& o)
{
    std::vector<std::string> args = {"-console", "-i", input, "-o", outName};
    args.insert(args.end(), options.begin(), options.end());
    const KxrunRESULT r = KxRunProgram(args, o);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    if (r.status != 0)
        return {};
    for (const std::string& line : counts)
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    return Slurp(o.workDir / outName);
}

// A new empty folder under the temporary folder, removed with all in it at the end of the scope;
// path is empty when it could not be made.
class TempDIR
{
  public:
    explicit TempDIR(const std::string& prefix)
    {
        std::string tmpl = (fs::temp_directory_path() / (prefix + "_XXXXXX")).string();
        if (::mkdtemp(tmpl.data()))
            path = tmpl;
    }
    ~TempDIR()
    {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
    TempDIR(const TempDIR&) = delete;
    TempDIR& operator=(const TempDIR&) = delete;

    fs::path path;
};

// Writes input to outName in a folder where outName already holds "old" and files cannot grow
// beyond 4 KiB: the run fails, the old file stays as it was and no temporary file is left.
inline void ExpectFullDiskKeepsOldFile(const std::string& input, const std::string& outName)
{
    const TempDIR dir("qr_write_full");
    ASSERT_FALSE(dir.path.empty());
    std::ofstream(dir.path / outName) << "old";
    KxrunOPTIONS o;
    o.workDir = dir.path;
    o.fileSizeLimit = 4096;
    const KxrunRESULT r = KxRunProgram({"-console", "-i", input, "-o", outName}, o);
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Slurp(dir.path / outName), "old");
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.path))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "no temporary file is left";
}

} // namespace kxwritecli
