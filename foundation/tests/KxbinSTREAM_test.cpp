/*
 * Writes a few numbers through a binary writer and checks them byte by byte, then reads them back
 * from a memory span, a seekable stream and one that refuses to seek. Sample() and ReadSample()
 * are a pair: the bytes carry no type marks, so the reads must follow the order and widths of the
 * writes. The later tests pin the failure rules, where a reader or writer that has failed stays
 * failed, and compare a buffered stream writer with one that fills a vector.
 */
#include "foundation/KxbinSTREAM.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace
{

// A stream that cannot seek (like a pipe).
class PipeBuf : public std::streambuf
{
  public:
    explicit PipeBuf(std::string d) : data(std::move(d))
    {
        // The pointers refer to this object's own string, so the buffer must outlive any stream
        // built on it. With no refill defined, the end of the string is the end of the stream.
        setg(data.data(), data.data(), data.data() + data.size());
    }

  protected:
    pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override
    {
        // Position -1 is how a stream buffer reports a failed seek, so the reader cannot learn the
        // length by seeking to the end.
        return pos_type(-1);
    }
    pos_type seekpos(pos_type, std::ios_base::openmode) override { return pos_type(-1); }

  private:
    std::string data;
};

std::string Sample()
{
    std::vector<std::byte> out;
    KxbinWRITER w(out);
    w.WriteI32(-2);
    w.WriteU16(0xBEEF);
    w.WriteF64(1.25);
    w.WriteU8(7);
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

void ReadSample(KxbinREADER& r)
{
    int32_t i = 0;
    uint16_t u = 0;
    double d = 0;
    uint8_t b = 0;
    EXPECT_EQ(r.Remaining(), 15u);
    ASSERT_TRUE(r.ReadI32(i));
    ASSERT_TRUE(r.ReadU16(u));
    ASSERT_TRUE(r.ReadF64(d));
    ASSERT_TRUE(r.ReadU8(b));
    EXPECT_EQ(i, -2);
    EXPECT_EQ(u, 0xBEEF);
    EXPECT_EQ(d, 1.25);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(r.Remaining(), 0u);
    // One read past the end must fail, set the failed state and leave b at its old 7.
    EXPECT_FALSE(r.ReadU8(b));
    EXPECT_TRUE(r.FailedP());
    EXPECT_EQ(b, 7);
}

} // namespace

TEST(KxbinSTREAM, LittleEndianLayout)
{
    const std::string s = Sample();
    ASSERT_EQ(s.size(), 15u);
    // -2 is 0xFFFFFFFE, stored low byte first as FE FF FF FF; 0xBEEF becomes EF BE.
    EXPECT_EQ(s.substr(0, 6), std::string("\xFE\xFF\xFF\xFF\xEF\xBE", 6));
    // 1.25 is 0x3FF4000000000000. The explicit length is needed because the literal starts with
    // zero bytes.
    EXPECT_EQ(s.substr(6, 8), std::string("\0\0\0\0\0\0\xF4\x3F", 8));
}

TEST(KxbinSTREAM, ReadsSpansSeekableAndUnseekableStreams)
{
    const std::string s = Sample();
    KxbinREADER span(s.data(), s.size());
    ReadSample(span);

    std::istringstream seekable(s);
    KxbinREADER fromStream(seekable);
    ReadSample(fromStream);

    PipeBuf pipe(s);
    std::istream unseekable(&pipe);
    KxbinREADER fromPipe(unseekable);
    ReadSample(fromPipe);
}

TEST(KxbinSTREAM, ShortReadsFailAndStayFailed)
{
    const std::string s("\x01\x02\x03", 3);
    KxbinREADER r(s.data(), s.size());
    int32_t v = 99;
    // Four bytes are wanted and three are there: v keeps 99, and Remaining() drops to 0 although
    // nothing was delivered.
    EXPECT_FALSE(r.ReadI32(v));
    EXPECT_EQ(v, 99);
    EXPECT_EQ(r.Remaining(), 0u);
    uint8_t b;
    EXPECT_FALSE(r.ReadU8(b)); // failed readers read nothing more

    KxbinREADER c(s.data(), s.size());
    EXPECT_TRUE(c.CanHoldP(3, 1));
    EXPECT_FALSE(c.CanHoldP(2, 2));
    EXPECT_FALSE(c.CanHoldP(-1, 1));
    // This count times 8 does not fit in 64 bits, so a wrapped product must not make it look small
    // enough.
    EXPECT_FALSE(c.CanHoldP(INT64_MAX, 8));
    EXPECT_TRUE(c.Skip(2));
    EXPECT_FALSE(c.Skip(2));
}

TEST(KxbinSTREAM, WriterReportsStreamFailure)
{
    std::ostringstream os;
    KxbinWRITER w(os);
    EXPECT_TRUE(w.WriteI32(1));
    EXPECT_TRUE(w.Flush());
    EXPECT_EQ(os.str().size(), 4u);
    os.setstate(std::ios::badbit);
    EXPECT_TRUE(w.WriteI32(2)); // buffered
    EXPECT_FALSE(w.Flush());
    EXPECT_FALSE(w.OkP());
    EXPECT_FALSE(w.WriteI32(3));
    // The count is 4 + 4: the second value counts although the stream never took it, the refused
    // third does not.
    EXPECT_EQ(w.Written(), 8u);
}

TEST(KxbinSTREAM, StreamWriterHandsOverEverythingInOrder)
{
    // Small values, a block larger than the buffer, then small values again.
    std::vector<double> big(20000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = double(i) * 0.5;
    std::vector<std::byte> want;
    {
        KxbinWRITER v(want);
        v.WriteI32(7);
        v.WriteF64s(big.data(), big.size());
        v.WriteU16(9);
    }
    std::ostringstream os;
    {
        KxbinWRITER w(os);
        w.WriteI32(7);
        w.WriteF64s(big.data(), big.size());
        w.WriteU16(9);
        EXPECT_EQ(w.Written(), want.size());
    } // the rest is handed over when the writer ends
    const std::string got = os.str();
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size()), 0);

    // A writer without a target just counts, which gives the size of an output before it is made.
    KxbinWRITER counted;
    counted.WriteF64s(big.data(), big.size());
    EXPECT_EQ(counted.Written(), big.size() * 8);
    EXPECT_TRUE(counted.Flush());

    KxbinREADER r(want.data(), want.size());
    int32_t head = 0;
    std::vector<double> back(big.size());
    uint16_t tail = 0;
    EXPECT_TRUE(r.ReadI32(head) && r.ReadF64s(back.data(), back.size()) && r.ReadU16(tail));
    EXPECT_EQ(head, 7);
    EXPECT_EQ(back, big);
    EXPECT_EQ(tail, 9);
}
