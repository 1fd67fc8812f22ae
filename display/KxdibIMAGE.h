// Device-independent bitmaps: one byte block holding a 40-byte BITMAPINFOHEADER, the colour
// table and the pixel rows (bottom row first, each padded to 4 bytes); captured from the current
// OpenGL context, written as BMP files and compressed into JPEG files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

struct KxpackedDIB {
    std::vector<uint8_t> bytes;
};

inline constexpr uint32_t kDibInfoHeaderSize = 40; // BITMAPINFOHEADER
inline constexpr uint32_t kDibCoreHeaderSize = 12; // BITMAPCOREHEADER

// Padded bytes of one row.
uint64_t KxDibRowBytes(int32_t bitCount, int32_t width);
// A zeroed 24-bit DIB of width x height (no colour table); empty for sizes below 1 or beyond
// what one block may hold.
KxpackedDIB KxNewDib24(int32_t width, int32_t height);
// Header fields (40- or 12-byte header); 0 when the block is too short for its header.
int32_t KxDibWidth(std::span<const uint8_t> dib);
int32_t KxDibHeight(std::span<const uint8_t> dib);
int32_t KxDibBitCount(std::span<const uint8_t> dib);
int32_t KxDibColorCount(std::span<const uint8_t> dib);
uint32_t KxDibPaletteSize(std::span<const uint8_t> dib);
// Offset of the pixel rows: header size + colour-table size.
uint32_t KxDibBits(std::span<const uint8_t> dib);

// The colour buffer of the current context (a rectangle of it) as a 24-bit DIB; empty when the
// rectangle is empty.
KxpackedDIB KxCaptureGL(int x, int y, int width, int height);

// Saves the DIB as a BMP file: 0 success, 20 no DIB, 4 the file cannot be written, 3 a DIB that
// is not a whole 40-byte-header bitmap.
int KxSaveDibAsBmp(KxpackedDIB* dib, const std::filesystem::path& file);

// One RGB row (3 bytes a pixel) per DIB row into rows (top row first); rowLength is the room of
// each row in bytes. False with the error text set when the DIB cannot be converted.
bool KxDibToRgbRows(const KxpackedDIB* dib, int32_t rowLength, std::span<uint8_t* const> rows,
                    std::string* error);

// Thrown when libjpeg reports a fatal error.
struct KxjpegERROR {
};

// Writes the DIB as a JPEG file (quality 0 to 100); true when the error text stays empty.
// Throws KxjpegERROR when libjpeg fails or the file cannot be completed.
bool KxWriteJpeg(const KxpackedDIB* dib, unsigned quality, const std::filesystem::path& file,
                 std::string* error);
