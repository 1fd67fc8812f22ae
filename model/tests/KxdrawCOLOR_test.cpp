/*
 * Checks which colour KxEntDrawColor and KxEdgeDrawColor choose and whether they report a
 * highlight, given picks, inherited colours, own colours, an override and generated colours. The
 * answer depends on the global display state and colour table as well as on the arguments. A
 * DispScope therefore sets the flags for one block and restores the state after it, and the
 * table's cycle is reset before generated colours are compared. Null is a proper result, expected
 * for instance where a face has no colour of its own.
 */
#include "model/KxdrawCOLOR.h"
#include "model/Kxcolor.h"
#include "model/KxdispSTATE.h"
#include "model/tests/KxtestBREP.h"

#include <gtest/gtest.h>

namespace
{

// Puts the display flags and the override colour back after a test.
class DispScope
{
  public:
    explicit DispScope(uint32_t flags) : saved_(KxGetDispState())
    {
        KxGetDispState().flags = flags;
        KxGetDispState().overrideColor = nullptr;
    }
    // Restores the whole state, including an override colour set inside the scope. Nested scopes
    // unwind in reverse order.
    ~DispScope() { KxGetDispState() = saved_; }

  private:
    KxdispSTATE saved_;
};

// The number comes back as a palette index: a body picked with 2 is expected in KxPaletteColor(2).
void Pick(KxdbENTITY& e, int n)
{
    KxAttriAdd(e.Attributes(), KxAttrWhichPick, KxattriInt, KxattriVALUE::Int(n));
}

} // namespace

TEST(KxdrawCOLOR, PickHighlightsAndInheritance)
{
    kxtest::Cube cube;
    KxdbFACE* face = cube.faces[0].get();
    KxdbEDGE* edge = cube.edges.begin()->second.get();
    Pick(*cube.body, 2);
    Pick(*edge, 1);
    struct Case {
        const char* name;
        uint32_t flags;
        const KxdbENTITY* e;
        const Kxcolor* inherited;
        const Kxcolor* expected;
        uint8_t highlighted;
    } cases[] = {
        {"hidden-line mode shows no pick", kDispHiddenLine, cube.body, nullptr, nullptr, 0},
        {"picked body", 0, cube.body, nullptr, KxPaletteColor(2), 1},
        {"face inside the picked body", 0, face, KxPaletteColor(2), nullptr, 0},
        {"face without colour", 0, face, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        DispScope d(c.flags);
        // Starts at 9, neither of the expected values, so the check also fails if the call leaves
        // the flag unwritten.
        uint8_t h = 9;
        EXPECT_EQ(KxEntDrawColor(c.e, nullptr, c.inherited, h), c.expected) << c.name;
        EXPECT_EQ(h, c.highlighted) << c.name;
    }
    DispScope d(0);
    uint8_t h = 0;
    EXPECT_EQ(KxEdgeDrawColor(edge, nullptr, nullptr, h), KxPaletteColor(1));
    EXPECT_EQ(h, 1);
    {
        DispScope hidden(kDispHiddenLine);
        EXPECT_EQ(KxEdgeDrawColor(edge, nullptr, nullptr, h), nullptr);
    }
    // An interior edge of the closed cube and the free edge of a single face.
    KxdbEDGE* other = (++cube.edges.begin())->second.get();
    EXPECT_EQ(KxEdgeDrawColor(other, nullptr, nullptr, h), KxGetColorTable().TwoSidedEdge());
    // An inherited colour displaces the two-sided default, and the result is null.
    EXPECT_EQ(KxEdgeDrawColor(other, nullptr, KxPaletteColor(0), h), nullptr);
    KxdbMODEL sheet;
    KxnameTABLE* t = sheet.NameTable();
    const double p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0};
    KxrPTR<KxdbVERTEX> v0(new KxdbVERTEX(p0, t)), v1(new KxdbVERTEX(p1, t));
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
    KxrPTR<KxdbEDGE> border(new KxdbEDGE(v0.get(), v1.get(), kxtest::Line(p0, p1).get(), t));
    // This single use is what makes the edge free and selects the one-sided colour.
    new KxdbEDGEuse(border.get(), loop.get(), nullptr, true, t);
    KxdbEDGE* free = border.get();
    EXPECT_TRUE(free->FreeP());
    EXPECT_EQ(KxEdgeDrawColor(free, nullptr, nullptr, h), KxGetColorTable().OneSidedEdge());
    // An index on the edge wins over the one-sided default.
    free->colorIndex = 3;
    EXPECT_EQ(KxEdgeDrawColor(free, nullptr, nullptr, h), KxPaletteColor(3));
}

TEST(KxdrawCOLOR, OwnOverrideAndDistinctColours)
{
    kxtest::Cube a, b;
    KxcolorTABLE& table = KxGetColorTable();
    uint8_t h = 0;
    {
        DispScope d(0);
        Kxcolor* red = table.Palette(2);
        a.faces[0]->SetColor(red);
        EXPECT_EQ(KxEntDrawColor(a.faces[0].get(), nullptr, nullptr, h), red);
        KxGetDispState().overrideColor = table.Palette(4);
        EXPECT_EQ(KxEntDrawColor(a.faces[0].get(), nullptr, nullptr, h), table.Palette(4));
    }
    {
        // Faces inherit their body's generated colour.
        DispScope d(kDispRandomColors | kDispBodyColors);
        table.ResetCycle();
        Kxcolor* first = KxEntDrawColor(a.body, nullptr, nullptr, h);
        // Face 1 is used because face 0 was given red above.
        EXPECT_EQ(KxEntDrawColor(a.faces[1].get(), nullptr, nullptr, h), nullptr);
        Kxcolor* second = KxEntDrawColor(b.body, nullptr, nullptr, h);
        EXPECT_EQ(first, table.CycleAt(1));
        // Position 3 and not 2: the face was asked in between, though it got null.
        EXPECT_EQ(second, table.CycleAt(3));
    }
    {
        DispScope d(kDispRandomColors);
        table.ResetCycle();
        KxEntDrawColor(a.body, nullptr, nullptr, h);
        // Without kDispBodyColors the same face gets a generated colour, the one after its body's.
        EXPECT_EQ(KxEntDrawColor(a.faces[1].get(), nullptr, nullptr, h), table.CycleAt(2));
    }
    table.ResetCycle();
}
