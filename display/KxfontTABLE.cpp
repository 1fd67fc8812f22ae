/*
 * Turns text records into polylines in model space, written as triples of doubles with a separator
 * triple after each stroke or contour. KxDrawTextRecord selects the record's font, loading it on
 * first use, and the font's DrawText lays the string out and appends one glyph after another.
 * Stroke fonts walk a compact byte table, while TrueType fonts take outlines from FreeType and
 * flatten their curves. The layout reads the record from the font table's shared current record,
 * not from an argument, so Select has to run before DrawText.
 */
#include "display/KxfontTABLE.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>

#include "display/KxdispITEMS.h"
#include "display/KxrunLIB.h"
#include "foundation/KxbinSTREAM.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxtextBLOCK.h"
#include "platform/KxprogramDIR.h"
#include "resources/KxstringTABLE.h"

namespace
{

// FreeType and fontconfig, opened when the first TrueType font is loaded or looked for.
struct FreeTypeLIB {
    // The pointer types are taken from the FreeType header by decltype, so a signature always
    // matches its declaration although the functions are looked up by name at run time.
    decltype(&FT_Init_FreeType) initFreeType = nullptr;
    decltype(&FT_Done_FreeType) doneFreeType = nullptr;
    decltype(&FT_New_Face) newFace = nullptr;
    decltype(&FT_Done_Face) doneFace = nullptr;
    decltype(&FT_Set_Char_Size) setCharSize = nullptr;
    decltype(&FT_Set_Charmap) setCharmap = nullptr;
    decltype(&FT_Get_Char_Index) getCharIndex = nullptr;
    decltype(&FT_Load_Glyph) loadGlyph = nullptr;
    // True only when every function above was found; FreeTypeLibrary tests it before the first
    // call, and no face can exist without that library.
    bool ok = false;
};

const FreeTypeLIB& FreeType()
{
    // The static is filled once, on the first call, so a failed lookup is not repeated later in
    // the run.
    static const FreeTypeLIB lib = [] {
        FreeTypeLIB l;
        const KxrunLIB so("libfreetype.so.6");
        // The chain stops at the first name that is not found; the pointers after it stay null and
        // ok becomes false.
        l.ok = so.Fill(l.initFreeType, "FT_Init_FreeType") && so.Fill(l.doneFreeType, "FT_Done_FreeType") &&
               so.Fill(l.newFace, "FT_New_Face") && so.Fill(l.doneFace, "FT_Done_Face") &&
               so.Fill(l.setCharSize, "FT_Set_Char_Size") && so.Fill(l.setCharmap, "FT_Set_Charmap") &&
               so.Fill(l.getCharIndex, "FT_Get_Char_Index") && so.Fill(l.loadGlyph, "FT_Load_Glyph");
        return l;
    }();
    return lib;
}

struct FontconfigLIB {
    decltype(&FcInit) init = nullptr;
    decltype(&FcPatternCreate) patternCreate = nullptr;
    decltype(&FcPatternDestroy) patternDestroy = nullptr;
    decltype(&FcLangSetCreate) langSetCreate = nullptr;
    decltype(&FcLangSetAdd) langSetAdd = nullptr;
    decltype(&FcLangSetDestroy) langSetDestroy = nullptr;
    decltype(&FcPatternAddLangSet) patternAddLangSet = nullptr;
    decltype(&FcPatternAddBool) patternAddBool = nullptr;
    decltype(&FcConfigSubstitute) configSubstitute = nullptr;
    decltype(&FcDefaultSubstitute) defaultSubstitute = nullptr;
    decltype(&FcFontMatch) fontMatch = nullptr;
    decltype(&FcPatternGetString) patternGetString = nullptr;
    decltype(&FcPatternGetCharSet) patternGetCharSet = nullptr;
    decltype(&FcCharSetHasChar) charSetHasChar = nullptr;
    // SystemFont returns an empty path when this is false, before it touches any of the pointers.
    bool ok = false;
};

const FontconfigLIB& Fontconfig()
{
    static const FontconfigLIB lib = [] {
        FontconfigLIB l;
        const KxrunLIB so("libfontconfig.so.1");
        l.ok = so.Fill(l.init, "FcInit") && so.Fill(l.patternCreate, "FcPatternCreate") &&
               so.Fill(l.patternDestroy, "FcPatternDestroy") && so.Fill(l.langSetCreate, "FcLangSetCreate") &&
               so.Fill(l.langSetAdd, "FcLangSetAdd") && so.Fill(l.langSetDestroy, "FcLangSetDestroy") &&
               so.Fill(l.patternAddLangSet, "FcPatternAddLangSet") &&
               so.Fill(l.patternAddBool, "FcPatternAddBool") &&
               so.Fill(l.configSubstitute, "FcConfigSubstitute") &&
               so.Fill(l.defaultSubstitute, "FcDefaultSubstitute") && so.Fill(l.fontMatch, "FcFontMatch") &&
               so.Fill(l.patternGetString, "FcPatternGetString") &&
               so.Fill(l.patternGetCharSet, "FcPatternGetCharSet") &&
               so.Fill(l.charSetHasChar, "FcCharSetHasChar");
        return l;
    }();
    return lib;
}

// Both codes stand where the x of a point is expected, so an x byte can only run from -127 to 126:
// 0x7F would be 127 and 0x80 would be -128. The y byte is taken without a test and may have any
// value.
constexpr uint8_t kPenUp = 0x7F;
constexpr uint8_t kGlyphEnd = 0x80;
constexpr int kStrFontFileMissing = 62515;
constexpr char16_t kSpace = u' ';

void AppendPoint(KxpolylineOUT& out, const double* p)
{
    out.insert(out.end(), p, p + 3);
}

// The marker sits in the x slot and two zeros fill the triple, so that readers can keep stepping
// by three.
void AppendSeparator(KxpolylineOUT& out)
{
    out.insert(out.end(), {kPolylineEnd, 0.0, 0.0});
}

// Where a text goes: its frame after alignment, rotation and mirroring, and the glyph scales.
struct TextLAYOUT {
    // A copy of the caller's frame; its origin moves on with each character drawn.
    KxframeREC frame;
    double xScale = 0.0;
    double yScale = 0.0;
    double shear = 0.0; // x grows with y by this much (slant)
};

// A glyph point (glyph units) in model space.
void Place(const TextLAYOUT& l, double x, double y, double* p)
{
    // The shear already contains yScale, so it multiplies the raw y, not the scaled ly.
    const double lx = l.xScale * x + l.shear * y;
    const double ly = l.yScale * y;
    for (int k = 0; k < 3; ++k)
        p[k] = l.frame.origin[k] + lx * l.frame.xAxis[k] + ly * l.frame.yAxis[k];
}

// Works out scales, slant, start point and axes for the whole string. The text must be the one
// that will be drawn, since its total advance decides both the horizontal scale and the alignment
// shift.
TextLAYOUT KxLayoutText(KxstrokeFONT& font, const char16_t* text, const KxframeREC& frame, int alignment)
{
    TextLAYOUT l;
    l.frame = frame;
    KxtextBLOCK* record = KxGetFontTable().CurrentRecord();
    // Refreshes the height and width stored in the record. With a size of zero or less, the stored
    // values are used as they stand.
    if (record && record->size > 0.0) {
        KxTextHeight(*record);
        KxTextWidth(*record);
    }
    const double height = record ? record->height : 0.0;
    const double width = record ? record->width : 0.0;
    const double advance = font.TextAdvance(text);
    // Height 10 with an em size of 20 gives a yScale of 0.5. If the text advances 40 units,
    // KxTextWidth stored a width of 20, so xScale is 0.5 as well.
    l.yScale = font.EmSize() > 0.f ? height / font.EmSize() : 0.0;
    // A text without advance (only zero-width glyphs) keeps the proportions of its height.
    l.xScale = advance != 0.0 ? width / advance : l.yScale;
    // The slant is the angle of the upright strokes, with a right angle meaning no slant. At 60
    // degrees the cosine is 0.5, so a point 10 units up moves right by 5 units times yScale.
    if (record && std::fabs(record->slant - M_PI / 2) > 0.001)
        l.shear = std::cos(record->slant) * l.yScale;
    auto move = [&](const double* axis, double d) {
        for (int k = 0; k < 3; ++k)
            l.frame.origin[k] += d * axis[k];
    };
    // The origin is the left end for 2, the middle of the baseline for 3, the middle in both
    // directions for 4 and the right end otherwise. With an advance of 40 and an xScale of 0.5,
    // case 3 moves back by 10 and the default by 20.
    switch (alignment) {
    case 2:
        break;
    case 3:
        move(l.frame.xAxis, -0.5 * advance * l.xScale);
        break;
    case 4:
        move(l.frame.xAxis, -0.5 * advance * l.xScale);
        move(l.frame.yAxis, -0.5 * l.yScale * font.EmSize());
        break;
    default:
        move(l.frame.xAxis, -advance * l.xScale);
        break;
    }
    // Only the axes change from here on, so the text turns about the origin reached above. A
    // quarter turn makes the new x axis the old y axis, and the new y axis the old x axis
    // reversed.
    if (record && std::fabs(record->rotation) > 0.001) {
        const double c = std::cos(record->rotation), s = std::sin(record->rotation);
        for (int k = 0; k < 3; ++k) {
            // Both old components are kept, because the second assignment still needs the x that
            // the first one overwrites.
            const double x = l.frame.xAxis[k], y = l.frame.yAxis[k];
            l.frame.xAxis[k] = c * x + s * y;
            l.frame.yAxis[k] = -s * x + c * y;
        }
    }
    // The z axis is flipped together with the mirrored axis, which keeps the handedness of the
    // frame.
    if (record && record->mirror == 2) {
        for (int k = 0; k < 3; ++k) {
            l.frame.yAxis[k] = -l.frame.yAxis[k];
            l.frame.zAxis[k] = -l.frame.zAxis[k];
        }
    } else if (record && record->mirror == 1) {
        for (int k = 0; k < 3; ++k) {
            l.frame.xAxis[k] = -l.frame.xAxis[k];
            l.frame.zAxis[k] = -l.frame.zAxis[k];
        }
    }
    return l;
}

// Moves the layout's origin past one character.
void Advance(TextLAYOUT& l, double advance, float emSize)
{
    const KxtextBLOCK* record = KxGetFontTable().CurrentRecord();
    const bool vertical = record && record->vertical;
    for (int k = 0; k < 3; ++k) {
        // Vertical text steps down by one em for each character, whatever the character's own
        // advance; horizontal text uses that advance.
        if (vertical)
            l.frame.origin[k] -= emSize * l.yScale * l.frame.yAxis[k];
        else
            l.frame.origin[k] += advance * l.xScale * l.frame.xAxis[k];
    }
}

bool EmptyText(const char16_t* text)
{
    return !text || !*text;
}

} // namespace

// ---------------------------------------------------------------------------
// Stroke fonts

bool KxstrokeFONT::Load(std::istream& in, const std::filesystem::path&)
{
    // Reads the em size, first character code, glyph count and data length, then the glyph data.
    // Everything goes into locals and is checked before the members are set, so a failed load
    // leaves the font as it was.
    KxbinREADER reader(in);
    uint32_t emBits = 0;
    int32_t first = 0, count = 0, length = 0;
    if (!reader.ReadU32(emBits) || !reader.ReadI32(first) || !reader.ReadI32(count) ||
        !reader.ReadI32(length))
        return false;
    // The em size is stored as the bit pattern of a float, so infinities and NaN can turn up and
    // are refused below; it later serves as a divisor.
    const float em = std::bit_cast<float>(emBits);
    // Each glyph takes at least its advance byte.
    if (!std::isfinite(em) || em <= 0.f || count < 0 || length < 0 || count > length ||
        !reader.CanHoldP(length, 1))
        return false;
    std::vector<uint8_t> data(static_cast<size_t>(length));
    if (!reader.ReadBytes(data.data(), data.size()))
        return false;
    // For each glyph, the offset of its first code in the data, or -1 when it is absent.
    std::vector<int32_t> table(static_cast<size_t>(count), -1);
    size_t pos = 0;
    for (int32_t g = 0; g < count; ++g) {
        if (pos >= data.size())
            return false;
        // A negative advance marks an absent glyph: it has no codes and no end mark, so the next
        // glyph starts at the following byte.
        const int8_t advance = static_cast<int8_t>(data[pos++]);
        if (advance < 0)
            continue;
        // The offset points just past the advance byte, so it is at least 1 and the advance is
        // found one byte before it. The bytes 10, 0, 0, 5, 7, 0x80 give advance 10, points (0,0)
        // and (5,7), and offset 1; the next glyph starts at 6.
        table[size_t(g)] = int32_t(pos);
        for (;;) {
            if (pos >= data.size())
                return false;
            const uint8_t b = data[pos];
            if (b == kGlyphEnd) {
                ++pos;
                break;
            }
            // A pen-up takes one byte and a point two. If a point is cut off at the end of the
            // data, the step lands past it and the check at the top of the loop refuses the file,
            // so DrawText can read y without a test.
            pos += b == kPenUp ? 1 : 2;
        }
    }
    // The space stands in for every absent character, so it must be there.
    const int64_t space = int64_t(kSpace) - first;
    if (space < 0 || space >= count || table[size_t(space)] < 0)
        return false;
    emSize = em;
    firstCode = first;
    glyphCount = count;
    glyphTable = std::move(table);
    glyphData = std::move(data);
    return true;
}

// Returns the offset of the glyph's first code, or the space's offset for a character outside the
// table or marked absent. After a successful load the result is therefore positive.
int32_t KxstrokeFONT::FindGlyph(uint32_t code) const
{
    // Computed in 64 bits, because the first code comes from the file and may be any 32-bit value.
    // With a first code of 32, the letter A (65) has index 33.
    const int64_t index = int64_t(code) - firstCode;
    if (index >= 0 && index < glyphCount && glyphTable[size_t(index)] >= 0)
        return glyphTable[size_t(index)];
    const int64_t space = int64_t(kSpace) - firstCode;
    return space >= 0 && space < glyphCount ? glyphTable[size_t(space)] : -1;
}

// Adds up the advances in glyph units; a null text gives 0. It uses the same lookup as DrawText,
// so an absent character counts with the advance of the space in both.
double KxstrokeFONT::TextAdvance(const char16_t* text)
{
    double sum = 0.0;
    for (const char16_t* c = text; c && *c; ++c) {
        const int32_t g = FindGlyph(*c);
        if (g > 0)
            sum += static_cast<int8_t>(glyphData[size_t(g) - 1]);
    }
    return sum;
}

void KxstrokeFONT::DrawText(const char16_t* text, const KxframeREC& frame, KxpolylineOUT& out, int alignment)
{
    if (EmptyText(text))
        return;
    TextLAYOUT l = KxLayoutText(*this, text, frame, alignment);
    for (const char16_t* c = text; *c; ++c) {
        const int32_t g = FindGlyph(*c);
        // An offset of 0 cannot belong to a glyph, since its advance byte comes before it.
        if (g <= 0)
            continue;
        size_t pos = size_t(g);
        // The glyph was checked at load: its codes end with kGlyphEnd inside the data.
        if (glyphData[pos] != kGlyphEnd) {
            // A pen-up and the end mark both close the current stroke with a separator. A glyph
            // without codes, such as a blank, skips the loop and adds nothing at all.
            for (;;) {
                const uint8_t b = glyphData[pos];
                if (b == kGlyphEnd || b == kPenUp) {
                    AppendSeparator(out);
                    if (b == kGlyphEnd)
                        break;
                    ++pos;
                    continue;
                }
                double p[3];
                Place(l, static_cast<int8_t>(b), static_cast<int8_t>(glyphData[pos + 1]), p);
                AppendPoint(out, p);
                pos += 2;
            }
        }
        // Reads the advance through g, as pos has moved on to the end mark by now.
        Advance(l, static_cast<int8_t>(glyphData[size_t(g) - 1]), emSize);
    }
}

// ---------------------------------------------------------------------------
// TrueType fonts

namespace
{

struct FPT {
    float x, y;
};

FPT Lerp(FPT a, FPT b, float t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// Appends flattened points to the caller's array as x, y, 0 and drops a point equal to the one
// before it. Curve pieces can therefore each emit both of their ends without doubling the joints.
class ContourPOINTS
{
  public:
    explicit ContourPOINTS(std::vector<double>& out) : out(out) { out.reserve(out.size() + 256 * 3); }
    void Add(FPT p)
    {
        const size_t n = out.size();
        // An exact comparison is enough: the stored doubles are widened floats, so the same point
        // compares equal.
        if (n >= 3 && out[n - 3] == p.x && out[n - 2] == p.y)
            return;
        out.insert(out.end(), {double(p.x), double(p.y), 0.0});
        if (!first) {
            first = true;
            firstPt = p;
        }
    }
    // Needs at least one point in the array; the callers check this against the size at the start
    // of the contour.
    FPT Last() const { return {float(out[out.size() - 3]), float(out[out.size() - 2])}; }
    bool EmptyP() const { return !first; }
    FPT First() const { return firstPt; }

  private:
    std::vector<double>& out;
    // Set once a point has been kept; from then on firstPt is valid.
    bool first = false;
    FPT firstPt{0, 0};
};

// Evaluates the curve by repeated interpolation at t = 0, 0.2 and so on to 1, giving five
// segments. For (0,0), (10,20), (20,0) at t = 0.4, the inner points are (4,8) and (14,12) and the
// result is (8,9.6).
void Quadratic(ContourPOINTS& pts, FPT a, FPT b, FPT c)
{
    for (int i = 0; i <= 5; ++i) {
        const float t = 0.2f * float(i);
        pts.Add(Lerp(Lerp(a, b, t), Lerp(b, c, t), t));
    }
}

// The same six parameter values as for the quadratic, with one more level of interpolation for the
// fourth control point.
void Cubic(ContourPOINTS& pts, FPT a, FPT b, FPT c, FPT d)
{
    for (int i = 0; i <= 5; ++i) {
        const float t = 0.2f * float(i);
        const FPT ab = Lerp(a, b, t), bc = Lerp(b, c, t), cd = Lerp(c, d, t);
        pts.Add(Lerp(Lerp(ab, bc, t), Lerp(bc, cd, t), t));
    }
}

} // namespace

// Flattens one closed contour of count points, given as x, y pairs with FreeType tags, and appends
// it to out. It does not repeat the first point at the end; KxttFONT::DrawText does that.
void KxOutlineContour(const long* xy, const char* tags, int count, std::vector<double>& out)
{
    if (count <= 0)
        return;
    auto at = [&](int i) { return FPT{float(xy[2 * i]), float(xy[2 * i + 1])}; };
    // The low two bits tell the kind of point: 1 is on the curve, 0 a quadratic control point, 2 a
    // cubic one. FreeType uses the higher bits for other purposes.
    auto tag = [&](int i) { return tags[i] & 3; };
    const size_t start = out.size();
    ContourPOINTS pts(out);
    // The start of the contour once something is kept (the first point before that).
    auto firstKept = [&]() { return pts.EmptyP() ? at(0) : pts.First(); };
    for (int i = 0; i < count; ++i) {
        const int t = tag(i);
        if (t == 1 || count < 2) {
            pts.Add(at(i));
        } else if (t == 0) {
            // The contour is cyclic, so one that opens with a control point takes its last point
            // as the start of the curve.
            FPT prev = out.size() > start ? pts.Last() : at(count - 1);
            FPT cur = at(i);
            int j = i + 1;
            while (j < count && tag(j) == 0) {
                const FPT next = at(j);
                // Between two neighbouring quadratic control points TrueType implies a curve point
                // halfway: (0,10) and (10,10) give (5,10), which ends one piece and starts the
                // next.
                const FPT mid = Lerp(cur, next, 0.5f);
                Quadratic(pts, prev, cur, mid);
                prev = mid;
                cur = next;
                // Moves the outer loop's index along with each control point used here, so that
                // none is handled twice.
                i = j++;
            }
            // Ends at the following point or, at the end of the list, back at the start of the
            // contour. The outer loop then visits that following point itself, and Add drops it as
            // a repeat.
            Quadratic(pts, prev, cur, j < count ? at(j) : firstKept());
        } else if (t == 2) {
            const FPT prev = out.size() > start ? pts.Last() : at(count - 1);
            const FPT c1 = at(i);
            const FPT c2 = i + 1 < count ? at(i + 1) : firstKept();
            const FPT end = i + 2 < count ? at(i + 2) : firstKept();
            Cubic(pts, prev, c1, c2, end);
            // Skips the second control point; the loop's own step then reaches the end point,
            // which is already stored.
            ++i;
        }
    }
}

KxttFONT::~KxttFONT()
{
    if (face)
        FreeType().doneFace(face);
}

// The stream is not used, as FreeType opens the file by its path. Until face is set near the end,
// the destructor knows nothing of the new face, so each failure has to close it here.
bool KxttFONT::Load(std::istream&, const std::filesystem::path& path)
{
    FT_Library lib = KxGetFontTable().FreeTypeLibrary();
    if (!lib)
        return false;
    FT_Face f = nullptr;
    if (FreeType().newFace(lib, path.c_str(), 0, &f) != 0)
        return false;
    // The size is in 64ths of a point: 4608 is 72 points, which at 1 dot per inch makes the em one
    // pixel. Outline coordinates come in 64ths of a pixel, so dividing them by 64 gives fractions
    // of an em.
    if (FreeType().setCharSize(f, 4608, 0, 1, 1) != 0) {
        FreeType().doneFace(f);
        return false;
    }
    FT_CharMap chosen = f->num_charmaps > 0 ? f->charmaps[0] : nullptr;
    // Prefers the Windows Unicode character map (platform 3, encoding 1), because characters are
    // looked up by their UTF-16 units. Without one, the first map is taken.
    for (int i = 0; i < f->num_charmaps; ++i)
        if (f->charmaps[i]->platform_id == 3 && f->charmaps[i]->encoding_id == 1) {
            chosen = f->charmaps[i];
            break;
        }
    if (chosen && FreeType().setCharmap(f, chosen) != 0) {
        FreeType().doneFace(f);
        return false;
    }
    face = f;
    // Coordinates are in ems, so a text height of 10 gives a yScale of 12.5, and a point 0.8 em
    // above the baseline lands at 10.
    emSize = 0.8f;
    return true;
}

// The sum is in ems. A character the font lacks has index 0 and counts with the font's
// missing-glyph shape; a glyph that fails to load adds nothing, just as DrawText skips it.
double KxttFONT::TextAdvance(const char16_t* text)
{
    float sum = 0.f;
    for (const char16_t* c = text; face && c && *c; ++c) {
        const FT_UInt g = FreeType().getCharIndex(face, *c);
        if (FreeType().loadGlyph(face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
            sum += float(face->glyph->advance.x) / 64.f;
    }
    return sum;
}

void KxttFONT::DrawText(const char16_t* text, const KxframeREC& frame, KxpolylineOUT& out, int alignment)
{
    if (EmptyText(text) || !face)
        return;
    TextLAYOUT l = KxLayoutText(*this, text, frame, alignment);
    std::vector<double> contour;
    std::vector<long> xy;
    for (const char16_t* c = text; *c; ++c) {
        const FT_UInt g = FreeType().getCharIndex(face, *c);
        if (FreeType().loadGlyph(face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
            continue;
        // Refers to the face's single glyph slot, which the next loadGlyph overwrites.
        // KxLayoutText loads glyphs to measure the text, so it has to run before this loop.
        const FT_Outline& o = face->glyph->outline;
        if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && o.n_contours > 0 && o.n_points > 2) {
            int begin = 0;
            for (int k = 0; k < o.n_contours; ++k) {
                // FreeType stores the index of each contour's last point: ends of 3 and 7 mean
                // points 0 to 3 and 4 to 7. An index that runs backwards or past the points ends
                // the glyph's drawing.
                const int end = o.contours[k];
                if (end < begin || end >= o.n_points)
                    break;
                const int n = end - begin + 1;
                xy.resize(size_t(n) * 2);
                for (int i = 0; i < n; ++i) {
                    xy[size_t(2 * i)] = o.points[begin + i].x;
                    xy[size_t(2 * i + 1)] = o.points[begin + i].y;
                }
                contour.clear();
                KxOutlineContour(xy.data(), reinterpret_cast<const char*>(o.tags) + begin, n, contour);
                if (!contour.empty()) {
                    double p[3];
                    for (size_t i = 0; i < contour.size(); i += 3) {
                        Place(l, contour[i] / 64.0, contour[i + 1] / 64.0, p);
                        AppendPoint(out, p);
                    }
                    // Repeats the first point so that the polyline closes.
                    Place(l, contour[0] / 64.0, contour[1] / 64.0, p);
                    AppendPoint(out, p);
                    AppendSeparator(out);
                }
                begin = end + 1;
            }
        }
        // The same advance that TextAdvance summed, so a horizontal string spans the width the
        // layout planned.
        Advance(l, float(face->glyph->advance.x) / 64.f, emSize);
    }
}

// Indexes 5 and 7 are TrueType fonts, all others stroke fonts. On success the caller takes over
// the reference given up by detach; on failure the smart pointer drops the font.
KxstrokeFONT* KxNewFont(int32_t index, std::istream& in, const std::filesystem::path& path)
{
    KxrPTR<KxstrokeFONT> font(index == 5 || index == 7 ? new KxttFONT(index) : new KxstrokeFONT(index));
    if (!font->Load(in, path))
        return nullptr;
    return font.detach();
}

// ---------------------------------------------------------------------------
// The font table

namespace
{

// A system font file that covers the language (by one of its characters), found with fontconfig.
std::filesystem::path SystemFont(const char* lang, FcChar32 sample)
{
    const FontconfigLIB& fc = Fontconfig();
    if (!fc.ok || !fc.init())
        return {};
    std::filesystem::path result;
    FcPattern* pattern = fc.patternCreate();
    FcLangSet* langs = fc.langSetCreate();
    fc.langSetAdd(langs, reinterpret_cast<const FcChar8*>(lang));
    fc.patternAddLangSet(pattern, FC_LANG, langs);
    fc.patternAddBool(pattern, FC_OUTLINE, FcTrue);
    // Fontconfig expects both substitutions to be applied to a pattern before it is matched.
    fc.configSubstitute(nullptr, pattern, FcMatchPattern);
    fc.defaultSubstitute(pattern);
    FcResult res = FcResultNoMatch;
    // A match is only the closest font and need not cover the language, hence the test for the
    // sample character. The file name belongs to the match, so it is copied into result before the
    // match is destroyed.
    if (FcPattern* match = fc.fontMatch(nullptr, pattern, &res)) {
        FcChar8* file = nullptr;
        FcCharSet* chars = nullptr;
        if (fc.patternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            fc.patternGetCharSet(match, FC_CHARSET, 0, &chars) == FcResultMatch &&
            fc.charSetHasChar(chars, sample))
            result = reinterpret_cast<const char*>(file);
        fc.patternDestroy(match);
    }
    fc.langSetDestroy(langs);
    fc.patternDestroy(pattern);
    return result;
}

} // namespace

KxfontTABLE::~KxfontTABLE()
{
    // The fonts go first, as their destructors close faces that belong to the FreeType library
    // closed below.
    Clear();
    fonts.FreeStorage();
    if (library)
        FreeType().doneFreeType(library);
}

void KxfontTABLE::Clear()
{
    fonts.ReleaseAll();
    // Cleared along with the fonts, so that the current font cannot point to one that has been
    // released.
    currentFont = nullptr;
    currentRecord = nullptr;
}

// Opens the library on the first request and returns null on failure. A failed initialisation is
// tried again on the next call.
FT_LibraryRec_* KxfontTABLE::FreeTypeLibrary()
{
    if (!library && (!FreeType().ok || FreeType().initFreeType(&library) != 0))
        library = nullptr;
    return library;
}

std::string KxfontTABLE::FileName(int32_t index)
{
    // Slot 6 has no file, so loading it ends in the warning. Slots 0, 4 and 8 name the same file,
    // but only 0 and 8 share one font object.
    static constexpr const char* kNames[kFontCount] = {
        "fcunicode", "fc1001", "fc1002", "fc1003", "fcunicode", "fckanji", "", "fckorean", "fcunicode"};
    return index >= 0 && index < kFontCount ? kNames[index] : "";
}

std::filesystem::path KxfontTABLE::FontPath(int32_t index)
{
    const std::string name = FileName(index);
    if (name.empty())
        return {};
    std::filesystem::path p = KxProgramFolder() / name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec))
        return p;
    // Only these two fonts fall back to the system, checked with a hiragana letter and the first
    // Hangul syllable. For the others the path is returned even though the file is absent, so that
    // the warning in Load can name it.
    if (index == 5)
        return SystemFont("ja", 0x3042);
    if (index == 7)
        return SystemFont("ko", 0xAC00);
    return p;
}

KxstrokeFONT* KxfontTABLE::Font(int32_t index) const
{
    return index >= 0 && index < fonts.Count() ? fonts[index] : nullptr;
}

bool KxfontTABLE::Load(int32_t index)
{
    const std::filesystem::path path = FontPath(index);
    KxstrokeFONT* font = nullptr;
    if (!path.empty() && index >= 0 && index < kFontCount) {
        std::ifstream in(path, std::ios::binary);
        if (in)
            font = KxNewFont(index, in, path);
    }
    if (!font) {
        KxGetMsgStream()
            .PutWarningTag()
            .PutText(KxLoadString(kStrFontFileMissing))
            .PutText(u" ")
            .PutText(path.empty() ? std::u16string() : path.filename().u16string())
            .EndLine();
        return false;
    }
    fonts.EnsureIndex(kFontCount - 1);
    fonts.SetCount(std::max(fonts.Count(), kFontCount));
    // Takes the new reference before dropping the old font, so that storing a font in a slot that
    // already holds it could not destroy it.
    auto store = [&](int32_t slot) {
        KxAddRef(font);
        KxRelease(std::exchange(fonts[slot], font));
    };
    store(index);
    // Slots 0 and 8 are filled together, whichever of them was asked for.
    if (index == 0)
        store(8);
    else if (index == 8)
        store(0);
    KxRelease(font); // the slots hold their own references
    return true;
}

// A failed load leaves the slot empty, so each later call tries again and repeats the warning.
bool KxfontTABLE::Ensure(int32_t index)
{
    return Font(index) != nullptr || Load(index);
}

// Keeps the address of the record, which must stay alive as long as it is the current one. On
// failure the earlier selection stays in place.
bool KxfontTABLE::Select(KxtextBLOCK& record)
{
    if (!Ensure(record.fontCode))
        return false;
    currentFont = Font(record.fontCode);
    currentRecord = &record;
    return true;
}

KxfontTABLE& KxGetFontTable()
{
    // A cache: the stroke fonts, each loaded from the program folder on first use and the same
    // whenever loaded (with the font of the text being drawn). Tests need no reset.
    static KxfontTABLE table;
    return table;
}

// Returns false, with out unchanged, only when the font cannot be loaded; an empty text succeeds
// and adds nothing. Drawing a record with a positive size also refreshes its stored height and
// width.
bool KxDrawTextRecord(KxtextBLOCK& record, KxpolylineOUT& out, int alignment)
{
    KxfontTABLE& table = KxGetFontTable();
    if (!table.Select(record))
        return false;
    table.CurrentFont()->DrawText(record.text.Data(), record.frame, out, alignment);
    return true;
}

// Size 36 at a resolution of 100 and a text scale of 1 gives 50. The result is also stored in the
// record, where the layout picks it up.
double KxTextHeight(KxtextBLOCK& record)
{
    const KxdispITEMS& d = KxGetDispItems();
    record.height = d.deviceResolution * d.textScale * record.size / 72.0;
    return record.height;
}

// Four tenths of the normal height, 20 where that is 50; the record is left unchanged.
double KxTextHeightSmall(KxtextBLOCK& record)
{
    const KxdispITEMS& d = KxGetDispItems();
    return 0.4 * d.deviceResolution * d.textScale * record.size / 72.0;
}

// The advance in ems times the height: an advance of 40, an em size of 20 and a height of 10 give
// 20. It refreshes the stored height too, but returns 0 and changes nothing in the record when the
// font cannot be loaded.
double KxTextWidth(KxtextBLOCK& record)
{
    KxfontTABLE& table = KxGetFontTable();
    if (!table.Ensure(record.fontCode))
        return 0.0;
    KxstrokeFONT* font = table.Font(record.fontCode);
    record.width = font->TextAdvance(record.text.Data()) * KxTextHeight(record) / font->EmSize();
    return record.width;
}
