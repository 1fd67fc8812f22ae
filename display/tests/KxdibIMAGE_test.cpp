/*
 * Checks packed bitmaps held in memory as a 40-byte header, an optional colour table and bottom-up
 * rows padded to 4 bytes. They are built by hand or captured from a rendered frame, then saved as
 * BMP, unpacked into top-down RGB rows or written as JPEG. The results are compared with expected
 * bytes, return codes and error texts, and the JPEG is decoded again with libjpeg. Files go to a
 * temporary directory that each fixture creates and removes.
 */
#include "display/KxdibIMAGE.h"

#include <jpeglib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "KxglFIXTURE.h"

namespace fs = std::filesystem;

namespace
{

// The process id in the directory name keeps test processes running at the same time from deleting
// each other's files.
class DibFiles : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("qr_dib_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::vector<uint8_t> ReadAll(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path dir;
};

// A DIB of any bit count with a colour table of `colors` entries (4 bytes each).
KxpackedDIB MakeDib(int32_t width, int32_t height, int bits, int colors)
{
    KxpackedDIB d = KxNewDib24(width, height);
    const uint64_t image = KxDibRowBytes(bits, width) * uint64_t(height);
    // Everything after the header moves with the table: 16 colours take 64 bytes, so the pixels
    // start at 104. Zeroing also clears the header that KxNewDib24 wrote, which is why its fields
    // are set again below.
    d.bytes.assign(40 + size_t(colors) * 4 + image, 0);
    d.bytes[0] = 40;
    // Width and height are little-endian 32-bit fields at offsets 4 and 8, written byte by byte so
    // that host byte order does not matter.
    for (int i = 0; i < 4; ++i) {
        d.bytes[4 + i] = uint8_t(uint32_t(width) >> (8 * i));
        d.bytes[8 + i] = uint8_t(uint32_t(height) >> (8 * i));
    }
    d.bytes[12] = 1;
    d.bytes[14] = uint8_t(bits);
    return d;
}

TEST_F(DibFiles, BmpOfA3x2DibIsByteExact)
{
    KxpackedDIB dib = KxNewDib24(3, 2);
    ASSERT_EQ(dib.bytes.size(), 40u + 24u);
    for (size_t i = 40; i < dib.bytes.size(); ++i)
        dib.bytes[i] = uint8_t(i);
    dib.bytes[20] = 0; // a wrong image size is recomputed and stored
    const fs::path f = dir / "a.bmp";
    ASSERT_EQ(KxSaveDibAsBmp(&dib, f), 0);
    // The file size 78 is 14 + 40 + 24, and the pixel offset 54 is 14 + 40. The 24 at offset 34 is
    // the recomputed image size: two rows of 9 bytes, each padded to 12.
    std::vector<uint8_t> expected = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0,  0,
                                     3,   0,   0,  0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0,  0, 24, 0,
                                     0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0,  0};
    for (size_t i = 40; i < 64; ++i)
        expected.push_back(uint8_t(i));
    EXPECT_EQ(ReadAll(f), expected);
}

TEST_F(DibFiles, LargeDibIsWrittenWhole)
{
    KxpackedDIB dib = KxNewDib24(200, 100);
    for (size_t i = 40; i < dib.bytes.size(); ++i)
        dib.bytes[i] = uint8_t(i * 7);
    const fs::path f = dir / "big.bmp";
    ASSERT_EQ(KxSaveDibAsBmp(&dib, f), 0);
    const auto bytes = ReadAll(f);
    // A row of 200 pixels is 600 bytes and needs no padding, so the file holds 14 + 40 + 60000
    // bytes.
    ASSERT_EQ(bytes.size(), 14 + dib.bytes.size());
    EXPECT_TRUE(std::equal(dib.bytes.begin(), dib.bytes.end(), bytes.begin() + 14));
}

TEST_F(DibFiles, BmpFailures)
{
    EXPECT_EQ(KxSaveDibAsBmp(nullptr, dir / "x.bmp"), 20);
    KxpackedDIB shortDib = KxNewDib24(3, 2);
    // A 3 x 2 bitmap needs 64 bytes, so 50 cut the pixel data short. This has its own code, apart
    // from a null bitmap (20) and a path that cannot be opened (4).
    shortDib.bytes.resize(50);
    EXPECT_EQ(KxSaveDibAsBmp(&shortDib, dir / "x.bmp"), 3);
    KxpackedDIB dib = KxNewDib24(3, 2);
    EXPECT_EQ(KxSaveDibAsBmp(&dib, dir / "no" / "such" / "x.bmp"), 4);
    EXPECT_FALSE(fs::exists(dir / "x.bmp"));
}

TEST(DibRows, BitCountsAndStrides)
{
    // 4 bits, width 5: 3 bytes a row, stride 4; the high nibble first.
    KxpackedDIB four = MakeDib(5, 1, 4, 16);
    for (int c = 0; c < 16; ++c) {
        four.bytes[40 + 4 * c] = uint8_t(c);          // blue
        four.bytes[40 + 4 * c + 2] = uint8_t(16 * c); // red
    }
    const uint8_t px4[3] = {0x12, 0x34, 0x50};
    std::copy(px4, px4 + 3, four.bytes.begin() + 40 + 64);
    std::vector<uint8_t> row(15);
    uint8_t* rows[1] = {row.data()};
    // The old text shows that a successful call clears the message.
    std::string err = "x";
    ASSERT_TRUE(KxDibToRgbRows(&four, 15, rows, &err));
    EXPECT_TRUE(err.empty());
    // Pixel x has colour index x + 1, so the last one, index 5 from the high nibble of 0x50, gives
    // red 80 and blue 5.
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(row[3 * x], 16 * (x + 1) % 256) << x;
        EXPECT_EQ(row[3 * x + 2], (x + 1) % 16) << x;
    }

    // 24 bits, width 3: stride 12; output row 0 is the top (last stored) row.
    KxpackedDIB rgb = KxNewDib24(3, 2);
    // Offset 40 + 12 is the start of the second stored row, which must come out as row 0, with
    // blue and red swapped into RGB order.
    rgb.bytes[40 + 12] = 9;     // top row, first pixel, blue
    rgb.bytes[40 + 12 + 2] = 7; // red
    std::vector<uint8_t> r0(9), r1(9);
    uint8_t* rows2[2] = {r0.data(), r1.data()};
    ASSERT_TRUE(KxDibToRgbRows(&rgb, 9, rows2, &err));
    EXPECT_EQ(r0[0], 7);
    EXPECT_EQ(r0[2], 9);
    EXPECT_EQ(r1[0], 0);

    // 16 bits 5-5-5, widened.
    KxpackedDIB sixteen = MakeDib(3, 1, 16, 0);
    const uint16_t words[3] = {uint16_t(31 << 10), uint16_t(1 << 5), 0};
    // Each word is stored low byte first: 31 << 10 is 0x7C00 and becomes 00 7C.
    for (int i = 0; i < 3; ++i) {
        sixteen.bytes[40 + 2 * i] = uint8_t(words[i]);
        sixteen.bytes[41 + 2 * i] = uint8_t(words[i] >> 8);
    }
    std::vector<uint8_t> r16(9);
    uint8_t* rows16[1] = {r16.data()};
    ASSERT_TRUE(KxDibToRgbRows(&sixteen, 9, rows16, &err));
    EXPECT_EQ((std::vector<uint8_t>{r16[0], r16[1], r16[2], r16[3], r16[4]}),
              (std::vector<uint8_t>{255, 0, 0, 0, 16}));
}

TEST(DibRows, RefusedInputs)
{
    std::vector<uint8_t> row(64);
    uint8_t* rows[2] = {row.data(), row.data()};
    struct CASE {
        const char* name;
        KxpackedDIB dib;
        int32_t rowLength;
        const char* error;
    };
    // Four pixels need 12 bytes of RGB, so a row length of 11 is one short. The last case has
    // three rows for two row pointers.
    CASE cases[] = {
        {"2 bits", MakeDib(4, 1, 2, 0), 64, "Invalid bitmap bit count"},
        {"15 bits", MakeDib(4, 1, 15, 0), 64, "Invalid bitmap bit count"},
        {"row length 0", KxNewDib24(4, 1), 0, "Invalid input data"},
        {"row too short", KxNewDib24(4, 1), 11, "Invalid input data"},
        {"more rows than given", KxNewDib24(4, 3), 64, "Invalid input data"},
    };
    for (CASE& c : cases) {
        std::string err;
        EXPECT_FALSE(KxDibToRgbRows(&c.dib, c.rowLength, rows, &err)) << c.name;
        EXPECT_EQ(err, c.error) << c.name;
    }
    std::string err;
    EXPECT_FALSE(KxDibToRgbRows(nullptr, 64, rows, &err));
    EXPECT_EQ(err, "Invalid input data");
}

TEST_F(DibFiles, JpegRefusals)
{
    KxpackedDIB dib = KxNewDib24(4, 4);
    std::string err;
    EXPECT_FALSE(KxWriteJpeg(&dib, 101, dir / "q.jpg", &err));
    EXPECT_EQ(err, "Invalid input data");
    EXPECT_FALSE(fs::exists(dir / "q.jpg"));
    EXPECT_FALSE(KxWriteJpeg(&dib, 100, "", &err));
    EXPECT_EQ(err, "Invalid input data");
    // Quality, path and bitmap are all acceptable here, so the null error string alone causes the
    // refusal.
    EXPECT_FALSE(KxWriteJpeg(&dib, 100, dir / "q.jpg", nullptr));
    EXPECT_FALSE(KxWriteJpeg(&dib, 100, dir / "no" / "q.jpg", &err));
    EXPECT_EQ(err, "Cannot open " + (dir / "no" / "q.jpg").string());
    KxpackedDIB twoBits = MakeDib(4, 4, 2, 0);
    EXPECT_FALSE(KxWriteJpeg(&twoBits, 90, dir / "q.jpg", &err));
    EXPECT_EQ(err, "Invalid bitmap bit count");
    // The bit count is refused without leaving an empty or partial file behind.
    EXPECT_FALSE(fs::exists(dir / "q.jpg"));
}

class ImageExport : public KxglTEST
{
  protected:
    void SetUp() override
    {
        KxglTEST::SetUp();
        dir = fs::temp_directory_path() / ("qr_img_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        KxglTEST::TearDown();
    }
    fs::path dir;
};

TEST_F(ImageExport, RenderedFrameAsBmpAndJpeg)
{
    Add(new KxtestITEM(KxtestITEM::Triangle, {1, 0, 0, 1}, 0.0));
    KxRenderFrame();
    KxpackedDIB dib = KxCaptureGL(0, 0, kW, kH);
    ASSERT_EQ(KxDibWidth(dib.bytes), kW);
    ASSERT_EQ(KxDibHeight(dib.bytes), kH);
    // Bottom-up rows of blue, green, red: the centre is red, a top corner the background.
    const size_t stride = size_t(KxDibRowBytes(24, kW));
    // Pixel (x, y) lies at 40 + y * stride + 3 * x with y counted from the bottom, so row 98 below
    // is near the top.
    const uint8_t* centre = &dib.bytes[40 + 50 * stride + 50 * 3];
    EXPECT_EQ((std::vector<int>{centre[0], centre[1], centre[2]}), (std::vector<int>{0, 0, 255}));
    const uint8_t* corner = &dib.bytes[40 + 98 * stride + 1 * 3];
    EXPECT_EQ((std::vector<int>{corner[0], corner[1], corner[2]}), (std::vector<int>{51, 0, 0}));

    ASSERT_EQ(KxSaveDibAsBmp(&dib, dir / "frame.bmp"), 0);
    EXPECT_EQ(fs::file_size(dir / "frame.bmp"), 14 + 40 + stride * kH);

    std::string err;
    ASSERT_TRUE(KxWriteJpeg(&dib, 100, dir / "frame.jpg", &err)) << err;
    // Decodes back to the same size, red in the middle.
    FILE* f = std::fopen((dir / "frame.jpg").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error manager must be in place before the decompressor is created, because creation
    // already reports failures through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    ASSERT_EQ(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
    jpeg_start_decompress(&cinfo);
    EXPECT_EQ(int(cinfo.output_width), kW);
    EXPECT_EQ(int(cinfo.output_height), kH);
    std::vector<uint8_t> line(cinfo.output_width * cinfo.output_components);
    // Scanlines can only be read in order from the top, so 51 reads are needed to leave row 50 in
    // the buffer.
    for (int y = 0; y <= 50; ++y) {
        JSAMPROW row = line.data();
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // JPEG is lossy even at quality 100, so the colour is checked against limits and not for
    // equality.
    EXPECT_GT(line[50 * 3], 240);
    EXPECT_LT(line[50 * 3 + 1], 15);
    // Rows are still unread, and jpeg_finish_decompress would treat that as an error, so decoding
    // is aborted before the object is destroyed.
    jpeg_abort_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
}

} // namespace
