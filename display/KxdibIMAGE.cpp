/*
 * Creates, measures and converts bitmaps held in one byte block, and saves them as BMP or JPEG.
 * The field getters go through HeaderSize, which yields 0 for a header it does not recognise, so
 * they return 0 as well; Layout then checks that the pixel rows fit in the block before they are
 * converted. KxCaptureGL fills a block from KxNewDib24, KxSaveDibAsBmp puts a file header in front
 * of it, and KxWriteJpeg turns it into RGB rows with KxDibToRgbRows and passes them to libjpeg,
 * which is loaded at run time.
 */
#include "display/KxdibIMAGE.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include <jpeglib.h>

#include "display/KxrunLIB.h"
#include "platform/KxoutputFILE.h"

namespace
{

// Assembles the little-endian value byte by byte, so neither alignment nor the host's byte order
// matters. The caller must know that at + 3 is inside the block.
uint32_t GetU32(std::span<const uint8_t> b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t GetU16(std::span<const uint8_t> b, size_t at)
{
    return uint16_t(b[at] | b[at + 1] << 8);
}

void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// A non-zero result promises that the whole header is present, which lets the getters read at
// fixed offsets without further checks. Any size other than 40 or 12 gives 0.
uint32_t HeaderSize(std::span<const uint8_t> dib)
{
    if (dib.size() < 4)
        return 0;
    const uint32_t size = GetU32(dib, 0);
    if (size == kDibInfoHeaderSize && dib.size() >= kDibInfoHeaderSize)
        return size;
    if (size == kDibCoreHeaderSize && dib.size() >= kDibCoreHeaderSize)
        return size;
    return 0;
}

// Largest pixel block a DIB may have (one block, sizes held in 32-bit header fields).
constexpr uint64_t kMaxImageBytes = std::numeric_limits<int32_t>::max();

// Row stride, image size and pixel start of a 40-byte-header DIB whose block holds all of it;
// false for anything else.
struct DibLAYOUT {
    int32_t width = 0, height = 0, bitCount = 0;
    uint64_t stride = 0;
    // Byte offset of the pixel rows from the start of the block.
    uint32_t bits = 0;
};

bool Layout(std::span<const uint8_t> dib, DibLAYOUT& l)
{
    if (HeaderSize(dib) != kDibInfoHeaderSize)
        return false;
    l.width = KxDibWidth(dib);
    l.height = KxDibHeight(dib);
    l.bitCount = KxDibBitCount(dib);
    // A negative height, which marks a bitmap stored top row first, is refused here as well.
    if (l.width < 1 || l.height < 1)
        return false;
    l.stride = KxDibRowBytes(l.bitCount, l.width);
    l.bits = KxDibBits(dib);
    const uint64_t image = l.stride * uint64_t(l.height);
    return image <= kMaxImageBytes && l.bits + image <= dib.size();
}

} // namespace

uint64_t KxDibRowBytes(int32_t bitCount, int32_t width)
{
    if (bitCount < 0 || width < 0)
        return 0;
    // Rounds up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes for 15 bytes of colour.
    return (uint64_t(bitCount) * uint64_t(width) + 31) / 32 * 4;
}

KxpackedDIB KxNewDib24(int32_t width, int32_t height)
{
    KxpackedDIB dib;
    if (width < 1 || height < 1)
        return dib;
    const uint64_t image = KxDibRowBytes(24, width) * uint64_t(height);
    if (image > kMaxImageBytes)
        return dib;
    // The zero fill also sets the fields not written below, among them compression (0, plain rows)
    // and colours used (0, no table).
    dib.bytes.assign(kDibInfoHeaderSize + image, 0);
    uint8_t* h = dib.bytes.data();
    PutU32(h, kDibInfoHeaderSize);
    PutU32(h + 4, uint32_t(width));
    PutU32(h + 8, uint32_t(height));
    PutU16(h + 12, 1);
    PutU16(h + 14, 24);
    PutU32(h + 20, uint32_t(image));
    return dib;
}

int32_t KxDibWidth(std::span<const uint8_t> dib)
{
    const uint32_t hs = HeaderSize(dib);
    if (hs == kDibInfoHeaderSize)
        return int32_t(GetU32(dib, 4));
    // The 12-byte header keeps width and height as 16-bit values, at offsets 4 and 6.
    return hs == kDibCoreHeaderSize ? GetU16(dib, 4) : 0;
}

int32_t KxDibHeight(std::span<const uint8_t> dib)
{
    const uint32_t hs = HeaderSize(dib);
    // The sign is kept, so a bitmap stored top row first reports a negative height.
    if (hs == kDibInfoHeaderSize)
        return int32_t(GetU32(dib, 8));
    return hs == kDibCoreHeaderSize ? GetU16(dib, 6) : 0;
}

int32_t KxDibBitCount(std::span<const uint8_t> dib)
{
    const uint32_t hs = HeaderSize(dib);
    if (hs == kDibInfoHeaderSize)
        return GetU16(dib, 14);
    return hs == kDibCoreHeaderSize ? GetU16(dib, 10) : 0;
}

int32_t KxDibColorCount(std::span<const uint8_t> dib)
{
    const uint32_t hs = HeaderSize(dib);
    if (hs == kDibInfoHeaderSize) {
        // A count stored in the header wins over the one implied by the bit depth, and is capped
        // at 256; so even a 24-bit bitmap may have a table. The 12-byte header has no such field.
        const uint32_t used = GetU32(dib, 32);
        if (used != 0)
            return used > 256 ? 256 : int32_t(used);
    }
    switch (KxDibBitCount(dib)) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

uint32_t KxDibPaletteSize(std::span<const uint8_t> dib)
{
    const uint32_t hs = HeaderSize(dib);
    // Table entries take 3 bytes after a 12-byte header and 4 after a 40-byte one. A full
    // 256-colour table is thus 768 or 1024 bytes, and the pixels start at 780 or 1064.
    return uint32_t(KxDibColorCount(dib)) * (hs == kDibCoreHeaderSize ? 3 : 4);
}

uint32_t KxDibBits(std::span<const uint8_t> dib)
{
    return HeaderSize(dib) + KxDibPaletteSize(dib);
}

KxpackedDIB KxCaptureGL(int x, int y, int width, int height)
{
    KxpackedDIB dib = KxNewDib24(width, height);
    if (dib.bytes.empty())
        return dib;
    // Waits until all drawing has finished. The picture comes from the back buffer, so capture
    // before the buffers are swapped; their swap leaves its contents undefined. The pack alignment
    // and read buffer stay changed for later reads.
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadBuffer(GL_BACK);
    // Both the DIB and OpenGL keep the bottom row first, rows padded to 4 bytes.
    glReadPixels(x, y, width, height, GL_BGR, GL_UNSIGNED_BYTE, dib.bytes.data() + kDibInfoHeaderSize);
    return dib;
}

int KxSaveDibAsBmp(KxpackedDIB* dib, const std::filesystem::path& file)
{
    if (!dib)
        return 20;
    std::span<const uint8_t> b(dib->bytes);
    if (HeaderSize(b) != kDibInfoHeaderSize)
        return 3;
    const uint32_t compression = GetU32(b, 16);
    uint64_t image = GetU32(b, 20);
    // Values 1 and 2 are run-length encodings, whose size cannot be worked out from the row
    // stride, so the header's own figure is used. For the rest the size is computed and written
    // back into the caller's DIB; b views the same bytes and sees the new value.
    if (compression != 1 && compression != 2) {
        DibLAYOUT l;
        if (!Layout(b, l))
            return 3;
        image = l.stride * uint64_t(l.height);
        PutU32(dib->bytes.data() + 20, uint32_t(image));
    }
    // Bytes after the pixel data are left out of the file. A 5 x 2 bitmap of 24 bits has 2 x 16 =
    // 32 pixel bytes, so packed is 72, the file is 86 bytes long and its pixels start at 54.
    const uint64_t packed = uint64_t(KxDibBits(b)) + image;
    if (packed > b.size() || 14 + packed > std::numeric_limits<uint32_t>::max())
        return 3;
    uint8_t fileHeader[14] = {'B', 'M'};
    PutU32(fileHeader + 2, uint32_t(14 + packed));
    PutU32(fileHeader + 10, 14 + KxDibBits(b));

    KxoutputFILE out(file);
    if (!out.Open())
        return 4;
    std::ostream& os = out.Stream();
    os.write(reinterpret_cast<const char*>(fileHeader), sizeof fileHeader);
    // A failed write ends the loop, and the file is then not committed.
    for (uint64_t at = 0; at < packed && os; at += 32767) {
        const uint64_t n = std::min<uint64_t>(32767, packed - at);
        os.write(reinterpret_cast<const char*>(b.data() + at), std::streamsize(n));
    }
    if (!os || !out.Commit())
        return 4;
    return 0;
}

bool KxDibToRgbRows(const KxpackedDIB* dib, int32_t rowLength, std::span<uint8_t* const> rows,
                    std::string* error)
{
    auto fail = [&](const char* text) {
        if (error)
            *error = text;
        return false;
    };
    if (!dib || rowLength < 1)
        return fail("Invalid input data");
    if (error)
        error->clear();
    std::span<const uint8_t> b(dib->bytes);
    DibLAYOUT l;
    // After this check the table and all the rows are known to lie inside the block, which the
    // unchecked pointer reads below depend on.
    if (!Layout(b, l))
        return fail("Invalid input data");
    const int32_t bits = l.bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return fail("Invalid bitmap bit count");
    // A caller's row shorter than a converted row, or fewer rows than the picture, would be
    // written past its end.
    if (uint64_t(rowLength) < uint64_t(l.width) * 3 || rows.size() < size_t(l.height))
        return fail("Invalid input data");
    const uint8_t* table = b.data() + HeaderSize(b);
    const int32_t colors = KxDibColorCount(b);
    // Looks up a palette entry, stored blue, green, red and one spare byte, and writes it as RGB.
    // An index beyond the table gives black instead of reading pixel data as a colour.
    auto fromTable = [&](uint8_t* out, uint32_t index) {
        if (int32_t(index) >= colors) {
            out[0] = out[1] = out[2] = 0;
            return;
        }
        const uint8_t* e = table + index * 4;
        out[0] = e[2];
        out[1] = e[1];
        out[2] = e[0];
    };
    // Spreads 5 bits over 8: 1 becomes 16, 15 becomes 128 and 30 becomes 248. The ends are special
    // cases, since the formula would turn 0 into 8 and 31 into 256, which wraps to 0.
    auto widen5 = [](uint32_t v) -> uint8_t { return v == 0 ? 0 : v == 31 ? 255 : uint8_t(8 * (v + 1)); };
    for (int32_t i = 0; i < l.height; ++i) {
        // Rows are stored bottom first, so output row 0 of a picture 10 high comes from stored row
        // 9.
        const uint8_t* src = b.data() + l.bits + uint64_t(l.height - 1 - i) * l.stride;
        uint8_t* out = rows[size_t(i)];
        for (int32_t x = 0; x < l.width; ++x, out += 3) {
            switch (bits) {
            case 1:
                // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
                fromTable(out, (src[x / 8] >> (7 - x % 8)) & 1);
                break;
            case 4:
                // The left pixel of each pair sits in the high half of the byte.
                fromTable(out, (x % 2 == 0) ? src[x / 2] >> 4 : src[x / 2] & 0xF);
                break;
            case 8:
                fromTable(out, src[x]);
                break;
            case 16: {
                // Red, green and blue take 5 bits each from the top down and the highest bit is
                // ignored: 0x7C00 gives 255, 0, 0.
                const uint32_t w = uint32_t(src[2 * x]) | uint32_t(src[2 * x + 1]) << 8;
                out[0] = widen5((w >> 10) & 31);
                out[1] = widen5((w >> 5) & 31);
                out[2] = widen5(w & 31);
                break;
            }
            case 24:
            case 32: {
                // Both depths store blue first; the fourth byte of a 32-bit pixel is skipped.
                const uint8_t* p = src + size_t(x) * (bits / 8);
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
                break;
            }
            }
        }
    }
    return true;
}

namespace
{

// libjpeg, opened when the first JPEG image is written.
struct JpegLIB {
    decltype(&jpeg_std_error) stdError = nullptr;
    decltype(&jpeg_CreateCompress) createCompress = nullptr;
    decltype(&jpeg_destroy_compress) destroyCompress = nullptr;
    decltype(&jpeg_destroy) destroy = nullptr;
    decltype(&jpeg_mem_dest) memDest = nullptr;
    decltype(&jpeg_set_defaults) setDefaults = nullptr;
    decltype(&jpeg_set_quality) setQuality = nullptr;
    decltype(&jpeg_start_compress) startCompress = nullptr;
    decltype(&jpeg_write_scanlines) writeScanlines = nullptr;
    decltype(&jpeg_finish_compress) finishCompress = nullptr;
    bool ok = false;
};

// The library is looked up once, on the first call, and the outcome is kept: a failed load is not
// tried again while the program runs. Check ok before using a pointer, because the chain stops at
// the first missing function and leaves the rest null.
const JpegLIB& Jpeg()
{
    static const JpegLIB lib = [] {
        JpegLIB l;
        const KxrunLIB so("libjpeg.so.62");
        l.ok = so.Fill(l.stdError, "jpeg_std_error") && so.Fill(l.createCompress, "jpeg_CreateCompress") &&
               so.Fill(l.destroyCompress, "jpeg_destroy_compress") && so.Fill(l.destroy, "jpeg_destroy") &&
               so.Fill(l.memDest, "jpeg_mem_dest") && so.Fill(l.setDefaults, "jpeg_set_defaults") &&
               so.Fill(l.setQuality, "jpeg_set_quality") && so.Fill(l.startCompress, "jpeg_start_compress") &&
               so.Fill(l.writeScanlines, "jpeg_write_scanlines") &&
               so.Fill(l.finishCompress, "jpeg_finish_compress");
        return l;
    }();
    return lib;
}

// libjpeg requires that its error_exit does not return. This one prints the message, destroys the
// compressor and then throws, so KxWriteJpeg has no cleanup of cinfo to do on that path.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    Jpeg().destroy(cinfo);
    throw KxjpegERROR{};
}

// The compressed bytes that libjpeg leaves in memory (freed with free()).
struct JpegBUFFER {
    // Null until libjpeg allocates, and free() accepts null if nothing was ever written.
    unsigned char* data = nullptr;
    unsigned long size = 0;
    ~JpegBUFFER() { std::free(data); }
};

} // namespace

bool KxWriteJpeg(const KxpackedDIB* dib, unsigned quality, const std::filesystem::path& file,
                 std::string* error)
{
    if (quality > 100 || !dib) {
        if (error)
            *error = "Invalid input data";
        return false;
    }
    // Without a place for the error text nothing is written and the result is false.
    if (!error)
        return false;
    if (file.empty()) {
        *error = "Invalid input data";
        return false;
    }
    error->clear();
    std::span<const uint8_t> b(dib->bytes);
    const int32_t width = KxDibWidth(b), height = KxDibHeight(b);
    if (width < 1 || height < 1 || uint64_t(width) * 3 > std::numeric_limits<JDIMENSION>::max() ||
        width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
        *error = "Invalid input data";
        return false;
    }

    const JpegLIB& jpeg = Jpeg();
    if (!jpeg.ok) {
        *error = "The JPEG library (libjpeg.so.62) cannot be loaded";
        return false;
    }
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // stdError fills jerr with the default handlers, so error_exit must be replaced after it; both
    // come before createCompress, which may itself report an error.
    cinfo.err = jpeg.stdError(&jerr);
    jerr.error_exit = JpegErrorExit;
    jpeg.createCompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);

    KxoutputFILE out(file);
    if (!out.Open()) {
        *error = "Cannot open " + file.string();
        jpeg.destroyCompress(&cinfo);
        return false;
    }
    // Compressing into memory means the output file receives nothing until the whole picture is
    // done.
    JpegBUFFER buffer;
    jpeg.memDest(&cinfo, &buffer.data, &buffer.size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // setDefaults picks its settings from the input colour space, which must therefore be set
    // first, and it resets the quality, so setQuality has to follow.
    jpeg.setDefaults(&cinfo);
    jpeg.setQuality(&cinfo, int(quality), TRUE);
    jpeg.startCompress(&cinfo, TRUE);
    // The rows belong to cinfo's image pool and go away with it. They hold the complete picture,
    // so it can be passed to libjpeg in one call.
    JSAMPARRAY rows = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                 JDIMENSION(width) * 3, JDIMENSION(height));
    if (!KxDibToRgbRows(dib, width * 3, std::span<uint8_t* const>(rows, size_t(height)), error)) {
        // No file without its picture: the target keeps what it had.
        jpeg.destroyCompress(&cinfo);
        return false;
    }
    jpeg.writeScanlines(&cinfo, rows, JDIMENSION(height));
    jpeg.finishCompress(&cinfo);
    jpeg.destroyCompress(&cinfo);
    // The buffer's pointer and size are final only after finishCompress, and the buffer lies
    // outside cinfo's pools, so it outlives destroyCompress.
    out.Stream().write(reinterpret_cast<const char*>(buffer.data), std::streamsize(buffer.size));
    if (!out.Commit())
        throw KxjpegERROR{};
    return error->empty();
}
