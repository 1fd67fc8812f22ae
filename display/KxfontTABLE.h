// Stroke and TrueType fonts: texts of notes, labels and dimensions drawn as polylines in model
// space. Stroke fonts are read from the program's own font files; the Japanese and Korean
// TrueType fonts are flattened from FreeType outlines. The font table loads a font the first time
// its font code is used.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <vector>

#include "foundation/KxbasicARRAY.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxrCOUNT.h"

class KxtextBLOCK;
struct FT_LibraryRec_;
struct FT_FaceRec_;

// Polyline output: points of 3 doubles; a point whose x is kPolylineEnd ends a polyline.
inline constexpr double kPolylineEnd = 1.7976931348623157e308;
using KxpolylineOUT = std::vector<double>;

class KxstrokeFONT : public KxrCOUNT
{
  public:
    explicit KxstrokeFONT(int32_t index) : fontIndex(index) {}
    ~KxstrokeFONT() override = default;

    // Appends the polylines of the text laid out in the frame (alignment: 2 starts at the origin,
    // 3 centres along x, 4 centres both ways, any other ends at the origin).
    virtual void DrawText(const char16_t* text, const KxframeREC& frame, KxpolylineOUT& out, int alignment);
    // Sum of the advances of the characters, in glyph units.
    virtual double TextAdvance(const char16_t* text);
    // Offset of the glyph's stroke codes in the glyph data (behind its advance byte); absent and
    // out-of-range characters give the space.
    int32_t FindGlyph(uint32_t code) const;
    // Reads the font file; false for a file that is not a whole stroke font.
    virtual bool Load(std::istream& in, const std::filesystem::path& path);

    int32_t FontIndex() const { return fontIndex; }
    float EmSize() const { return emSize; }
    int32_t FirstCode() const { return firstCode; }
    int32_t GlyphCount() const { return glyphCount; }

  protected:
    int32_t fontIndex;
    float emSize = 0.f;
    int32_t firstCode = 0;
    int32_t glyphCount = 0;
    std::vector<int32_t> glyphTable; // offset behind each glyph's advance byte, -1 when absent
    std::vector<uint8_t> glyphData;
};

class KxttFONT : public KxstrokeFONT
{
  public:
    explicit KxttFONT(int32_t index) : KxstrokeFONT(index) {}
    ~KxttFONT() override;
    void DrawText(const char16_t* text, const KxframeREC& frame, KxpolylineOUT& out, int alignment) override;
    double TextAdvance(const char16_t* text) override;
    bool Load(std::istream& in, const std::filesystem::path& path) override;

  private:
    FT_FaceRec_* face = nullptr;
};

// A new font of that index read from the opened file; null when loading fails.
KxstrokeFONT* KxNewFont(int32_t index, std::istream& in, const std::filesystem::path& path);

// Flattens one contour of 26.6 points with their FreeType tags into points of 3 doubles.
void KxOutlineContour(const long* xy, const char* tags, int count, std::vector<double>& out);

class KxfontTABLE
{
  public:
    static constexpr int32_t kFontCount = 9;

    KxfontTABLE() = default;
    ~KxfontTABLE();
    KxfontTABLE(const KxfontTABLE&) = delete;
    KxfontTABLE& operator=(const KxfontTABLE&) = delete;

    // File name of a font index (empty for none).
    static std::string FileName(int32_t index);
    // Where the font file of the index is: the program folder, or for the TrueType fonts the
    // system's font of that language; empty when there is none.
    static std::filesystem::path FontPath(int32_t index);

    bool Load(int32_t index);
    bool Ensure(int32_t index);
    bool Select(KxtextBLOCK& record);
    KxstrokeFONT* Font(int32_t index) const;
    KxstrokeFONT* CurrentFont() const { return currentFont; }
    KxtextBLOCK* CurrentRecord() const { return currentRecord; }
    // Releases every font (tests).
    void Clear();

    FT_LibraryRec_* FreeTypeLibrary();

  private:
    KxbasicARRAY<KxstrokeFONT*> fonts{kFontCount};
    KxstrokeFONT* currentFont = nullptr;
    KxtextBLOCK* currentRecord = nullptr;
    FT_LibraryRec_* library = nullptr;
};

KxfontTABLE& KxGetFontTable();

// Draws the record's text with its font; false when the font cannot be loaded.
bool KxDrawTextRecord(KxtextBLOCK& record, KxpolylineOUT& out, int alignment);
// Text height in model units (pixels per inch x text scale x size / 72), stored in the record.
double KxTextHeight(KxtextBLOCK& record);
double KxTextHeightSmall(KxtextBLOCK& record);
// Text width in model units, stored in the record; 0 when the font cannot be loaded.
double KxTextWidth(KxtextBLOCK& record);
