// The check that an archive file holds what writing the model would write now: it compares as
// it writes, so every kind of difference must still be seen.
#include <gtest/gtest.h>

#include "app/KxfileTYPES.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "translators/qrn/KxqrnWRITE.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk; a file that does not open gives an empty
// string.
std::string Bytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and the
// check can read it at once.
void Put(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

TEST(KxqrnWRITE, TheUnchangedFileCheckSeesEveryDifference)
{
    const fs::path dir = fs::temp_directory_path() / ("qrn_matches_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "mesh.qrn";
    const std::u16string path = KxUtf8ToU16(file.string());

    // A mesh whose archive is several times the pieces the check compares at once.
    KxdbMODEL model(KxDefaultTypeNames());
    auto* m = new KxdbPOLYGON(&model, u"mesh");
    KxrecFACETS r;
    for (int i = 0; i < 3000; ++i) {
        const double c[9] = {double(i), 0, 0, double(i) + 1, 0, 0, double(i), 1, 0};
        r.Store().AddFacet(c, 3, nullptr);
    }
    m->SetRecords(r);
    ASSERT_TRUE(KxQrnWriteFile(KxGlobalIoContext(), model, path).OkP());
    const std::string held = Bytes(file);
    // Three pieces of 65536 bytes are 196608. A smaller archive would not make the comparison go
    // on over several pieces.
    ASSERT_GT(held.size(), size_t(3) << 16);
    EXPECT_TRUE(KxQrnArchiveMatchesP(model, path));

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string late = held;
    // Flipping the lowest bit gives a different byte whatever the value was, and the length stays
    // the same.
    late[held.size() - 200] ^= 1;
    std::string early = held;
    early[20] ^= 1;
    // Each case fails at another point: a changed byte fails the comparison, a shortened file
    // fails a read, and the added byte is seen only by the end-of-file test after everything
    // written has matched.
    const Case cases[] = {{"a byte changed near the end", late},
                          {"a byte changed in the header", early},
                          {"a byte more", held + "x"},
                          {"a byte less", held.substr(0, held.size() - 1)},
                          {"the first piece only", held.substr(0, size_t(1) << 16)},
                          {"empty", ""}};
    for (const Case& c : cases) {
        Put(file, c.bytes);
        EXPECT_FALSE(KxQrnArchiveMatchesP(model, path)) << c.what;
    }
    fs::remove(file);
    EXPECT_FALSE(KxQrnArchiveMatchesP(model, path)) << "no file";
    // With the first bytes back the check passes again, so the refusals came from the file and not
    // from a change the checks made to the model.
    Put(file, held);
    EXPECT_TRUE(KxQrnArchiveMatchesP(model, path));
    fs::remove_all(dir);
}

} // namespace
