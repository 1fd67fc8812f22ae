// Every annotation class and a drawing sheet through the batch translator: a native file read and
// written again ("quorlin -console -i a.qrn -o b.qrn") holds the same records.
#include "app/tests/KxwriteCLI.h"
#include "model/KxqrnFILE.h"
#include "model/tests/KxtestANNOT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace
{

using kxwritecli::Slurp;
using kxwritecli::TempDIR;

std::string FileOf(KxdbMODEL& m, int32_t decimals = 2)
{
    KxModelHolder h = KxGetModelHolder();
    h.model = &m;
    std::ostringstream os(std::ios::binary);
    EXPECT_TRUE(KxQrnWriteFile(h, os, u"a.qrn", decimals));
    return os.str();
}

// The header's dimension decimals: after the tag (its length byte first), three qualities and
// two tolerances.
size_t DecimalsAt(const std::string& file)
{
    return 1 + size_t(uint8_t(file.at(0))) + 12 + 16;
}

int32_t DecimalsOf(const std::string& file)
{
    int32_t d = -1;
    file.copy(reinterpret_cast<char*>(&d), 4, DecimalsAt(file));
    return d;
}

// One model a class: the fixture's model with everything but that class deleted.
TEST(AnnotQrnCli, EveryClassRoundTripsThroughTheBatchTranslator)
{
    KX_REQUIRE_PROGRAM();
    const TempDIR dir("qr_annot_qrn");
    ASSERT_FALSE(dir.path.empty());
    const char16_t* names[] = {u"Note", u"Mark", u"Ang", u"Dia", u"Lin", u"Ord", u"PtDim",
                               u"Rad",  u"Ldr",  u"Wit", u"Ctr", u"Sec", nullptr};
    for (const char16_t* keep : names) {
        kxtest::AnnotModel a;
        const std::u16string kept = keep ? keep : u"(all and the sheet)";
        SCOPED_TRACE(std::string(kept.begin(), kept.end()));
        if (keep) {
            std::vector<KxdbTOPent*> drop;
            for (KxdbTOPent* e : a.model.Table().Items())
                if (e && e->AnnotationP() && e->FullName() != keep)
                    drop.push_back(e);
            for (KxdbTOPent* e : drop)
                a.model.DeleteEnt(e);
        }
        const std::string bytes = FileOf(a.model);
        std::ofstream(dir.path / "a.qrn", std::ios::binary) << bytes;
        KxrunOPTIONS o;
        o.workDir = dir.path;
        const KxrunRESULT r = KxRunProgram({"-console", "-i", "a.qrn", "-o", "b.qrn"}, o);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(Slurp(dir.path / "b.qrn").size(), bytes.size());
        // A text with a point size gets its model sizes from the display's fonts when the model's
        // box is first taken, and keeps them: from the second pass on the file stays the same.
        const KxrunRESULT r2 = KxRunProgram({"-console", "-i", "b.qrn", "-o", "c.qrn"}, o);
        ASSERT_EQ(r2.status, 0) << r2.out << r2.err;
        const std::string first = Slurp(dir.path / "b.qrn");
        const std::string back = Slurp(dir.path / "c.qrn");
        const auto d = std::mismatch(back.begin(), back.end(), first.begin(), first.end());
        EXPECT_TRUE(d.first == back.end() && d.second == first.end())
            << "first difference at byte " << (d.first - back.begin());
    }
}

// A batch run takes the header's decimals as the setting and writes them again; 16, which older
// files may hold, becomes 15.
TEST(AnnotQrnCli, TheHeadersDecimalsGoThroughTheBatch)
{
    KX_REQUIRE_PROGRAM();
    const TempDIR dir("qr_annot_dec");
    ASSERT_FALSE(dir.path.empty());
    for (const auto& [written, kept] : {std::pair{5, 5}, std::pair{0, 0}, std::pair{16, 15}}) {
        SCOPED_TRACE(written);
        kxtest::AnnotModel a;
        std::string bytes = FileOf(a.model, 5);
        const int32_t w = written;
        bytes.replace(DecimalsAt(bytes), 4, reinterpret_cast<const char*>(&w), 4);
        std::ofstream(dir.path / "a.qrn", std::ios::binary) << bytes;
        KxrunOPTIONS o;
        o.workDir = dir.path;
        const KxrunRESULT r = KxRunProgram({"-console", "-i", "a.qrn", "-o", "b.qrn"}, o);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(DecimalsOf(Slurp(dir.path / "b.qrn")), kept);
    }
}

} // namespace
