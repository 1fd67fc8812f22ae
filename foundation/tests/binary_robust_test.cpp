// Hostile input for the binary record readers: valid record streams are damaged (bytes flipped,
// counts replaced by extreme values, cut short) or replaced by random bytes, and every reader must
// either read a record whole or fail cleanly, never crash, overrun or allocate beyond what the
// input could hold.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <streambuf>
#include <vector>

#include "foundation/KxbasicARRAY.h"
#include "foundation/KxbinSTREAM.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxnameTABLE.h"
#include "foundation/KxrCOUNT.h"
#include "foundation/Kxstr.h"
#include "foundation/KxviewMATRIX.h"

namespace
{

constexpr int kRounds = 3000;

// A stream buffer over bytes that cannot seek, so the reader takes its "read whole" path.
class NoSeekBUF : public std::streambuf
{
  public:
    explicit NoSeekBUF(const std::vector<std::byte>& bytes)
    {
        auto* p = reinterpret_cast<char*>(const_cast<std::byte*>(bytes.data()));
        setg(p, p, p + bytes.size());
    }

  protected:
    pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override
    {
        return pos_type(-1);
    }
    pos_type seekpos(pos_type, std::ios_base::openmode) override { return pos_type(-1); }
};

// One of every record kind, in the order ReadAll expects them.
std::vector<std::byte> ValidRecords()
{
    std::vector<std::byte> out;
    KxbinWRITER w(out);
    // A narrow string: length, then its characters.
    w.WriteI32(5);
    w.WriteBytes("hello", 5);
    // A wide string.
    Kxwstr wide(std::u16string_view(u"名前abc"));
    wide.Write(w);
    // An array header of doubles and its elements.
    KxWriteArrayHeader(w, KxaryHEADER{4, 3, 2, 0});
    const double values[3] = {1.5, -2.0, 3.25};
    w.WriteF64s(values, 3);
    // A unit record.
    KxlenUNIT(KxlenUNIT::kMeters).Write(w);
    // A name record.
    KxnameREC name;
    name.base = Kxwstr(std::u16string_view(u"Face"));
    name.number = 12;
    name.Write(w);
    // A transform block and a frame record.
    KxviewMATRIX(1.0, 2.0, 3.0).WriteBinary(w);
    KxframeREC frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    KxWriteFrame(frame, w);
    return out;
}

// Reads the records of ValidRecords in order from in, checking the promises every reader makes:
// a record read is whole and bounded by the input, a failed read leaves the value as it was and
// the reader failed, and a failed reader reads nothing more. Answers how many records were read.
int ReadAll(KxbinREADER& in, size_t inputSize)
{
    int records = 0;

    Kxstr narrow("keep");
    const size_t before = in.Remaining();
    if (narrow.ReadBinary(in)) {
        EXPECT_LE(size_t(narrow.Length()), before);
        ++records;
    } else {
        EXPECT_TRUE(in.FailedP());
        EXPECT_EQ(narrow.View(), "keep");
    }

    Kxwstr wide(std::u16string_view(u"keep"));
    const size_t beforeWide = in.Remaining();
    if (wide.Read(in)) {
        EXPECT_LE(size_t(wide.Length()) * 2, beforeWide);
        ++records;
    } else {
        EXPECT_TRUE(in.FailedP());
        EXPECT_TRUE(wide.EqualP(Kxwstr(std::u16string_view(u"keep"))));
    }

    KxbasicARRAY<double> values;
    if (values.ReadHeader(in, sizeof(double))) {
        EXPECT_GE(values.Count(), 0);
        EXPECT_LE(values.Count(), values.Capacity());
        EXPECT_LE(size_t(values.Count()) * sizeof(double), inputSize);
        EXPECT_LE(int64_t(values.Capacity()), 2 * int64_t(values.Count()) + 1024);
        if (values.Count() > 0 && in.ReadF64s(values.Data(), size_t(values.Count())))
            ++records;
    } else {
        EXPECT_TRUE(in.FailedP());
        EXPECT_EQ(values.Count(), 0);
        EXPECT_EQ(values.Capacity(), 0);
    }

    KxlenUNIT unit(KxlenUNIT::kInches);
    if (unit.Read(in))
        ++records;
    else {
        EXPECT_TRUE(in.FailedP());
        EXPECT_TRUE(unit == KxlenUNIT(KxlenUNIT::kInches));
    }

    KxnameREC name;
    name.number = 7;
    if (name.Read(in)) {
        EXPECT_GE(name.number, 0);
        EXPECT_LE(name.number, int32_t(kKxNoNameNumber));
        ++records;
    } else {
        EXPECT_TRUE(in.FailedP());
        EXPECT_EQ(name.number, 7);
        EXPECT_TRUE(name.base.NullP());
    }

    auto matrix = KxMakeRef<KxviewMATRIX>();
    if (matrix->ReadBinary(in)) {
        ++records;
    } else {
        EXPECT_TRUE(in.FailedP());
        EXPECT_TRUE(matrix->SameP(KxviewMATRIX()));
    }

    KxframeREC frame{{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
    if (KxReadFrame(frame, in)) {
        ++records;
    } else {
        EXPECT_TRUE(in.FailedP());
        EXPECT_EQ(frame.origin[0], 9.0);
        EXPECT_EQ(frame.zAxis[2], 9.0);
    }

    if (in.FailedP()) {
        double d = 0;
        EXPECT_FALSE(in.ReadF64(d));
        EXPECT_EQ(in.Remaining(), 0u);
    }
    return records;
}

// Reads bytes through all three reader forms: a span, a seekable stream and an unseekable one.
void ReadEveryWay(const std::vector<std::byte>& bytes)
{
    KxbinREADER fromSpan{std::span<const std::byte>(bytes)};
    const int a = ReadAll(fromSpan, bytes.size());

    std::istringstream seekable(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                std::ios::binary);
    KxbinREADER fromStream(seekable);
    const int b = ReadAll(fromStream, bytes.size());

    NoSeekBUF buf(bytes);
    std::istream unseekable(&buf);
    KxbinREADER fromPipe(unseekable);
    const int c = ReadAll(fromPipe, bytes.size());

    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
}

void PutI32(std::vector<std::byte>& bytes, size_t at, int32_t v)
{
    for (int i = 0; i < 4 && at + size_t(i) < bytes.size(); ++i)
        bytes[at + size_t(i)] = std::byte(uint32_t(v) >> (8 * i));
}

} // namespace

TEST(BinaryRobust, ValidStreamReadsEveryRecord)
{
    const auto bytes = ValidRecords();
    KxbinREADER in{std::span<const std::byte>(bytes)};
    EXPECT_EQ(ReadAll(in, bytes.size()), 7);
    EXPECT_TRUE(in.OkP());
    EXPECT_EQ(in.Remaining(), 0u);
}

TEST(BinaryRobust, EveryTruncationFailsCleanly)
{
    const auto bytes = ValidRecords();
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::vector<std::byte> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
        KxbinREADER in{std::span<const std::byte>(cut)};
        EXPECT_LT(ReadAll(in, cut.size()), 7) << "cut at " << n;
        EXPECT_TRUE(in.FailedP()) << "cut at " << n;
    }
}

TEST(BinaryRobust, MutatedRecordsFailCleanly)
{
    const auto valid = ValidRecords();
    // Counts an attacker would pick: negative, huge, one past the end, the int32 extremes.
    const int32_t extremes[] = {-1,      INT32_MIN, INT32_MAX, 0x40000000, 0x7FFFFFF0,
                                1 << 20, 0,         1,         49999,      50000};
    std::mt19937 rng(20261214);
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::byte> bytes = valid;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = rng() % bytes.size();
            switch (rng() % 3) {
            case 0:
                bytes[at] = std::byte(rng());
                break;
            case 1:
                PutI32(bytes, at, extremes[rng() % std::size(extremes)]);
                break;
            default:
                bytes[at] ^= std::byte(1u << (rng() % 8));
                break;
            }
        }
        if (rng() % 4 == 0)
            bytes.resize(rng() % (bytes.size() + 1));
        ReadEveryWay(bytes);
        if (HasFailure()) {
            ADD_FAILURE() << "round " << round;
            return;
        }
    }
}

TEST(BinaryRobust, RandomBytesFailCleanly)
{
    std::mt19937 rng(4242);
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::byte> bytes(rng() % 600);
        for (auto& b : bytes)
            b = std::byte(rng());
        ReadEveryWay(bytes);
        if (HasFailure()) {
            ADD_FAILURE() << "round " << round;
            return;
        }
    }
}

TEST(BinaryRobust, CountsNearTheRemainingBytesAreExact)
{
    // A length of exactly the bytes left reads; one more fails without reading.
    for (int32_t extra : {0, 1}) {
        std::vector<std::byte> bytes;
        KxbinWRITER w(bytes);
        w.WriteI32(3 + extra);
        w.WriteU16s(u"abc", 3);
        KxbinREADER in{std::span<const std::byte>(bytes)};
        Kxwstr s;
        EXPECT_EQ(s.Read(in), extra == 0);
        EXPECT_EQ(in.FailedP(), extra != 0);
    }
    // Element counts whose byte size overflows size_t never fit.
    std::vector<std::byte> few(16);
    KxbinREADER in{std::span<const std::byte>(few)};
    EXPECT_FALSE(in.CanHoldP(INT64_MAX, 8));
    EXPECT_FALSE(in.CanHoldP(-1, 1));
    double sink[2];
    EXPECT_FALSE(in.ReadF64s(sink, SIZE_MAX / 4));
    EXPECT_TRUE(in.FailedP());
}
