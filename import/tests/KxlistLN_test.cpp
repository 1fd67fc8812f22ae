// Assembly description lines: records read key by key (a table of syntax cases), the writer's
// lines, and a written record read back.
#include "import/KxlistLN.h"
#include "foundation/KxviewMATRIX.h"
#include "foundation/tests/KxtestSUPPORT.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{

class KxlistLNtest : public KxmsgCAPTUREtest
{
  protected:
    bool AnyLineHas(std::u16string_view text) const
    {
        for (const std::u16string& l : pane.lines)
            if (l.find(text) != std::u16string::npos)
                return true;
        return false;
    }
};

struct RECORDcase {
    const char* name;
    const char* text;
    bool ok;
    int32_t type;
    const char16_t* instance;
    const char16_t* sub;
    size_t layers;
    const char16_t* message; // expected in the messages when not ok (null: none)
};

const RECORDcase kRecordCases[] = {
    {"plain", "Type = 1\nInstanceName = A\nSubAssemblyName = b.prt\nEnd = 1\n", true, 1, u"A", u"b.prt", 0,
     nullptr},
    {"no blanks", "Type=2\nInstanceName=A\nSubAssemblyName=Frame\nEnd=0\n", true, 2, u"A", u"Frame", 0,
     nullptr},
    {"key text longer than the key", "Types  = 3\nInstanceName = A\nSubAssemblyName = b.prt\nEnding = 1\n",
     true, 3, u"A", u"b.prt", 0, nullptr},
    {"carriage returns", "Type = 1\r\nInstanceName = A \r\nSubAssemblyName = b.prt\r\nEnd = 1\r\n", true, 1,
     u"A", u"b.prt", 0, nullptr},
    {"comments between key lines",
     "# one\nType = 1\n#two = 3\n\nInstanceName = A\nSubAssemblyName = b.prt\nEnd = 1\n", true, 1, u"A",
     u"b.prt", 0, nullptr},
    {"hash inside a value", "Type = 1\nInstanceName = A#1\nSubAssemblyName = b.prt\nLayer = L#2\nEnd = 1\n",
     true, 1, u"A#1", u"b.prt", 1, nullptr},
    {"value on the next line", "Type = 1\nInstanceName =\n  Bolt 7\nSubAssemblyName = b.prt\nEnd = 1\n", true,
     1, u"Bolt 7", u"b.prt", 0, nullptr},
    {"empty name before a key line", "Type = 1\nInstanceName =\nSubAssemblyName = b.prt\nEnd = 1\n", true, 1,
     u"", u"b.prt", 0, nullptr},
    {"empty layer before a key line",
     "Type = 1\nInstanceName = A\nLayer =\nSubAssemblyName = b.prt\nEnd = 1\n", true, 1, u"A", u"b.prt", 0,
     nullptr},
    {"layers accumulate",
     "Type = 1\nLayer = X\nLayer = Y\nInstanceName = A\nSubAssemblyName = b.prt\nEnd = 1\n", true, 1, u"A",
     u"b.prt", 2, nullptr},
    {"repeated key replaces", "Type = 2\nType = 7\nInstanceName = A\nSubAssemblyName = b\nEnd = 1\n", true, 7,
     u"A", u"b", 0, nullptr},
    {"bad type", "Type = -1\nInstanceName = A\nSubAssemblyName = b.prt\nEnd = 1\n", false, 0, u"", u"", 0,
     u"不正な記録タイプ"},
    {"type without a number", "Type = x\nEnd = 1\n", false, 0, u"", u"", 0, u"不正な記録タイプ"},
    {"end 2", "Type = 1\nInstanceName = A\nSubAssemblyName = b.prt\nEnd = 2\n", false, 1, u"A", u"b.prt", 0,
     u"無効な値"},
    {"end -1", "Type = 1\nInstanceName = A\nSubAssemblyName = b.prt\nEnd = -1\n", false, 1, u"A", u"b.prt", 0,
     u"無効な値"},
    {"empty sub-assembly name", "Type = 1\nSubAssemblyName =\nEnd = 1\n", false, 1, u"", u"", 0,
     u"不正な名前"},
    {"part without an extension", "Type = 1\nInstanceName = A\nSubAssemblyName = bolt\nEnd = 1\n", false, 1,
     u"A", u"bolt", 0, u"不正な名前"},
    {"top part without a name", "Type = 3\nInstanceName = A\nSubAssemblyName = .prt\nEnd = 1\n", false, 3,
     u"A", u".prt", 0, u"不正な名前"},
    {"unknown key", "Type = 1\nColour = {1,0,0}\nEnd = 1\n", false, 1, u"", u"", 0, u"Syntax error"},
    {"line without =", "Type = 1\nInstanceName A\nEnd = 1\n", false, 1, u"", u"", 0, u"Syntax error"},
    {"short colour", "Type = 1\nColor = {1,0}\nEnd = 1\n", false, 1, u"", u"", 0, u"Syntax error"},
    {"colour without brace", "Type = 1\nColor = 1,0,0\n", false, 1, u"", u"", 0, u"不明 {"},
    {"end of input inside a record", "Type = 1\nInstanceName = A\n", false, 1, u"A", u"", 0, nullptr},
};

TEST_F(KxlistLNtest, RecordSyntaxTable)
{
    for (const RECORDcase& c : kRecordCases) {
        SCOPED_TRACE(c.name);
        pane.lines.clear();
        std::istringstream in(c.text);
        KxlistLN ln(&in, nullptr);
        KxlistRECORD r;
        EXPECT_EQ(ln.ReadRecord(r), c.ok);
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.instanceName, c.instance);
        EXPECT_EQ(r.subName, c.sub);
        EXPECT_EQ(r.layers.size(), c.layers);
        if (c.ok || !c.message)
            EXPECT_TRUE(pane.lines.empty()) << (pane.lines.empty() ? "" : "a message was written");
        else
            EXPECT_TRUE(AnyLineHas(c.message)) << "expected message missing";
    }
}

TEST_F(KxlistLNtest, EmptyValueKeepsTheNextKeyLine)
{
    std::istringstream in("Type = 1\nInstanceName =\nLayer =\nSubAssemblyName = b.prt\nLayer = L\nEnd = 1\n");
    KxlistLN ln(&in, nullptr);
    KxlistRECORD r;
    ASSERT_TRUE(ln.ReadRecord(r));
    EXPECT_EQ(r.instanceName, u"");
    EXPECT_EQ(r.subName, u"b.prt");
    ASSERT_EQ(r.layers.size(), 1u);
    EXPECT_EQ(r.layers[0], u"L");
    EXPECT_TRUE(r.last);
}

TEST_F(KxlistLNtest, PlacementAndColourFillTheirParts)
{
    std::istringstream in("Type = 1\nSubAssemblyName = b.prt\nPosition = {1,2,3}\n"
                          "Matrix = {0,1,0, -1,0,0,\n 0,0,1}\nColor={0.5, 0.25 ,1}\nEnd = 0\n");
    KxlistLN ln(&in, nullptr);
    KxlistRECORD r;
    ASSERT_TRUE(ln.ReadRecord(r));
    ASSERT_TRUE(r.placement);
    const double want[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(r.placement->m[i], want[i]) << i;
    ASSERT_TRUE(r.color);
    EXPECT_EQ((*r.color)[0], 0.5);
    EXPECT_EQ((*r.color)[1], 0.25);
    EXPECT_EQ((*r.color)[2], 1.0);
    EXPECT_FALSE(r.last);
}

struct UNITcase {
    const char* text;
    bool ok;
    double unit;
};

TEST_F(KxlistLNtest, UnitIsTheFirstNumber)
{
    const UNITcase cases[] = {
        {"# Model units in millimeters \n25.4\n", true, 25.4},
        {"\n\n  1000\nType = 0\n", true, 1000},
        {"# only a comment\n", false, 0},
        {"Type = 0\n", false, 0},
        {"", false, 0},
    };
    for (const UNITcase& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream in(c.text);
        KxlistLN ln(&in, nullptr);
        double u = 0;
        EXPECT_EQ(ln.ReadUnit(u), c.ok);
        if (c.ok) {
            EXPECT_EQ(u, c.unit);
        }
    }
}

TEST(KxasmNAMES, PartNamesStayInTheFolder)
{
    const std::pair<const char16_t*, bool> cases[] = {
        {u"bolt.prt", true},
        {u"a b.c.prt", true},
        {u"..prt", true},
        {u"../bolt.prt", false},
        {u"..", false},
        {u".", false},
        {u"sub/bolt.prt", false},
        {u"sub\\bolt.prt", false},
        {u"C:bolt.prt", false},
        {u"/etc/passwd", false},
        {u"", false},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(KxListPartNameSafeP(name), safe)
            << std::string(name, name + std::char_traits<char16_t>::length(name));
}

TEST_F(KxlistLNtest, WrittenRecordsReadBack)
{
    std::ostringstream out;
    {
        KxlistLN w(nullptr, &out);
        w.PutUnitHeader(25.4);
        w.PutRootComment();
        w.PutType(0);
        w.PutInstanceName(u"Assembly1");
        w.PutSubAssemblyName(u"Frame");
        w.PutEnd(true);
        w.PutBlankLine();
        w.PutType(1);
        w.PutInstanceName(u"Assembly2");
        w.PutSubAssemblyName(u"Bolt.prt");
        w.PutColor(1, 0, 0);
        w.PutLayer(u"Fasteners #1");
        w.PutPlacement(KxviewMATRIX(10.0, 0.0, 0.0));
        w.PutEnd(false);
        w.PutBlankLine();
        w.PutType(1);
        w.PutInstanceName(u"Assembly3");
        w.PutSubAssemblyName(u"Plate.prt");
        w.PutPlacement(KxviewMATRIX());
        w.PutEnd(true);
        w.PutBlankLine();
        w.PutBlankLine();
    }
    EXPECT_EQ(out.str(),
              "# Model units in millimeters \n25.4\n# Assembly root \nType = 0\nInstanceName = Assembly1\n"
              "SubAssemblyName = Frame\nEnd = 1\n\nType = 1\nInstanceName = Assembly2\n"
              "SubAssemblyName = Bolt.prt\nColor = {1.,0.,0.}\nLayer = Fasteners #1\n"
              "Position = {10.,0.,0.}\nEnd = 0\n\nType = 1\nInstanceName = Assembly3\n"
              "SubAssemblyName = Plate.prt\nEnd = 1\n\n\n");
    std::istringstream in(out.str());
    KxlistLN ln(&in, nullptr);
    double unit = 0;
    ASSERT_TRUE(ln.ReadUnit(unit));
    EXPECT_EQ(unit, 25.4);
    std::vector<std::u16string> names;
    for (;;) {
        KxlistRECORD r;
        if (!ln.ReadRecord(r))
            break;
        names.push_back(r.instanceName);
        if (r.instanceName == u"Assembly2") {
            ASSERT_EQ(r.layers.size(), 1u);
            EXPECT_EQ(r.layers[0], u"Fasteners #1");
            ASSERT_TRUE(r.placement);
            EXPECT_EQ(r.placement->m[12], 10.0);
        }
    }
    EXPECT_TRUE(ln.EndOfInputP());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Assembly1", u"Assembly2", u"Assembly3"}));
    EXPECT_TRUE(pane.lines.empty());
}

TEST_F(KxlistLNtest, RotationWritesTheMatrixColumnByColumn)
{
    std::ostringstream out;
    {
        KxlistLN w(nullptr, &out);
        KxviewMATRIX m;
        m.m[0] = 0;
        m.m[1] = 1;
        m.m[4] = -1;
        m.m[5] = 0;
        w.PutPlacement(m);
    }
    EXPECT_EQ(out.str(), "Matrix = {0.,1.,0.,-1.,0.,0.,0.,0.,1.}\n");
}

} // namespace
