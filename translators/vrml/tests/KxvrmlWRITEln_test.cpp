// The VRML writer's text layer: numbers, identifiers, comment text, wrapping, brackets, placements,
// appearance and the file frame.
#include "translators/vrml/KxvrmlWRITEln.h"

#include <gtest/gtest.h>

#include "foundation/KxgeomBOX.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/Kxcolor.h"

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Splits at CR LF only, so a bare line feed stays inside its line and shows up in a comparison.
// The ending of the last line adds no empty item: "a\r\nb\r\n" gives "a" and "b". Blank lines in
// between come back as empty strings.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Runs f on a fresh writer and returns all it wrote. The closing EndLine is why expected texts end
// in CR LF even where f puts a single number; on an empty line it adds nothing, which is how
// PutMaterial(nullptr) can give "" in version 1.
std::string Written(const std::function<void(KxvrmlLN&)>& f, int version = 2)
{
    std::ostringstream out;
    {
        // The inner block destroys the writer before out.str() is taken. The test of the DEF names
        // keeps its writer alive and has to call Flush instead.
        KxvrmlLN w(&out);
        w.SetVersion(version);
        f(w);
        w.EndLine();
    }
    return out.str();
}

TEST(KxvrmlLN, RealsAreTenDigitsShortenedWithThreeExponentDigits)
{
    struct Case {
        double value;
        const char* text;
    };
    // Ten significant digits are kept, trailing zeros go but the point stays, and a blank follows.
    // 12345678901 needs eleven digits, so it turns to the exponent form: rounded to 1.234567890,
    // then shortened to 1.23456789E+010. At the small end 0.001 is still plain and 1e-5 is not.
    const Case cases[] = {
        {2.5, "2.5 "},
        {3.0, "3. "},
        {0.0, "0. "},
        {-1.25, "-1.25 "},
        {0.001, "0.001 "},
        {1e-5, "1.E-005 "},
        {1.5e-20, "1.5E-020 "},
        {1e300, "1.E+300 "},
        {1234567890.0, "1234567890. "},
        {12345678901.0, "1.23456789E+010 "},
        {1.0 / 3.0, "0.3333333333 "},
        {2.0 / 3.0, "0.6666666667 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Written([&](KxvrmlLN& w) { w.PutReal(c.value); }), std::string(c.text) + "\r\n") << c.value;
}

TEST(KxvrmlLN, IdentifiersAreCleanedAndKeywordsRefused)
{
    struct Case {
        const char* name;
        const char* result;
        bool unchanged;
    };
    // The flag is true only if the name comes through as it was. In "3D-Part.1" the leading digit
    // goes, the hyphen becomes an underscore and the point is dropped: D_Part1. A keyword, or a
    // name with nothing left, gives an empty result. Case counts for keywords: "field" is refused,
    // "Field" kept.
    const Case cases[] = {
        {"Body_1", "Body_1", true},
        {"3D-Part.1", "D_Part1", false},
        {"123", "", false},
        {"", "", false},
        {"a b{c}[d]#e,f+g'h\"i\\j", "abcdefghij", false},
        {"USE", "", false},
        {"field", "", false},
        {"Field", "Field", true},
        {"\xe9t\xe9", "t", false},
        {"tab\there", "tabhere", false},
    };
    for (const Case& c : cases) {
        // The filler shows that the result is overwritten even where the name is refused and out
        // must come back empty.
        std::string out = "junk";
        EXPECT_EQ(KxVrmlMakeName(c.name, out), c.unchanged) << c.name;
        EXPECT_EQ(out, c.result) << c.name;
    }
}

TEST(KxvrmlLN, CommentTextLosesControlCharacters)
{
    // The literal is split after \x7f because a hex escape takes in each hex digit that follows
    // it, and the d would become part of the number.
    EXPECT_EQ(KxVrmlCommentText("a\r\nb\tc\x7f"
                                "d"),
              "abcd");
    EXPECT_EQ(KxVrmlCommentText("plain name"), "plain name");
}

TEST(KxvrmlLN, LongListsWrapAtEightyWithTheSameIndentation)
{
    const std::string text = Written([](KxvrmlLN& w) {
        w.OpenNode("Coordinate");
        w.OpenField("point");
        // Sixty values make the 20 points. A value such as 1/3 takes 13 characters with its blank,
        // so the list cannot fit on one line.
        std::vector<double> pts;
        for (int i = 0; i < 60; ++i)
            pts.push_back(1.0 / (i + 3));
        w.PutPoints(pts.data(), 20, nullptr);
        w.CloseAll();
    });
    const std::vector<std::string> lines = Lines(text);
    ASSERT_GT(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Coordinate {");
    EXPECT_EQ(lines[1], " point [");
    // Every list line: two blanks of indentation, at most 80 characters after them.
    for (size_t i = 2; i + 2 < lines.size(); ++i) {
        // The first two lines open and the last two close. Of ten lines the list has 2 to 7, and i
        // = 7 is its last, the one that may be short.
        const bool last = i + 3 == lines.size();
        EXPECT_EQ(lines[i].substr(0, 2), "  ") << i;
        EXPECT_NE(lines[i][2], ' ') << i;
        EXPECT_LE(lines[i].size() - 2, 80u) << lines[i];
        // A line is broken only when the next value would pass the limit, and the values are
        // short, so a full line must come past 60 characters. A break that comes too early shows
        // here, one that comes too late in the check above.
        if (!last)
            EXPECT_GT(lines[i].size() - 2, 60u) << lines[i];
    }
    EXPECT_EQ(lines[lines.size() - 2], " ]");
    EXPECT_EQ(lines.back(), "}");
    // No bare line feed and the text ends with CR LF.
    EXPECT_EQ(text.find("\n"), text.find("\r\n") + 1);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST(KxvrmlLN, VersionOneListsCarryCommas)
{
    // In version 1 a comma follows each point, not each coordinate, and the last point has one as
    // well. Indices are treated the same way, the -1 included. Version 2 separates by blanks
    // alone.
    const double p[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(Written([&](KxvrmlLN& w) { w.PutPoints(p, 2, nullptr); }, 1), "1. 2. 3. , 4. 5. 6. , \r\n");
    EXPECT_EQ(Written([&](KxvrmlLN& w) { w.PutPoints(p, 2, nullptr); }, 2), "1. 2. 3. 4. 5. 6. \r\n");
    EXPECT_EQ(Written([&](KxvrmlLN& w) { w.PutIndex(0), w.PutIndex(-1); }, 1), "0 , -1 , \r\n");
}

TEST(KxvrmlLN, AppearanceWithAndWithoutTransparency)
{
    // The fourth value is the alpha: at 1 no transparency is written, at 0.5 a line of its own
    // follows the colour.
    Kxcolor opaque(1.f, 0.5f, 0.f, 1.f);
    Kxcolor half(0.f, 0.f, 1.f, 0.5f);
    EXPECT_EQ(Written([&](KxvrmlLN& w) { w.PutAppearanceAlpha(&opaque); }),
              "appearance Appearance {\r\n material Material {\r\n  emissiveColor 1. 0.5 0. \r\n }\r\n}\r\n");
    EXPECT_EQ(Written([&](KxvrmlLN& w) { w.PutAppearanceAlpha(&half); }),
              "appearance Appearance {\r\n material Material {\r\n  emissiveColor 0. 0. 1. \r\n"
              "  transparency 0.5 \r\n }\r\n}\r\n");
    // Without a colour PutAppearance still writes the field, as NULL with two blanks before it,
    // while PutMaterial in version 1 writes nothing at all.
    EXPECT_EQ(Written([&](KxvrmlLN& w) { w.PutAppearance(nullptr); }), "appearance  NULL\r\n");
    EXPECT_EQ(Written([&](KxvrmlLN& w) { w.PutMaterial(&opaque); }, 1),
              "Material {\r\n emissiveColor [\r\n  1. 0.5 0. \r\n ]\r\n}\r\n");
    EXPECT_EQ(Written([&](KxvrmlLN& w) { w.PutMaterial(nullptr); }, 1), "");
    // An emissive 0 0 0 reads as no colour (a reader falls back on the diffuse and, in 1.0, the
    // ambient colour, grey by default): black is written in those as well.
    Kxcolor black(0.f, 0.f, 0.f, 1.f);
    EXPECT_EQ(Written([&](KxvrmlLN& w) { w.PutAppearanceAlpha(&black); }),
              "appearance Appearance {\r\n material Material {\r\n  emissiveColor 0. 0. 0. \r\n"
              "  diffuseColor 0. 0. 0. \r\n }\r\n}\r\n");
    EXPECT_EQ(
        Written([&](KxvrmlLN& w) { w.PutMaterial(&black); }, 1),
        "Material {\r\n emissiveColor [\r\n  0. 0. 0. \r\n ]\r\n diffuseColor [\r\n  0. 0. 0. \r\n ]\r\n"
        " ambientColor [\r\n  0. 0. 0. \r\n ]\r\n}\r\n");
}

TEST(KxvrmlLN, PlacementsOnOneLineAndTheirClose)
{
    KxdbMODEL model(KxDefaultTypeNames());
    struct Case {
        const char* what;
        std::function<std::unique_ptr<KxviewMATRIX>()> matrix;
        const char* open;
        const char* close;
    };
    const auto translation = [] {
        auto m = std::make_unique<KxviewMATRIX>();
        m->m[12] = m->m[13] = m->m[14] = 1.0;
        return m;
    };
    const auto composed = [] {
        // scale 2, then a quarter turn about z, then a move by (5, 0, 0)
        auto m = std::make_unique<KxviewMATRIX>();
        // Elements 0 to 2 are where the x axis goes: (1, 0, 0) to (0, 2, 0), then y to (-2, 0, 0)
        // and z to (0, 0, 2). Each image has length 2, which is the scale, and x turned onto y is
        // the quarter turn, 1.570796327 in ten digits.
        m->m[0] = 0, m->m[1] = 2, m->m[4] = -2, m->m[5] = 0, m->m[10] = 2;
        m->m[12] = 5;
        return m;
    };
    // Each part of the matrix gets a Transform of its own, the move outermost and the scale
    // innermost, so the innermost acts on the points first. Parts that do nothing are left out;
    // with no matrix or the identity one bare Transform remains.
    const Case cases[] = {
        {"none", [] { return std::unique_ptr<KxviewMATRIX>(); }, "Transform { children [ ", "] } "},
        {"identity", [] { return std::make_unique<KxviewMATRIX>(); }, "Transform { children [ ", "] } "},
        {"translation", translation, "Transform { translation 1. 1. 1.  children [ ", "] } "},
        {"composed", composed,
         "Transform { translation 5. 0. 0.  children [ Transform { rotation 0 0 1 1.570796327  children [ "
         "Transform { scale 2. 2. 2.  children [ ",
         "] } ] } ] } "},
    };
    for (const Case& c : cases) {
        KxdbINSTANCE& inst = *new KxdbINSTANCE(&model, u"occ");
        if (auto m = c.matrix())
            inst.SetXform(std::move(m));
        // A single CloseBracket ends whatever OpenPlacement opened, three Transforms in the
        // composed case, so the caller need not know how many there were.
        const std::string text = Written([&](KxvrmlLN& w) {
            w.OpenPlacement(inst);
            w.CloseBracket();
        });
        EXPECT_EQ(text, std::string(c.open) + "\r\n" + c.close + "\r\n") << c.what;
    }
}

TEST(KxvrmlLN, VersionOnePlacementIsAMatrixInASeparator)
{
    KxdbMODEL model(KxDefaultTypeNames());
    KxdbINSTANCE& inst = *new KxdbINSTANCE(&model, u"occ");
    auto m = std::make_unique<KxviewMATRIX>();
    m->m[12] = 1000;
    inst.SetXform(std::move(m));
    const std::string text = Written(
        [&](KxvrmlLN& w) {
            // The factor has to be set before the placement is opened. It scales the move alone:
            // 1000 * 0.001 gives the 1 in thirteenth place, while the diagonal stays at 1.
            w.SetLengthFactor(0.001);
            w.OpenPlacementMatrix(inst);
            w.CloseBracket();
        },
        1);
    EXPECT_EQ(text,
              "Separator {\r\n MatrixTransform {\r\n  matrix 1. 0. 0. 0. 0. 1. 0. 0. 0. 0. 1. 0. 1. 0. 0. 1. "
              "\r\n }\r\n}\r\n");
}

TEST(KxvrmlLN, HeaderNamesTheUnitAndOpensTheScene)
{
    KxdbMODEL model(KxDefaultTypeNames());
    const std::string v2 = Written(
        [&](KxvrmlLN& w) { w.WriteHeader(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters), &model); });
    const std::vector<std::string> lines = Lines(v2);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "#VRML V2.0 utf8");
    EXPECT_EQ(lines[1], "# File written by Quorlin_v18.0");
    EXPECT_EQ(lines[2], "# Length Units = Milli Meters");
    EXPECT_EQ(lines[3], "# Length Factor (multiples of milli meters) = 1.");
    EXPECT_EQ(lines[4], "Transform {");
    // Nothing on display: the box is the cube from -1 to 1.
    EXPECT_EQ(lines[5], " bboxCenter 0. 0. 0. ");
    EXPECT_EQ(lines[6], " bboxSize 2. 2. 2. ");
    EXPECT_NE(v2.find(" position 0. 0. 2. \r\n"), std::string::npos) << v2;
    EXPECT_NE(v2.find("  ambientIntensity .4\r\n"), std::string::npos) << v2;
    EXPECT_NE(v2.find("  skyColor "), std::string::npos) << v2;

    // The factor named in the header is the number of millimetres in the unit, 1000 for metres;
    // the one set on the writer is its inverse. It is set before WriteHeader because the box is
    // scaled too: the side of 2 becomes 0.002, and the point at 1000 becomes 1.
    const std::string meters = Written([&](KxvrmlLN& w) {
        w.SetLengthFactor(0.001);
        w.WriteHeader(KxlenUNIT(KxlenUNIT::kMeters), &model);
        const double p[3] = {1000, 0, 0};
        w.PutPoints(p, 1, nullptr);
    });
    EXPECT_NE(meters.find("# Length Units = Meters\r\n"), std::string::npos) << meters;
    EXPECT_NE(meters.find("= 1000.\r\n"), std::string::npos) << meters;
    EXPECT_NE(meters.find(" bboxSize 0.002 0.002 0.002 "), std::string::npos) << meters;
    EXPECT_NE(meters.find("1. 0. 0. \r\n"), std::string::npos) << meters;

    const std::string v1 =
        Written([&](KxvrmlLN& w) { w.WriteHeader(KxlenUNIT(KxlenUNIT::kInches), &model); }, 1);
    const std::vector<std::string> l1 = Lines(v1);
    ASSERT_GE(l1.size(), 6u);
    EXPECT_EQ(l1[0], "#VRML V1.0 ascii");
    EXPECT_EQ(l1[2], "# Length Units = Inches");
    EXPECT_EQ(l1[3], "# Length Factor (multiples of milli meters) = 25.4");
    EXPECT_EQ(l1[4], "Separator {");
    EXPECT_EQ(l1[5], " DirectionalLight {");
    // The field is looked for in version 2 above and must not appear in version 1.
    EXPECT_EQ(v1.find("ambientIntensity"), std::string::npos);
}

TEST(KxvrmlLN, DefNamesAreUniqueAndNeverAsterisks)
{
    KxdbMODEL model(KxDefaultTypeNames());
    KxdbINSTANCE& named = *new KxdbINSTANCE(&model, u"3D-Part.1");
    KxdbINSTANCE& keyword = *new KxdbINSTANCE(&model, u"USE");
    KxdbINSTANCE& plain = *new KxdbINSTANCE(&model, u"Wheel");
    KxdbINSTANCE& a = *new KxdbINSTANCE(&model, u"x");
    KxdbINSTANCE& b = *new KxdbINSTANCE(&model, u"y");
    // The two reach PutDef without a name, so the writer has to make one up for each.
    a.ClearName();
    b.ClearName();
    std::ostringstream out;
    // One writer serves all the calls because it has to remember the names already given out; a
    // new one for each entity could not show that a name is kept or avoided.
    KxvrmlLN w(&out);
    const KxdbINSTANCE* all[] = {&named, &keyword, &plain, &a, &b};
    for (const KxdbINSTANCE* e : all) {
        w.PutDef(*e);
        w.EndLine();
    }
    // The same entity keeps its name.
    w.PutDef(named);
    w.EndLine();
    w.Flush();
    const std::vector<std::string> lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "DEF D_Part1 ");
    // USE is a keyword and cleans to nothing, so the writer falls back on the word Assembly.
    EXPECT_EQ(lines[1], "DEF Assembly ");
    EXPECT_EQ(lines[2], "DEF Wheel ");
    EXPECT_EQ(lines[5], "DEF D_Part1 ");
    std::set<std::string> names;
    for (const std::string& l : lines) {
        EXPECT_EQ(l.find('*'), std::string::npos) << l;
        names.insert(l);
    }
    // Six lines but five names: the first and the last line are the same entity. The two without a
    // name must therefore differ from each other and from the other three.
    EXPECT_EQ(names.size(), 5u);
    EXPECT_EQ(*w.DefName(&plain), "Wheel");
    EXPECT_EQ(w.DefName(nullptr), nullptr);
}

} // namespace
