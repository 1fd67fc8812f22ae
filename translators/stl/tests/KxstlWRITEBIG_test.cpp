// The STL writer on outputs far larger than the pieces it gathers before
// writing: every byte in place, the binary count patched, and what was
// gathered written out even when the file is not finished.
#include "translators/stl/KxstlLN.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "foundation/KxmsgSTREAM.h"
#include "platform/KxwideTEXT.h"

namespace
{

namespace fs = std::filesystem;

// Message pane that drops what it is given, so messages sent while thousands of facets are written
// do not reach the test's output.
class Quiet : public KxmsgPANE
{
  public:
    void AppendText(std::u16string_view) override {}
};

// Enough for 84 + 50 * 5003 = 250234 bytes in binary and more than 300000 in text, the lower bound
// TextEveryLineInPlace asserts.
constexpr int kFacets = 5003;

struct Tri {
    double a[3], b[3], c[3];
};

// Counter-clockwise in the z = 0 plane: the computed normal is (0, 0, 1).
Tri Facet(int i)
{
    // x moves by 0.37 per facet, so neighbours never hold the same numbers and a lost, doubled or
    // swapped record shows up in the comparison.
    const double x = i * 0.37, y = i % 97 * 1.25e-3;
    return {{x, y, 0}, {x + 1.5, y, 0}, {x, y + 2.0 + i * 1e-9, 0}};
}

std::string Slurp(const fs::path& p)
{
    // Binary mode keeps the "\r\n" pairs and the record bytes as they are in the file.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class StlWriteBig : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxResetMsgStream();
        KxGetMsgStream().SetLineMode(true);
        KxGetMsgStream().SetPane(&pane);
        dir = fs::temp_directory_path() / ("stl_big_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        KxGetMsgStream().SetPane(nullptr);
        KxResetMsgStream();
        fs::remove_all(dir);
    }
    // Writes kFacets facets; finish false leaves WriteEnd out.
    std::string WriteFile(bool binary, bool finish)
    {
        const fs::path p = dir / (binary ? "b.stl" : "t.stl");
        {
            // The writer is declared after the stream and so is destroyed before it. Both are gone
            // when Slurp reads the file, which is how gathered bytes must arrive even without
            // WriteEnd.
            std::ofstream os(p, std::ios::binary);
            KxstlLN w(KxGlobalIoContext(), nullptr, &os, binary);
            EXPECT_TRUE(w.WriteHeader(os, KxUtf8ToU16(p.string())));
            const double n[3] = {0, 0, 1};
            for (int i = 0; i < kFacets; ++i) {
                const Tri t = Facet(i);
                w.WriteFacet(t.a, t.b, t.c, n, n, n);
            }
            if (finish)
                w.WriteEnd();
        }
        return Slurp(p);
    }
    Quiet pane;
    fs::path dir;
};

std::string TextBody(bool finish)
{
    // Numbers go through KxStlRealText, as a shared formatter, so the comparison tests the order
    // and completeness of the lines and not how a real is spelled.
    std::string s;
    auto point = [&s](const double* p) {
        s += KxStlRealText(p[0]) + " " + KxStlRealText(p[1]) + " " + KxStlRealText(p[2]) + "\r\n";
    };
    for (int i = 0; i < kFacets; ++i) {
        const Tri t = Facet(i);
        s += "facet normal 0. 0. 1.\r\nouter loop\r\n";
        s += "vertex ";
        point(t.a);
        s += "vertex ";
        point(t.b);
        s += "vertex ";
        point(t.c);
        s += "endloop\r\nendfacet\r\n";
    }
    if (finish)
        s += "endsolid\r\n";
    return s;
}

TEST_F(StlWriteBig, TextEveryLineInPlace)
{
    for (const bool finish : {true, false}) {
        const std::string s = WriteFile(false, finish);
        const std::string body = TextBody(finish);
        ASSERT_GT(body.size(), size_t(300000));
        // The header line names the file, so just its "solid " start is checked and the exact
        // comparison begins after its line end.
        const size_t headEnd = s.find("\r\n");
        ASSERT_NE(headEnd, std::string::npos);
        EXPECT_EQ(s.compare(0, 6, "solid "), 0);
        EXPECT_TRUE(s.substr(headEnd + 2) == body) << "finish " << finish;
    }
}

TEST_F(StlWriteBig, BinaryEveryRecordInPlace)
{
    for (const bool finish : {true, false}) {
        const std::string s = WriteFile(true, finish);
        ASSERT_EQ(s.size(), size_t(84 + 50 * kFacets));
        uint32_t count = 0;
        std::memcpy(&count, s.data() + 80, 4);
        // The count at byte 80 is filled in by WriteEnd. Without it the records are all there but
        // the count still reads 0.
        EXPECT_EQ(count, finish ? uint32_t(kFacets) : 0u);
        for (int i = 0; i < kFacets; ++i) {
            const Tri t = Facet(i);
            // The empty first entry lines the points up with the floats: v[0..2] is the normal,
            // and point k starts at v[3 * k], so t.a is v[3..5].
            const double* pts[4] = {nullptr, t.a, t.b, t.c};
            const char* rec = s.data() + 84 + 50 * size_t(i);
            float v[12];
            std::memcpy(v, rec, 48);
            ASSERT_EQ(v[0], 0.0f);
            ASSERT_EQ(v[1], 0.0f);
            ASSERT_EQ(v[2], 1.0f);
            for (int k = 1; k < 4; ++k)
                for (int j = 0; j < 3; ++j)
                    ASSERT_EQ(v[3 * k + j], static_cast<float>(pts[k][j])) << i;
            // The two bytes that close a 50-byte record are spaces here, not zeros.
            ASSERT_EQ(rec[48], ' ');
            ASSERT_EQ(rec[49], ' ');
        }
    }
}

} // namespace
