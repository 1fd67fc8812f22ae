// Reading IGES text: lexical cases, directory entries, structure entities, the global section,
// and hostile files. Each case builds a small file with the record builder and reads it whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include <unistd.h>

#include "app/KxtransOPTIONS.h"
#include "foundation/KxsourceSYSTEM.h"
#include "translators/iges/KxigesCODES.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesENT.h"
#include "translators/iges/KxigesIMPORT.h"
#include "app/KxpendingNAMES.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "translators/iges/KxigesLN.h"
#include "translators/iges/tests/KxigesTEST.h"

using igestest::Builder;
using igestest::DE;
using igestest::Read;

namespace
{

// Finds an entity by directory number. An entity takes two directory records, so the first one
// pushed into a Builder is number 1, the second 3, the n-th 2n - 1. The result is null both when
// the lookup gives null and when the entity is of another class than T, which is why a null check
// doubles as a class check.
template <class T> T* EntAt(KxigesMODEL& ctx, int de)
{
    return dynamic_cast<T*>(ctx.EntityByDE(de));
}

// Plain byte search. The Japanese messages are compared as they are spelled in this source, so its
// encoding has to agree with that of the log.
bool Has(const std::string& log, const char* text)
{
    return log.find(text) != std::string::npos;
}

// ---- line ends

struct EolCase {
    // Becomes the suffix of the test's name, so it must be unique in its suite and hold nothing
    // but letters, digits and underscores. The name fields of the other case structs follow the
    // same rule.
    const char* name;
    const char* eol;
};
// googletest finds this by argument-dependent lookup when it reports a parameter. Without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const EolCase& c, std::ostream* os)
{
    *os << c.name;
}

class IgesLineEnds : public ::testing::TestWithParam<EolCase>
{
};

// Reads the same two entities with each kind of line end and expects the same result, from the
// coordinates to the terminate record.
TEST_P(IgesLineEnds, ReadTheSame)
{
    Builder f;
    // Has to be set before Text() is called, as the records are joined there.
    f.eol = GetParam().eol;
    f.entities.push_back({110, "1.,2.,3.,4.,5.,6."});
    f.entities.push_back({116, "7.,8.,9.,0"});
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(f.Text(), ctx);
    ASSERT_FALSE(ctx.error) << log;
    EXPECT_TRUE(ctx.terminated) << log;
    auto* line = EntAt<KxigesLINE>(ctx, 1);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->readOk);
    EXPECT_DOUBLE_EQ(line->end[2], 6.0);
    auto* pt = EntAt<KxigesPOINT>(ctx, 3);
    ASSERT_NE(pt, nullptr);
    EXPECT_DOUBLE_EQ(pt->p[0], 7.0);
    // The model must not keep a pointer to its reader once the read is over.
    EXPECT_EQ(ctx.reader, nullptr);
    // The searched tag is Japanese for "[Error]". Warnings would pass this check.
    EXPECT_FALSE(Has(log, "[エラー]")) << log;
}

// The last two cases leave an empty line between records, which must be passed over without
// shifting the record sequence. The lone CR case has no LF at all, so a reader that splits at LF
// alone would see one huge line.
INSTANTIATE_TEST_SUITE_P(Eol, IgesLineEnds,
                         ::testing::Values(EolCase{"LF", "\n"}, EolCase{"CRLF", "\r\n"}, EolCase{"CR", "\r"},
                                           EolCase{"CRCRLF", "\r\r\n"}, EolCase{"LFblankLF", "\n\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- reals, integers and strings in parameter data

struct RealCase {
    const char* name;
    const char* text;
    // Compared only when number is true; the refused cases carry 0.0 as a filler.
    double value;
    bool number = true; // false: the field is no number, the entity is passed over with a warning
};
void PrintTo(const RealCase& c, std::ostream* os)
{
    *os << c.name;
}

class IgesReals : public ::testing::TestWithParam<RealCase>
{
};

// Puts the text into the first of a line's six coordinates and keeps the other five valid, so that
// readOk depends on this one field.
TEST_P(IgesReals, ReadAsInTheFile)
{
    Builder f;
    f.entities.push_back({110, std::string(GetParam().text) + ",0.,0.,1.,1.,1."});
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(f.Text(), ctx);
    auto* line = EntAt<KxigesLINE>(ctx, 1);
    // A bad number does not remove the entity: it stays reachable by its number, and readOk tells
    // that its data was refused.
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->readOk, GetParam().number) << log;
    // The text looked for in the refused cases means "invalid value".
    if (GetParam().number)
        EXPECT_DOUBLE_EQ(line->start[0], GetParam().value);
    else
        EXPECT_TRUE(Has(log, "無効な値")) << log;
}

// The D exponents are the Fortran spelling of a double: 1.5D+03 is 1.5 x 1000 = 1500. An empty
// field counts as a number and gives 0. "1.5X" is refused as a whole rather than read as 1.5 with
// the rest dropped.
INSTANTIATE_TEST_SUITE_P(
    Reals, IgesReals,
    ::testing::Values(RealCase{"DExponent", "1.5D+03", 1500.0}, RealCase{"LowerD", "1.5d3", 1500.0},
                      RealCase{"EExponent", "1.5E+03", 1500.0}, RealCase{"Plain", "1500.", 1500.0},
                      RealCase{"Empty", "", 0.0}, RealCase{"Blanks", "   2.5  ", 2.5},
                      RealCase{"NotANumber", "X1", 0.0, false}, RealCase{"LetterAfter", "1.5X", 0.0, false},
                      RealCase{"Negative", "-.25", -0.25}),
    [](const auto& info) { return std::string(info.param.name); });

// The level count is written as 12.5 and read as 12. The property stays reachable although its
// read fails, so np can still be examined.
TEST(IgesRead, IntegerOfARealReadsItsWholePart)
{
    Builder f;
    f.entities.push_back({406, "12.5,1,2", 1});
    KxigesMODEL ctx{KxGlobalIoContext()};
    Read(f.Text(), ctx);
    auto* p = EntAt<KxigesPROPERTY>(ctx, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->np, 12);
    EXPECT_FALSE(p->readOk); // twelve levels announced, two given
}

TEST(IgesRead, NumberCutAtColumn64ContinuesOnTheNextRecord)
{
    // The type and a 58-character first parameter fill columns 1-60; "1.23" fills 61-64.
    Builder f;
    // The blanks belong to the first parameter and carry no value; they only push the second
    // number across the end of the record's data columns. The expected 1.2345 comes out only if
    // the digits before and after the cut are joined, since the piece before it is a smaller
    // number by itself.
    std::string params = std::string(55, ' ') + "0.,1.23" + "45,0.,0.,0.,0.,0.";
    f.entities.push_back({110, params});
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(f.Text(), ctx);
    auto* line = EntAt<KxigesLINE>(ctx, 1);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->readOk) << log;
    EXPECT_DOUBLE_EQ(line->start[1], 1.2345);
}

struct StringCase {
    const char* name;
    // Inserted into the parameter data as it stands, count and H included, so a case may give a
    // wrong count.
    std::string param;
    std::string value;
    // Whether the warning about a wrong character count is expected. The test compares both ways,
    // so an unexpected warning fails a case too.
    bool warns;
};
void PrintTo(const StringCase& c, std::ostream* os)
{
    *os << c.name;
}

class IgesHollerith : public ::testing::TestWithParam<StringCase>
{
};

// Reads the string as the text of a name property (type 406, form 15), with a plain line behind
// it. The line shows that the reader found its place again after the string, whatever its count
// claimed.
TEST_P(IgesHollerith, ReadsTheCountedCharacters)
{
    Builder f;
    f.entities.push_back({406, "1," + GetParam().param, 15});
    f.entities.push_back({110, "1.,2.,3.,4.,5.,6."});
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(f.Text(), ctx);
    auto* p = EntAt<KxigesPROPERTY>(ctx, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->readOk) << log;
    EXPECT_EQ(p->text, GetParam().value);
    EXPECT_EQ(Has(log, "正しくない符号がホレリス定数にカウントされてます。"), GetParam().warns) << log;
    auto* line = EntAt<KxigesLINE>(ctx, 3);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->readOk) << log;
}

// The count decides, not the delimiter: 5HAB,CD takes the comma as text. In 3HABCD the three
// counted characters give ABC, the D left before the delimiter brings the warning, and the
// property is still read. An absent string and 0H both give empty text. In HighBytes, 0xFF held in
// a signed char equals -1, the usual value of EOF, so a reader that mixes the two would stop
// there.
INSTANTIATE_TEST_SUITE_P(
    Strings, IgesHollerith,
    ::testing::Values(StringCase{"Delimiters", "5HAB,CD", "AB,CD", false},
                      StringCase{"CountTooSmall", "3HABCD", "ABC", true}, StringCase{"Empty", "", "", false},
                      StringCase{"ZeroCount", "0H", "", false},
                      // The record is cut at column 64: the string runs on in column 1 of the next.
                      StringCase{"AcrossRecords", "70H" + std::string(70, 'x'), std::string(70, 'x'), false},
                      StringCase{"HighBytes", "3H\xE9\xFF\xA0", "\xE9\xFF\xA0", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- short lines and odd records

TEST(IgesRead, ShortLinesOfUpToSevenCharactersAreSkippedSilently)
{
    Builder f;
    f.entities.push_back({110, "1.,2.,3.,4.,5.,6."});
    std::string text = f.Text();
    // The text searched for is the type number right-justified in eight columns, as it opens the
    // first directory record. The one-character line (0x1A, the old DOS end-of-file mark)
    // therefore lands just ahead of the directory.
    text.insert(text.find("     110"), "\x1a\n");
    // Four bytes after the terminate record, so a short line is tried at the end of the file as
    // well.
    text += "END\n";
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(text, ctx);
    EXPECT_TRUE(EntAt<KxigesLINE>(ctx, 1)->readOk) << log;
    // The searched word is the log's term for a short line. It must not appear here, in contrast
    // to the test of the 72-character record below.
    EXPECT_FALSE(Has(log, "短線")) << log;
}

TEST(IgesRead, ShortDirectoryRecordMakesAPlaceholder)
{
    Builder f;
    f.entities.push_back({110, "1.,2.,3.,4.,5.,6."});
    f.entities.push_back({116, "1.,2.,3.,0"});
    std::string text = f.Text();
    // Cut the second D record of the line to 72 characters.
    const size_t at = text.find("D0000002");
    // Takes away columns 73 to 80, the section letter and the sequence number. What is left is too
    // long to be skipped silently and too short to be a record.
    text.erase(at, 8);
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(text, ctx);
    EXPECT_TRUE(Has(log, "短線")) << log;
    KxigesAent* e = ctx.EntityByDE(1);
    ASSERT_NE(e, nullptr);
    // A placeholder carries the type number of the file plus 5000: 110 becomes 5110. The directory
    // position stays occupied, so the point behind it keeps number 3 and is found there.
    EXPECT_EQ(e->type, 5110);
    auto* pt = EntAt<KxigesPOINT>(ctx, 3);
    ASSERT_NE(pt, nullptr);
    EXPECT_TRUE(pt->readOk) << log;
}

// Makes the first record 86 characters long. What stands beyond column 80 must neither spoil the
// records after it nor add a second entry to the start text.
TEST(IgesRead, LongLineIsCutAtColumn80)
{
    Builder f;
    f.entities.push_back({110, "1.,2.,3.,4.,5.,6."});
    std::string text = f.Text();
    text.insert(text.find('\n'), "      "); // blanks after column 80 vanish as a blank line
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(text, ctx);
    EXPECT_TRUE(EntAt<KxigesLINE>(ctx, 1)->readOk) << log;
    EXPECT_EQ(ctx.startText.size(), 1u);
}

// The 60 blanks push the end point past column 64, so it stands in the second parameter record.
// That record loses its section letter, and the end point is found only if the record is still
// taken as parameter data.
TEST(IgesRead, ContinuationRecordWithoutItsLetterIsAParameterRecord)
{
    Builder f;
    f.entities.push_back({110, "1.,2.,3.," + std::string(60, ' ') + "4.,5.,6."});
    std::string text = f.Text();
    const size_t at = text.find("P0000002");
    // Guards the write below: with npos as the index it would go outside the string.
    ASSERT_NE(at, std::string::npos);
    text[at] = ' ';
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(text, ctx);
    auto* line = EntAt<KxigesLINE>(ctx, 1);
    EXPECT_TRUE(line->readOk) << log;
    EXPECT_DOUBLE_EQ(line->end[2], 6.0);
}

// ---- directory entries

TEST(IgesRead, DirectoryEntryFields)
{
    Builder f;
    DE line{110, "1.,2.,3.,4.,5.,6.", 0};
    // A negative colour is a reference: -5 names the colour definition with directory number 5.
    // The entity then has colour number 0 and a colorDef.
    line.color = -5;
    line.xform = 7;
    line.level = 3;
    line.label = "  AB";
    line.subscript = 12;
    // Four fields of two digits. The first gives blank status 1, the second is left blank, the
    // third gives use flag 1 and the last is 00.
    line.status = "01  0100";
    f.entities.push_back(line);
    DE other{110, "0.,0.,0.,1.,1.,1."};
    other.level = -1;
    // The colour numbers of IGES run from 0 to 8, so 9 is refused with a warning and becomes 0.
    other.color = 9;
    f.entities.push_back(other);
    f.entities.push_back({314, "120.,-3.,50.,3HRed"});
    f.entities.push_back({124, "0.,-1.,0.,10.,1.,0.,0.,20.,0.,0.,1.,30."});
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(f.Text(), ctx);
    auto* a = EntAt<KxigesLINE>(ctx, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->label, "AB");
    // The name is the label without its leading blanks, followed by the subscript: "AB" and 12
    // give "AB12".
    EXPECT_EQ(a->GetName(), "AB12");
    EXPECT_EQ(a->color, 0);
    ASSERT_TRUE(a->colorDef);
    // The file gives 120 and -3 per cent for the first two components. They are limited to the
    // range 0 to 100, hence 100 and 0.
    EXPECT_DOUBLE_EQ(a->colorDef->rgb[0], 100.0);
    EXPECT_DOUBLE_EQ(a->colorDef->rgb[1], 0.0);
    EXPECT_EQ(a->colorDef->name, "Red");
    EXPECT_EQ(a->BlankStatus(), 1);
    EXPECT_EQ(a->UseFlag(), 1);
    EXPECT_EQ(a->GetLevel(), 3);
    ASSERT_TRUE(a->xform);
    // The matrix is stored by rows of three coefficients and a translation. For (1, 0, 0): x = 0 x
    // 1 + 10 = 10, y = 1 x 1 + 20 = 21, z = 0 x 1 + 30 = 30. Exchanging rows and columns would
    // turn the point the other way and give y = 19.
    double p[3] = {1, 0, 0};
    a->xform->XformPts(p, 1);
    EXPECT_DOUBLE_EQ(p[0], 10.0);
    EXPECT_DOUBLE_EQ(p[1], 21.0);
    EXPECT_DOUBLE_EQ(p[2], 30.0);
    auto* b = EntAt<KxigesLINE>(ctx, 3);
    EXPECT_EQ(b->color, 0);
    EXPECT_TRUE(Has(log, "不正な色")) << log;
    EXPECT_EQ(b->GetLevel(), 1); // level -1 names a line, not a definition-levels property
    EXPECT_TRUE(Has(log, "無効な入力ポインター")) << log;
}

// Gives 25 lines the same bad colour. Messages of one kind stop after 20, while the counter runs
// on to 25 and a closing note says that there are too many warnings.
TEST(IgesRead, AtMostTwentyMessagesOfAKind)
{
    Builder f;
    for (int i = 0; i < 25; ++i) {
        DE e{110, "1.,2.,3.,4.,5.,6."};
        e.color = 9;
        f.entities.push_back(e);
    }
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(f.Text(), ctx);
    size_t shown = 0;
    // Each search starts one byte behind the last hit, so every occurrence is counted once and the
    // loop ends at the first search without a hit.
    for (size_t at = log.find("不正な色"); at != std::string::npos; at = log.find("不正な色", at + 1))
        ++shown;
    EXPECT_EQ(shown, 20u);
    EXPECT_EQ(ctx.lineWarnings, 25);
    EXPECT_NE(log.find("警告が多すぎます"), std::string::npos);
    // 49 is the last of the 25 lines (2 x 25 - 1). Holding messages back must not stop the
    // reading.
    EXPECT_TRUE(EntAt<KxigesLINE>(ctx, 49)->readOk);
}

// Covers an unknown type (999) and a known type in a form that is not supported (410, form 1).
// Both become placeholders of type 5000 plus their own, without an error message.
TEST(IgesRead, UnsupportedTypeAndFormArePlaceholders)
{
    Builder f;
    f.entities.push_back({999, "1,2,3"});
    f.entities.push_back({410, "1,1.,0,0,0,0,0,0", 1});
    f.entities.push_back({406, "1,4HNAME", 15});
    // Behind the six coordinates stand two counted lists: 0 associativities, then 1 property,
    // which is number 5, the name property.
    f.entities.push_back({110, "1.,2.,3.,4.,5.,6.,0,1,5"});
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(f.Text(), ctx);
    EXPECT_EQ(ctx.EntityByDE(1)->type, 5999);
    EXPECT_EQ(ctx.EntityByDE(3)->type, 5410);
    auto* line = EntAt<KxigesLINE>(ctx, 7);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->properties.size(), 1u);
    // The line has no label of its own, so the name comes from the attached property.
    EXPECT_EQ(line->GetName(), "NAME");
    EXPECT_FALSE(Has(log, "[エラー]")) << log;
}

TEST(IgesRead, TheFactoryMakesTheClassOfTheType)
{
    struct CASE {
        int type;
        const char* params;
        // A lambda without captures converts to a plain function pointer, so each row can carry
        // its own dynamic_cast although the class differs from row to row.
        bool (*isClass)(const KxigesAent*);
    };
    // The data of each row is valid for its type. The arc, for instance, has its centre at (0, 0)
    // and both start and end at (1, 0), which in IGES means a full circle.
    for (const CASE& c : std::vector<CASE>{
             {kIgesLine, "1.,2.,3.,4.,5.,6.",
              [](const KxigesAent* e) { return !!dynamic_cast<const KxigesLINE*>(e); }},
             {kIgesPoint, "7.,8.,9.,0",
              [](const KxigesAent* e) { return !!dynamic_cast<const KxigesPOINT*>(e); }},
             {kIgesTransformationMatrix, "1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,0.",
              [](const KxigesAent* e) { return !!dynamic_cast<const KxigesTRANSFORMATIONmatrix*>(e); }},
             {kIgesCircularArc, "0.,0.,0.,1.,0.,1.,0.",
              [](const KxigesAent* e) { return !!dynamic_cast<const KxigesCIRCULARarc*>(e); }},
             {kIgesDirection, "1.,0.,0.",
              [](const KxigesAent* e) { return !!dynamic_cast<const KxigesDIRECTION*>(e); }},
         }) {
        // Adds the type number to the failure messages of this pass through the loop; without it
        // they would not show which row failed.
        SCOPED_TRACE(c.type);
        Builder f;
        f.entities.push_back({c.type, c.params});
        KxigesMODEL ctx{KxGlobalIoContext()};
        const std::string log = Read(f.Text(), ctx);
        const KxigesAent* e = ctx.EntityByDE(1);
        ASSERT_NE(e, nullptr) << log;
        // The type must be the plain number; a placeholder would show it raised by 5000.
        EXPECT_EQ(e->type, c.type);
        EXPECT_TRUE(c.isClass(e));
    }
}

// Matrix 1 is the identity and refers to matrix 3, which moves by 5 in z. The first use gives 3 +
// 5 = 8, and by then the reference is gone because its effect has been merged into matrix 1. The
// second use gives 8 + 5 = 13; had the reference stayed beside the merged values, the move would
// have been added twice, giving 18.
TEST(IgesRead, TransformationChainFoldsOnce)
{
    Builder f;
    DE inner{124, "1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,0."};
    inner.xform = 3;
    f.entities.push_back(inner);
    f.entities.push_back({124, "1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,5."});
    KxigesMODEL ctx{KxGlobalIoContext()};
    Read(f.Text(), ctx);
    auto* m = EntAt<KxigesTRANSFORMATIONmatrix>(ctx, 1);
    ASSERT_NE(m, nullptr);
    double p[3] = {1, 2, 3};
    m->XformPts(p, 1);
    EXPECT_DOUBLE_EQ(p[2], 8.0);
    EXPECT_FALSE(m->xform);
    m->XformPts(p, 1);
    EXPECT_DOUBLE_EQ(p[2], 13.0);
}

// Reads one file of entities that refer to each other by directory number. The numbers at the ends
// of the lines are those numbers, so inserting an entity means renumbering the references behind
// it.
TEST(IgesRead, StructureEntities)
{
    Builder f;
    f.entities.push_back({410, "1,2.,0,0,0,0,0,0"});  // 1
    f.entities.push_back({410, "2,1.,7,0,0,0,0,0"});  // 3: XV1 names a line
    f.entities.push_back({110, "0.,0.,0.,1.,1.,1."}); // 5
    f.entities.push_back({402, "2,3,1,3,5,5,5", 3});  // 7
    f.entities.push_back({402, "3,5,5,5", 1});        // 9
    f.entities.push_back({308, "0,4HSUBF,1,5"});      // 11
    f.entities.push_back({408, "11,1.,2.,3.,1."});    // 13
    f.entities.push_back({408, "7,1.,2.,3.,1."});     // 15
    f.entities.push_back({416, "8Hpart.igs", 1});     // 17
    f.entities.push_back({406, "3,2,5,9", 1});        // 19
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(f.Text(), ctx);
    // The first plane reference of this view is 7, which is the associativity in this file. An
    // entity of the wrong class leaves the plane null.
    EXPECT_EQ(EntAt<KxigesVIEW>(ctx, 3)->planes[0], nullptr);
    EXPECT_EQ(ctx.views.size(), 2u);
    auto* vl = EntAt<KxigesASSOCIATIVITYinstance>(ctx, 7);
    // The data 2,3,1,3,5,5,5 announces two views and three entities. Members holds the two views,
    // 1 and 3, not the three references to the line.
    ASSERT_EQ(vl->members.size(), 2u);
    EXPECT_EQ(vl->members[0]->deNumber, 1);
    // Only the form 1 associativity counts as a group; the form 3 one, which ties entities to
    // views, does not.
    EXPECT_EQ(ctx.groups.size(), 1u);
    EXPECT_EQ(EntAt<KxigesSUBFIGUREdefinition>(ctx, 11)->members.size(), 1u);
    EXPECT_TRUE(EntAt<KxigesSUBFIGUREinstance>(ctx, 13)->readOk);
    // This instance refers to number 7, an associativity instead of a subfigure definition, so it
    // is refused, while the one referring to 11 is read.
    EXPECT_FALSE(EntAt<KxigesSUBFIGUREinstance>(ctx, 15)->readOk);
    EXPECT_EQ(EntAt<KxigesXTERNref>(ctx, 17)->fileName, u"part.igs");
    auto* prop = EntAt<KxigesPROPERTY>(ctx, 19);
    // The property holds levels 2, 5 and 9. Adding 5 again changes nothing; adding 7 raises the
    // count to 4.
    prop->AddLevel(5);
    EXPECT_EQ(prop->np, 3);
    prop->AddLevel(7);
    EXPECT_EQ(prop->np, 4);
}

// ---- mended faults

TEST(IgesRead, RecordWithoutTerminatorDoesNotSwallowTheNextEntity)
{
    Builder f;
    f.entities.push_back({110, "1.,2.,3.,4.,5.,6."});
    f.entities.push_back({110, "7.,8.,9.,10.,11.,12."});
    std::string text = f.Text();
    // The first match is the terminator of the first line. The replacement is as long as the
    // original, so the columns of the record, which carry meaning, do not move.
    text.replace(text.find("6.;"), 3, "6.,");
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(text, ctx);
    // The message says that the directory number does not agree with the parameter line. That
    // mismatch is what ends the first entity's data where no record delimiter does.
    EXPECT_TRUE(Has(log, "DEシークエンス番号がPDラインと不適合です")) << log;
    auto* second = EntAt<KxigesLINE>(ctx, 3);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->readOk) << log;
    EXPECT_DOUBLE_EQ(second->end[2], 12.0);
}

TEST(IgesRead, ParameterCutBeforeAnotherEntityIsNotCarriedIntoIt)
{
    Builder f;
    f.entities.push_back({110, "1.,2.,3.,4.,5.,6."});
    f.entities.push_back({110, "7.,8.,9.," + std::string(60, ' ') + "10.,11.,12."});
    std::string text = f.Text();
    // The first line's record ends in the middle of a number at column 64, with no delimiter.
    const size_t at = text.find("110,1.,2.");
    // The prefix takes 19 characters and the padding adds 45 nines, so the sixth number reaches
    // column 64 with no delimiter behind it. A reader that carries a cut number into the next
    // record would join it to the "110" that opens the second entity.
    std::string data = "110,1.,2.,3.,4.,5.,";
    data.resize(64, '9');
    text.replace(at, 64, data);
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(text, ctx);
    EXPECT_FALSE(EntAt<KxigesLINE>(ctx, 1)->readOk);
    auto* second = EntAt<KxigesLINE>(ctx, 3);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->readOk) << log;
    EXPECT_DOUBLE_EQ(second->start[0], 7.0);
    // The second line's own data is split by the 60 blanks, so its end point stands in a
    // continuation record. Dropping the first line's cut number must not stop the normal joining
    // of records within an entity.
    EXPECT_DOUBLE_EQ(second->end[0], 10.0) << log;
}

// A file that breaks off is no error as such: error stays false and incomplete becomes true. The
// first line is kept, the second is refused, and the message that the analysis is complete must
// not appear.
TEST(IgesRead, TruncatedFileIsIncomplete)
{
    Builder f;
    f.entities.push_back({110, "1.,2.,3.,4.,5.,6."});
    // The 100 blanks make this line's data fill two records, so that the coordinates fall into the
    // second.
    f.entities.push_back({110, std::string(100, ' ') + "7.,8.,9.,10.,11.,12."});
    f.terminate = false;
    std::string text = f.Text();
    // 81 is one record of 80 columns and its line end. With no terminate record written, this
    // takes off the last parameter record.
    text.resize(text.size() - 81); // the last P record of the second line is gone
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(text, ctx);
    EXPECT_FALSE(ctx.error);
    EXPECT_TRUE(ctx.incomplete);
    EXPECT_FALSE(ctx.terminated);
    EXPECT_TRUE(EntAt<KxigesLINE>(ctx, 1)->readOk);
    EXPECT_FALSE(EntAt<KxigesLINE>(ctx, 3)->readOk);
    EXPECT_FALSE(Has(log, "解析完了。")) << log;
}

// Bytes above 127 must come through unchanged. In Latin-1, 0xA0 is a no-break space, so trimming
// the label must not treat it as a blank: it is the label's last byte and has to stay.
TEST(IgesRead, HighBytesInRecordsAreText)
{
    Builder f;
    f.start = {"\xE9\xA0\xFF start text"};
    DE e{110, "1.,2.,3.,4.,5.,6."};
    e.label = "\xE9\xA0";
    f.entities.push_back(e);
    std::string text = f.Text();
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(text, ctx);
    EXPECT_EQ(ctx.startText.at(0).substr(0, 3), "\xE9\xA0\xFF");
    EXPECT_EQ(EntAt<KxigesLINE>(ctx, 1)->label, "\xE9\xA0");
}

// ---- hostile files

struct HostileCase {
    const char* name;
    // These are pushed first and so get the numbers 1, 3 and so on, which the references inside
    // their data rely on.
    std::vector<DE> entities;
    int de;      // the entity checked
    bool readOk; // what it ends as
};
void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

class IgesHostile : public ::testing::TestWithParam<HostileCase>
{
};

// Runs each malformed entity through both the read and the conversion into a model. The damage has
// to stay with the entity itself: the file is not in error, and the plain line behind it is read.
TEST_P(IgesHostile, NothingCrashes)
{
    Builder f;
    f.entities = GetParam().entities;
    f.entities.push_back({110, "1.,2.,3.,4.,5.,6."});
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(f.Text(), ctx);
    EXPECT_FALSE(ctx.error) << log;
    KxigesAent* e = ctx.EntityByDE(GetParam().de);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->readOk, GetParam().readOk) << log;
    // The line after the hostile entity is read.
    KxigesAent* last = ctx.EntityByDE(static_cast<int>(2 * f.entities.size() - 1));
    // The number was 2 x size - 1: with one hostile entity ahead, the last line is 2 x 2 - 1 = 3.
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->readOk) << log;
    // The conversion into a model ends too, and the line after the hostile entity arrives.
    std::ostringstream out;
    KxResetMsgStream();
    // The message stream is shared by the whole process and now writes into a local object. It
    // must be reset before out goes out of scope, or later messages would go to a destroyed
    // stream.
    KxGetMsgStream() = KxmsgSTREAM(&out);
    KxdbMODEL model;
    KxpendingNAMES names;
    std::vector<KxrPTR<KxdbTOPent>> ents;
    // Imports the model that has just been read, so refused entities and broken references pass
    // through the conversion too.
    KxIgesImport(ctx.io, model, ctx, names, ents);
    KxResetMsgStream();
    EXPECT_TRUE(std::any_of(ents.begin(), ents.end(), [](const auto& e) {
        return e->TypeCode() == KxdbTypeCurve;
    })) << out.str();
}

// Counts far beyond the data are refused. A reference that names no entity, or an even number
// (directory numbers are odd), does not by itself refuse a composite. In CompositeCycle entity 1
// refers to 3 and 3 back to 1; the check is made at 3. HugeBackPointers stays readable because its
// huge count stands behind the line's six coordinates, which are complete.
INSTANTIATE_TEST_SUITE_P(
    Hostile, IgesHostile,
    ::testing::Values(HostileCase{"HugeCompositeCount", {{102, "2000000000,3"}}, 1, false},
                      HostileCase{"HugeSplineCount", {{126, "999999999,3,0,0,1,0,0.,0.,0."}}, 1, false},
                      HostileCase{"HugeSurfaceCount", {{128, "99999,99999,3,3,0,0,1,0,0,0."}}, 1, false},
                      HostileCase{"HugeCopiousCount", {{106, "2,2147483647,0.,0.,0."}}, 1, false},
                      HostileCase{"HugeLevelCount", {{406, "2000000000,1,2", 1}}, 1, false},
                      HostileCase{"HugeHollerith", {{406, "1,2000000000HAB", 15}}, 1, false},
                      HostileCase{"NegativeCount", {{514, "-5,1,1"}}, 1, false},
                      HostileCase{"HugeAssociativity", {{402, "2147483647,1,1", 1}}, 1, false},
                      HostileCase{"PointerOutOfRange", {{102, "1,99999999"}}, 1, true},
                      HostileCase{"EvenPointer", {{102, "1,2"}}, 1, true},
                      HostileCase{"SelfComposite", {{102, "1,1"}}, 1, false},
                      HostileCase{"CompositeCycle", {{102, "1,3"}, {102, "1,1"}}, 3, false},
                      HostileCase{"SubfigureCycle", {{308, "0,1HA,1,3"}, {408, "1,0.,0.,0.,1."}}, 1, false},
                      HostileCase{
                          "OffsetOfItself", {{130, "1,1,0,0,0.,1.,0.,0.,0.,0.,0.,1.,0.,1."}}, 1, false},
                      HostileCase{"HugeBackPointers", {{110, "0.,0.,0.,1.,1.,1.,2000000000,3"}}, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A string longer than the reader keeps: its beginning is kept, the rest passed over with a
// warning, and the parameters after it are read.
TEST(IgesStrings, AHugeStringIsCutWithAWarning)
{
    // Tries the limit itself, one byte more, and four times as much. A string of exactly the limit
    // is kept whole and without a warning. The longest, 262144 bytes, runs over about four
    // thousand records of 64 data columns.
    for (const int n : {KxigesLN::kStringBytes, KxigesLN::kStringBytes + 1, 4 * KxigesLN::kStringBytes}) {
        SCOPED_TRACE(n);
        Builder f;
        f.entities.push_back(
            {406, "1," + std::to_string(n) + "H" + std::string(static_cast<size_t>(n), 'a'), 15});
        f.entities.push_back({110, "1.,2.,3.,4.,5.,6."});
        KxigesMODEL ctx{KxGlobalIoContext()};
        const std::string log = Read(f.Text(), ctx);
        EXPECT_FALSE(ctx.error) << log;
        const bool cut = n > KxigesLN::kStringBytes;
        EXPECT_EQ(log.find("A string longer than 65536 bytes is cut there") != std::string::npos, cut) << log;
        // Number 1 is the property with the string, which counts as read even when its text was
        // cut. Number 3 is the line behind it, found only if the rest of the string was passed
        // over to its counted end.
        for (const int de : {1, 3}) {
            KxigesAent* e = ctx.EntityByDE(de);
            ASSERT_NE(e, nullptr);
            EXPECT_TRUE(e->readOk) << log;
        }
    }
}

// ---- the checks each class makes of its parameter data

struct CheckCase {
    const char* name;
    // The last entity of most lists is the one under test; those before it are there to be
    // referred to as 1 and 3.
    std::vector<DE> entities;
    int de;      // the entity checked
    bool readOk; // what it ends as
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class IgesChecks : public ::testing::TestWithParam<CheckCase>
{
};

// Looks at readOk alone. Unlike the hostile cases, no extra line is added and nothing is
// converted.
TEST_P(IgesChecks, EntityIsReadOrRefused)
{
    Builder f;
    f.entities = GetParam().entities;
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(f.Text(), ctx);
    KxigesAent* e = ctx.EntityByDE(GetParam().de);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->readOk, GetParam().readOk) << log;
}

const DE kPoint{116, "0.,0.,0.,0"};
const DE kDir{123, "0.,0.,1."};
const DE kLine{110, "0.,0.,0.,1.,0.,0."};
// A straight spline of degree 1 with two control points, marked polynomial: knots 0, 0, 1, 1,
// weights 1, 1, points (0, 0, 0) and (1, 0, 0), parameter range 0 to 1, and the plane normal (0,
// 0, 1).
const DE kSpline{126, "1,1,0,0,1,0,0.,0.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,1."};

// Several cases come in pairs that differ in one thing. A ruled surface may have a point on one
// side but not on both. A solid whose shell reference is 3 is accepted when the shell stands one
// entry earlier, at 1, even though that shell has no faces and is itself refused; with a line at 1
// as well, the solid is refused. The decreasing knots are 1, 0, 1, 1, and the zero weight is the
// second of 1, 0.
INSTANTIATE_TEST_SUITE_P(
    Checks, IgesChecks,
    ::testing::Values(CheckCase{"RuledOverTwoPoints", {kPoint, kPoint, {118, "1,3,0,0"}}, 5, false},
                      CheckCase{"RuledPointAndLine", {kPoint, kLine, {118, "1,3,0,0"}}, 5, true},
                      CheckCase{"RevolutionOfAPoint", {kLine, kPoint, {120, "1,3,0.,1."}}, 5, false},
                      CheckCase{"TabulatedOfAPoint", {kPoint, {122, "1,0.,0.,1."}}, 3, false},
                      CheckCase{"OffsetSurfaceOfALine", {kLine, {140, "0.,0.,1.,1.,1"}}, 3, false},
                      CheckCase{"CylinderOfRadiusZero", {kPoint, kDir, {192, "1,3,0."}}, 5, false},
                      CheckCase{"Cylinder", {kPoint, kDir, {192, "1,3,2."}}, 5, true},
                      CheckCase{"ConeAngleAbove90", {kPoint, kDir, {194, "1,3,1.,95."}}, 5, false},
                      CheckCase{"PlaneSurfaceAtADirection", {kDir, kDir, {190, "1,3"}}, 5, false},
                      CheckCase{"TorusMinorRadiusZero", {kPoint, kDir, {198, "1,3,5.,0."}}, 5, false},
                      CheckCase{
                          "TrimmedOuterNotACurveOnSurface", {kSpline, kLine, {144, "0,1,0,3"}}, 5, false},
                      CheckCase{"CurveOnSurfaceWithoutCurves",
                                {{128, "1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,"
                                       "0.,0.,0.,1.,0.,0.,0.,1.,0.,1.,1.,0.,0.,1.,0.,1."},
                                 {142, "0,1,0,0,1"}},
                                3,
                                false},
                      CheckCase{"BoundaryWithoutCurves", {kSpline, {141, "0,0,1,0"}}, 3, false},
                      CheckCase{"ShellWithoutFaces", {{514, "0"}}, 1, false},
                      CheckCase{"SolidPointsOneEntryTooFar", {{514, "0"}, kLine, {186, "3,1,0"}}, 5, true},
                      CheckCase{"SolidWithoutShell", {kLine, kLine, {186, "3,1,0"}}, 5, false},
                      CheckCase{"SplineKnotsDecrease",
                                {{126, "1,1,0,0,1,0,1.,0.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,1."}},
                                1,
                                false},
                      CheckCase{"SplineWeightZero",
                                {{126, "1,1,0,0,0,0,0.,0.,1.,1.,1.,0.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,1."}},
                                1,
                                false},
                      CheckCase{"Spline", {kSpline}, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Two matrices refer to each other, each moving by 1 in x. The test asks only that the call
// returns and that the result is finite; how many of the moves are applied is left open.
TEST(IgesRead, TransformationCycleIsCut)
{
    Builder f;
    DE a{124, "1.,0.,0.,1.,0.,1.,0.,0.,0.,0.,1.,0."};
    a.xform = 3;
    DE b{124, "1.,0.,0.,1.,0.,1.,0.,0.,0.,0.,1.,0."};
    b.xform = 1;
    f.entities = {a, b};
    KxigesMODEL ctx{KxGlobalIoContext()};
    Read(f.Text(), ctx);
    auto* m = EntAt<KxigesTRANSFORMATIONmatrix>(ctx, 1);
    double p[3] = {0, 0, 0};
    m->XformPts(p, 1);
    EXPECT_TRUE(std::isfinite(p[0]));
}

struct SectionCase {
    const char* name;
    std::string text;
    bool error;
    // Expected in the log whether or not the case ends in an error, so a tolerated file must still
    // say what it lacked or that it was completed.
    const char* message;
};
void PrintTo(const SectionCase& c, std::ostream* os)
{
    *os << c.name;
}

class IgesSections : public ::testing::TestWithParam<SectionCase>
{
};

TEST_P(IgesSections, MissingSections)
{
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(GetParam().text, ctx);
    EXPECT_EQ(ctx.error, GetParam().error) << log;
    EXPECT_TRUE(Has(log, GetParam().message)) << log;
}

// Builds a valid file with one line and drops the records of one section. The section letter
// stands in column 73, which is index 72; shorter lines have none and are kept. The line end is
// added again because getline removes it.
std::string WithoutSection(char letter)
{
    Builder f;
    f.entities.push_back({110, "1.,2.,3.,4.,5.,6."});
    std::istringstream in(f.Text());
    std::string out, line;
    while (std::getline(in, line))
        if (line.size() < 73 || line[72] != letter)
            out += line + "\n";
    return out;
}

// One absent section does not make the file an error; an empty file or garbage does. Empty and
// NoTerminate bring the same end-of-file message but differ in the error flag, so the message
// alone does not tell whether the read failed.
INSTANTIATE_TEST_SUITE_P(
    Sections, IgesSections,
    ::testing::Values(
        SectionCase{"Empty", "", true, "ファイルの終了がライン後すぐです。"},
        SectionCase{"NoGlobal", WithoutSection('G'), false, "グローバル選択が不明"},
        SectionCase{"NoStart", WithoutSection('S'), false, "解析完了。"},
        SectionCase{"NoDirectory", WithoutSection('D'), false, "DEエンティティが見つかりません"},
        SectionCase{"NoParameters", WithoutSection('P'), false, "解析完了。"},
        SectionCase{"NoTerminate", WithoutSection('T'), false, "ファイルの終了がライン後すぐです。"},
        SectionCase{"Garbage", std::string(5000, 'x'), true, "エラーが多すぎます"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- global section

TEST(IgesGlobal, FieldsUnitsAndDelimiters)
{
    Builder f;
    f.global = "1H/,1H#/4HSEND/8Hpart.igs/6HSystem/3H1.0/32/38/6/308/15/4HRECV/2./3/2HCM/1/0./"
               "15H20260101.120000/0.001/250./6HAuthor/3HOrg/11/0/15H20260101.120000#";
    f.entities.push_back({110, "1./2./3./4./5./6."});
    std::string text = f.Text();
    // Entities use the file's delimiters too.
    const size_t p = text.find("110,");
    // The builder writes the type with a comma and the end with a semicolon, so both are replaced
    // by hand. The replacements keep the length and with it the columns.
    text.replace(p, 4, "110/");
    text.replace(text.find("6.;"), 3, "6.#");
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(text, ctx);
    EXPECT_EQ(ctx.global.paramDelim, '/');
    EXPECT_EQ(ctx.global.recordDelim, '#');
    EXPECT_EQ(ctx.global.senderProductId, "SEND");
    EXPECT_EQ(ctx.global.fileName, u"part.igs");
    EXPECT_EQ(ctx.global.unitsFlag, 3);
    EXPECT_EQ(ctx.global.unitsName, "CM");
    int flag = 0;
    std::string unitName;
    // Units flag 3 means that the unit is given by its name. The name CM leads to the unit whose
    // own flag is 10, so the flag written for it differs from the one read.
    ctx.global.GetUnit().IgesFlag(flag, unitName);
    EXPECT_EQ(flag, 10);
    EXPECT_EQ(ctx.global.lineWeightGradations, 1);
    EXPECT_DOUBLE_EQ(ctx.global.maxCoord, 250.0);
    EXPECT_EQ(ctx.global.versionFlag, 11);
    // The model's name is the file name of the global section without its extension.
    EXPECT_EQ(ctx.ModelName(), u"part");
    EXPECT_TRUE(EntAt<KxigesLINE>(ctx, 1)->readOk) << log;
}

// The section ends after the largest coordinate. Fields before that point are read as usual, the
// version flag behind it is 0 and the author is empty.
TEST(IgesGlobal, SectionEndingEarlyLeavesTheRestEmpty)
{
    Builder f;
    f.global =
        "1H,,1H;,4HSEND,8Hpart.igs,6HSystem,3H1.0,32,38,6,308,15,4HRECV,1.,2,2HMM,1,1.,15H20260101.120000,"
        "0.001,100.;";
    f.entities.push_back({110, "1.,2.,3.,4.,5.,6."});
    KxigesMODEL ctx{KxGlobalIoContext()};
    Read(f.Text(), ctx);
    EXPECT_EQ(ctx.global.unitsFlag, 2);
    EXPECT_EQ(ctx.global.versionFlag, 0);
    EXPECT_EQ(ctx.global.author, "");
}

struct OriginCase {
    const char* name;
    const char* system;
    const char* version;
    int code;
    bool quirk;
};
void PrintTo(const OriginCase& c, std::ostream* os)
{
    *os << c.name;
}

class IgesOrigin : public ::testing::TestWithParam<OriginCase>
{
};

// The two texts stand for the system and version fields of a global section, passed straight to
// the recognition without a file. The result is read back from state outside the test, so the
// options are reset first to keep one case from colouring the next.
TEST_P(IgesOrigin, Recognised)
{
    KxResetTransOptions();
    KxIgesOriginatingSystem(GetParam().system, GetParam().version);
    EXPECT_EQ(KxSourceSystem().code, GetParam().code);
    EXPECT_EQ(KxSourceSystem().quirk, GetParam().quirk);
}

// Either field can decide, as the cases with an empty system or version show. Matching differs by
// entry: the text that gives 14 gives 0 once a release number follows it, while others are
// recognised with a year behind the name. The lowercase name gives 0, as does an unknown system.
INSTANTIATE_TEST_SUITE_P(Origins, IgesOrigin,
                         ::testing::Values(OriginCase{"CatiaV5", "", "CATIA Version 5 Release 19", 3, true},
                                           OriginCase{"XPlusAcisExact", "", "XPlus ACIS/IGES", 14, false},
                                           OriginCase{"XPlusAcisVersion", "", "XPlus ACIS/IGES 2.0", 0,
                                                      false},
                                           OriginCase{"SolidWorks", "SolidWorks 2020", "", 7, true},
                                           OriginCase{"SolidDesignerCase", "soliddesigner", "", 0, false},
                                           OriginCase{"Megacad", "MEGACAD 2020", "", 16, false},
                                           OriginCase{"None", "Other", "1.0", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IgesGlobal, DruvOverridesAndOwnFile)
{
    Builder f;
    f.global = "1H,,1H;,4HSEND,8Hpart.igs,16HDRUV version 1.0,11HCATIA V4 R2,32,38,6,308,15;";
    f.entities.push_back({110, "1.,2.,3.,4.,5.,6."});
    KxigesMODEL ctx{KxGlobalIoContext()};
    Read(f.Text(), ctx);
    // Checked before the second file is read: the recognised system is not stored in the model, so
    // a later read may replace it. Here the version field decides the code, although the system
    // field names another program.
    EXPECT_EQ(KxSourceSystem().code, 9);
    EXPECT_EQ(KxSourceSystem().quirk, true);
    EXPECT_FALSE(ctx.ownFile);

    Builder own;
    own.global = "1H,,1H;,4HSEND,8Hpart.igs,14HQuorlin Viewer,12HQuorlin_v18.0;";
    own.entities.push_back({110, "1.,2.,3.,4.,5.,6."});
    KxigesMODEL ctx2{KxGlobalIoContext()};
    Read(own.Text(), ctx2);
    EXPECT_TRUE(ctx2.ownFile);
}

// Turns a name into a unit and the unit back into its flag. Names are case-sensitive: MM gives 2,
// but mm is unknown and falls back to 1, the inch, just as XX does.
TEST(IgesGlobal, UnitNames)
{
    const struct {
        const char* name;
        int flag;
    } cases[] = {{"MM", 2}, {"mm", 1},  {"IN", 1}, {"INCH", 1}, {"FT", 4},   {"MI", 5}, {"M", 6},
                 {"KM", 7}, {"MIL", 8}, {"UM", 9}, {"CM", 10},  {"UIN", 11}, {"XX", 1}};
    for (const auto& c : cases) {
        int flag = 0;
        std::string name;
        KxIgesUnitFromName(c.name).IgesFlag(flag, name);
        EXPECT_EQ(flag, c.flag) << c.name;
    }
}

// Three properties of type 406, form 3 name the function of a level. The one for level 2 comes
// last in the file but stands first in the list.
TEST(IgesRead, LevelFunctionNames)
{
    Builder f;
    DE a{406, "2,0,1HA", 3};
    a.level = 5;
    DE b{406, "2,0,1HB", 3};
    b.level = 5;
    DE c{406, "2,0,1HC", 3};
    c.level = 2;
    f.entities = {a, b, c};
    KxigesMODEL ctx{KxGlobalIoContext()};
    Read(f.Text(), ctx);
    ASSERT_EQ(ctx.levelFunctions.size(), 3u);
    EXPECT_EQ(ctx.levelFunctions.front()->GetLevel(), 2);
    std::vector<std::u16string> names;
    ctx.LevelNames(5, names);
    // Two properties name level 5, yet one name comes back. Which of the two it is remains open,
    // so the check accepts either.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0] == u"A" || names[0] == u"B");
    // Emptied first, so that the check below proves that a level without a function adds no name.
    names.clear();
    ctx.LevelNames(7, names);
    EXPECT_TRUE(names.empty());
}

// ---- summary, log and estimate

TEST(IgesSummary, CountsAndLogFile)
{
    Builder f;
    for (int i = 0; i < 3; ++i)
        f.entities.push_back({110, "1.,2.,3.,4.,5.,6."});
    f.entities.push_back({144, "0,0,0,0"});
    // The process number in the name keeps test runs at the same time from sharing, and deleting,
    // one directory.
    const auto dir = std::filesystem::temp_directory_path() / ("igessum_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto igs = dir / "a.igs";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(igs) << f.Text();
    KxigesMODEL ctx{KxGlobalIoContext()};
    // Binary mode hands the line ends over as they are in the file, so the reader itself deals
    // with them.
    std::ifstream in(igs, std::ios::binary);
    KxResetMsgStream();
    std::ostringstream sink;
    KxGetMsgStream() = KxmsgSTREAM(&sink);
    const std::u16string path = igs.u16string();
    KxIgesReadStream(ctx, in, path, 512);
    EXPECT_EQ(ctx.summary.Row(110)->counts[0], 3);
    EXPECT_EQ(ctx.summary.Row(144)->counts[0], 1);
    // An ASSERT leaves the test at once, so if this fails the message stream is not reset here and
    // the directory is left behind.
    ASSERT_TRUE(ctx.summary.WriteLog(ctx.io.messages, path));
    KxResetMsgStream();
    std::ifstream log(dir / "iges.log");
    std::stringstream content;
    content << log.rdbuf();
    const std::string s = content.str();
    // The row is compared with its padding, so changing the width of the name column in the log
    // breaks this test.
    const size_t lineRow = s.find("Line                                 3");
    const size_t trimRow = s.find("TrimmedParametricSurface             1");
    EXPECT_NE(lineRow, std::string::npos) << s;
    EXPECT_NE(trimRow, std::string::npos) << s;
    // The total separates two tables: the lines stand above it, the refused trimmed surface below
    // it.
    EXPECT_LT(lineRow, s.find("Total Converted"));
    EXPECT_GT(trimRow, s.find("Total Converted"));
    EXPECT_TRUE(Has(sink.str(), "iges.log"));
    std::filesystem::remove_all(dir);
}

// The digit precision is the file's own: reading a second file (an external reference, the next
// file of a batch) leaves the first one's as it was.
TEST(IgesRead, DigitPrecisionBelongsToItsFile)
{
    Builder coarse;
    coarse.entities.push_back({110, "1.,2.,3.,4.,5.,6."});
    Builder fine;
    fine.entities.push_back({110, "1.234567,2.,3.,4.,5.,6."});
    KxigesMODEL a{KxGlobalIoContext()}, b(KxGlobalIoContext());
    // Before a read the precision is a fixed constant, which also serves as the answer for a null
    // model at the end of this test.
    EXPECT_EQ(a.digitPrecision, kIgesUnreadDigitPrecision);
    Read(coarse.Text(), a);
    const double first = a.digitPrecision;
    Read(fine.Text(), b);
    EXPECT_LT(b.digitPrecision, first);
    // The longest number, 1.234567, has six decimals; the expected value is a tenth of its last
    // digit, 0.000001 / 10 = 1e-7.
    EXPECT_NEAR(b.digitPrecision, 1e-7, 1e-20);
    // An exact comparison is right here: the value must be the very one stored after the first
    // read, not a recomputed one.
    EXPECT_EQ(a.digitPrecision, first);
    EXPECT_EQ(KxIgesFileDigitPrecision(&a), first);
    EXPECT_EQ(KxIgesFileDigitPrecision(&b), b.digitPrecision);
    EXPECT_EQ(KxIgesFileDigitPrecision(nullptr), kIgesUnreadDigitPrecision);
}

// The estimate is a directory number rather than a count: 300 entities end at 2 x 300 - 1 = 599. A
// file with nothing but blanks and a file that does not exist both give 512.
TEST(IgesSummary, EstimateFromTheLastParameterRecords)
{
    const auto dir = std::filesystem::temp_directory_path() / ("igesest_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Builder f;
    for (int i = 0; i < 300; ++i)
        f.entities.push_back({110, "1.,2.,3.,4.,5.,6."});
    std::ofstream(dir / "big.igs") << f.Text();
    std::ofstream(dir / "small.igs") << std::string(15999, ' ');
    EXPECT_EQ(KxIgesEstimateEntityCount(KxGlobalIoContext(), (dir / "small.igs").u16string()), 512);
    EXPECT_EQ(KxIgesEstimateEntityCount(KxGlobalIoContext(), (dir / "big.igs").u16string()), 599);
    EXPECT_EQ(KxIgesEstimateEntityCount(KxGlobalIoContext(), (dir / "missing.igs").u16string()), 512);
    std::filesystem::remove_all(dir);
}

} // namespace

namespace
{

// A file without its terminate record keeps every entity: the last one was read whole before the
// input ended; the message at the end of input shows the last record as it stands in the file.
TEST(IgesRead, MissingTerminateRecordKeepsEveryEntity)
{
    Builder f;
    for (const char* params : {"0.,0.,0.,1.,0.,0.", "0.,0.,0.,0.,1.,0.", "0.,0.,0.,0.,0.,1."})
        f.entities.push_back({110, params});
    f.terminate = false;
    const std::string text = f.Text();
    // Reads the text and converts it in one step, so the entities of the model, the read context
    // and the log can all be checked.
    igestest::Converted c(text);
    EXPECT_EQ(c.ents.size(), 3u) << c.log;
    for (int de : {1, 3, 5})
        EXPECT_TRUE(c.ctx.EntityByDE(de)->readOk) << de << "\n" << c.log;
    EXPECT_TRUE(Has(c.log, "ファイルの終了がライン後すぐです。")) << c.log;
    // The text ends with a line end at size - 1. Searching back from size - 2 skips it and finds
    // the one before the last record. For "ab\ncd\n" the size is 6, the hit is at 2, the start is
    // 3 and the length 6 - 1 - 3 = 2, which gives "cd".
    const size_t lastStart = text.rfind('\n', text.size() - 2) + 1;
    const std::string lastRecord = text.substr(lastStart, text.size() - 1 - lastStart);
    EXPECT_NE(c.log.find(lastRecord), std::string::npos) << c.log;
}

} // namespace

namespace
{

// Every entity refused while the file is read is named (type and DE number) with the reason.
struct RefusalCase {
    const char* name;
    std::vector<DE> entities;
    int de;             // the entity refused
    const char* reason; // what its message says
    // When set, the parameter records are removed from the finished text, so the directory names
    // entities that have no data.
    bool dropParameters = false;
};
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class IgesRefusals : public ::testing::TestWithParam<RefusalCase>
{
};

// Expects a refused entity to be reported by one message that holds both the reason and the
// entity's type and number.
TEST_P(IgesRefusals, MessageNamesTheEntityAndTheReason)
{
    const RefusalCase& c = GetParam();
    Builder f;
    f.entities = c.entities;
    std::string text = f.Text();
    if (c.dropParameters) {
        std::string kept;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.size() < 73 || line[72] != 'P')
                kept += line + "\n";
        text = kept;
    }
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = Read(text, ctx);
    KxigesAent* e = ctx.EntityByDE(c.de);
    ASSERT_NE(e, nullptr) << log;
    EXPECT_FALSE(e->readOk) << log;
    // Must match the wording of the message, punctuation included. The type is taken from the
    // entity as read, not from the case.
    const std::string where =
        "(エンティティ・タイプ= " + std::to_string(e->type) + ", DE# = " + std::to_string(c.de) + ")";
    bool found = false;
    std::istringstream lines(log);
    // Reason and entity have to stand on the same line; found on separate lines they could belong
    // to two different messages.
    for (std::string line; std::getline(lines, line);)
        found = found || (line.find(c.reason) != std::string::npos && line.find(where) != std::string::npos);
    EXPECT_TRUE(found) << "wanted \"" << c.reason << "\" with " << where << " on one line in\n" << log;
    // The text is the general complaint about an absent record delimiter or too many parameters. A
    // refused entity must not bring it as well, since it would hide the real reason.
    EXPECT_FALSE(Has(log, "レコード・デリミタが無いか多すぎるパラメータ")) << log;
}

// Entity i has number 2i + 1 and refers to 2i + 3, the one after it. With depth 2, number 1 refers
// to 3, 3 refers to 5, and 5 is the line that ends the chain.
std::vector<DE> CompositeChain(int depth)
{
    std::vector<DE> out;
    for (int i = 0; i < depth; ++i)
        out.push_back({102, "1," + std::to_string(2 * i + 3)});
    out.push_back({110, "0.,0.,0.,1.,0.,0."});
    return out;
}

// The numbers in the messages are the computed ones. For the spline, K + M = 999999999 + 3 =
// 1000000002. For the surface, (99999 + 1) x (99999 + 1) = 10000000000, which does not fit into 32
// bits, so the product must be formed in a wider type. The chain of 3000 composites has no cycle
// and is refused for its depth alone, the limit being 64 levels.
INSTANTIATE_TEST_SUITE_P(
    Refusals, IgesRefusals,
    ::testing::Values(
        RefusalCase{"DegreeZeroCurve",
                    {{126, "1,0,0,0,1,0,0.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,1."}},
                    1,
                    "不正なエンティティ: degree M = 0"},
        RefusalCase{
            "DegreeZeroSurface",
            {{128, "1,1,0,1,0,0,1,0,0,0.,1.,0.,0.,1.,1.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,1.,1.,0.,"
                   "0.,1.,0.,1."}},
            1,
            "degrees M1 = 0, M2 = 1"},
        RefusalCase{
            "RuledSurfaceOnItself", {{118, "1,1,0,0"}}, 1, "the first curve points at the entity itself"},
        RefusalCase{"RevolutionOnItself", {{120, "1,1,0.,1."}}, 1, "the axis points at the entity itself"},
        RefusalCase{"TabulatedCylinderOnItself",
                    {{122, "1,0.,0.,1."}},
                    1,
                    "the directrix points at the entity itself"},
        RefusalCase{
            "BoundaryOnItself", {{141, "0,0,1,1,1,0,0"}}, 1, "the surface points at the entity itself"},
        RefusalCase{
            "CurveOnSurfaceOnItself", {{142, "0,1,0,0,0"}}, 1, "the surface S points at the entity itself"},
        RefusalCase{
            "CurveOnSurfaceWithoutCurves",
            {{128, "1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,1.,"
                   "1.,0.,0.,1.,0.,1."},
             {142, "0,1,0,0,0"}},
            3,
            "neither a parameter-space curve B nor a model-space curve C"},
        RefusalCase{
            "TrimmedSurfaceOnItself", {{144, "1,0,0,0"}}, 1, "the surface points at the entity itself"},
        RefusalCase{"EdgeListOnItself",
                    {{504, "1,1,1,1,1,1", 1}},
                    1,
                    "the curve of edge 1 points at the entity itself"},
        RefusalCase{"NoParameterSection",
                    {{110, "0.,0.,0.,1.,0.,0."}, {110, "0.,0.,0.,0.,1.,0."}},
                    3,
                    "the parameter section holds no data for it",
                    true},
        RefusalCase{
            "HugeCompositeCount", {{102, "2000000000,3"}}, 1, "count too large: N (members) = 2000000000"},
        RefusalCase{"HugeCopiousCount", {{106, "2,2147483647,0.,0.,0."}}, 1, "N (tuples) = 2147483647"},
        RefusalCase{
            "HugeSplineCount", {{126, "999999999,3,0,0,1,0,0.,0.,0."}}, 1, "K + M (knots) = 1000000002"},
        RefusalCase{"HugeSurfaceCount",
                    {{128, "99999,99999,3,3,0,0,1,0,0,0."}},
                    1,
                    "(K1 + 1) x (K2 + 1) (control points) = 10000000000"},
        RefusalCase{"HugeAssociativity", {{402, "2147483647,1,1", 1}}, 1, "N (entries) = 2147483647"},
        RefusalCase{"HugeLevelCount", {{406, "2000000000,1,2", 1}}, 1, "NP (levels) = 2000000000"},
        RefusalCase{"CompositeOfItself", {{102, "1,1"}}, 1, "its references run in a cycle"},
        RefusalCase{"NestedThreeThousandDeep", CompositeChain(3000), 1, "nest deeper than 64 levels"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
