// The drafting entities: parameter data read, written and read again unchanged; which
// references make an entity unusable; the text of general notes by font; counts that the record
// cannot hold; the dimensions the import converts.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "translators/iges/KxigesANNOT.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesENT.h"
#include "translators/iges/KxigesWRITEln.h"
#include "translators/iges/tests/KxigesTEST.h"

namespace
{

using igestest::DE;

// The returned text begins with the separator, which is why expected strings below are a comma
// followed by the parameters, as in ",1,3,1.,2.".
std::string PD(const KxigesAent& e)
{
    KxigesPDtext pd;
    e.WritePD(pd);
    return pd.text;
}

// A pointer in the parameters is a directory number that follows from the entity's place in the
// vector: the entity at index 3 is named by 7. Inserting or moving an entity in a fixture means
// renumbering the pointers to those behind it.
std::string Text(const std::vector<DE>& des)
{
    igestest::Builder b;
    b.entities = des;
    return b.Text();
}

// Writes the model back to IGES text. The status is checked with EXPECT because gtest's ASSERT
// macros leave the function with a plain return, which does not compile in a function that returns
// a string.
std::string WriteContext(KxigesMODEL& ctx)
{
    std::ostringstream log, out;
    KxResetMsgStream();
    // From here the global stream writes to a local of this function, so the reset after the write
    // has to come before the return; otherwise later messages would go to a destroyed stream.
    KxGetMsgStream() = KxmsgSTREAM(&log);
    const int status = KxIgesWriteModel(ctx, out);
    KxResetMsgStream();
    EXPECT_EQ(status, 0) << log.str();
    return out.str();
}

// The entity is taken by value, so the form is changed on a copy and parameters can be written
// without repeating the form in the DE constructor.
DE WithForm(DE d, int form)
{
    d.form = form;
    return d;
}

// ---- fixtures, one per family; parameters as the writer writes them (entity i has DE 2i + 1)

// Notes, leaders, flags, labels, symbols.
const std::vector<DE> kNotes = {
    DE(212, "2,3,2.,1.,1001,1.5707963267949,0.,0,0,0.,0.,0.,3HABC,2,4.,1.5,3001,1.5707963267949,0.5,1,1,1.,"
            "2.,0.,4H ABC"),
    DE(214, "2,1.,0.5,0.,10.,20.,30.,40.,50.,60.", 1),
    DE(208, "1.,2.,3.,0.25,1,1,3"),
    DE(210, "1,1,3"),
    DE(228, "1,1,11,1,3"),
    DE(110, "0.,0.,0.,1.,0.,0."),
};

// Dimensions with their notes, leaders, witness lines and an arc.
const std::vector<DE> kDimensions = {
    DE(212, "1,1,2.,1.,1001,1.5707963267949,0.,0,0,0.,0.,0.,1H5"),
    DE(214, "1,1.,0.5,0.,0.,0.,5.,5.", 1),
    DE(214, "0,1.,0.5,0.,1.,1.", 2),
    DE(106, "1,2,0.,0.,0.,0.,10.", 40),
    DE(106, "1,2,0.,5.,0.,5.,10.", 40),
    DE(202, "1,7,9,1.,2.,3.,3,5"),
    DE(206, "1,3,0,4.,5."),
    DE(216, "1,3,5,7,9"),
    DE(218, "1,3"),
    DE(218, "1,7,3", 1),
    DE(220, "1,3,23"),
    DE(100, "0.,0.,0.,1.,0.,0.,1."),
    DE(222, "1,3,6.,7."),
    DE(222, "1,3,6.,7.,5", 1),
};

// A sectioned area with an island, two views and two drawings (views without and with angles).
const std::vector<DE> kDrawings = {
    DE(100, "0.,0.,0.,2.,0.,2.,0."),
    DE(100, "0.,0.,0.,0.5,0.,0.5,0."),
    DE(230, "1,3,1.,2.,0.,0.25,0.5,1,3"),
    DE(410, "1,1.,0,0,0,0,0,0"),
    DE(410, "2,1.,0,0,0,0,0,0"),
    DE(404, "2,7,0.,0.,9,10.,20.,1,5"),
    DE(404, "2,7,0.,0.,0.5,9,10.,20.,0.25,1,5", 1),
};

struct FAMILY {
    const char* name;
    // Points at one of the namespace-scope fixtures, which live as long as the program, so copying
    // a parameter set does not copy its entities.
    const std::vector<DE>* des;
};

// gtest finds this overload through the argument's type and uses it to show the parameter; without
// it a failure would list the raw bytes of the struct.
void PrintTo(const FAMILY& f, std::ostream* os)
{
    *os << f.name;
}

class IgesAnnotRoundTrip : public testing::TestWithParam<FAMILY>
{
};

// Read, write, read: every entity keeps its class, form, validity and parameters; the first read
// already gives back the parameters of the fixture.
TEST_P(IgesAnnotRoundTrip, ReadWriteReadKeepsEveryParameter)
{
    const std::vector<DE>& des = *GetParam().des;
    KxigesMODEL first{KxGlobalIoContext()};
    const std::string log1 = igestest::Read(Text(des), first);
    // Entities are numbered from 1 in the table, so it has one slot more than the fixture has
    // entities. The check is an ASSERT because the loops below index the table by these sizes.
    ASSERT_EQ(first.TableSize(), static_cast<int>(des.size()) + 1) << log1;
    for (size_t i = 0; i < des.size(); ++i) {
        const KxigesAent* e = first.At(static_cast<int>(i) + 1);
        SCOPED_TRACE(des[i].type);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->readOk) << log1;
        // Helper entities whose class is not an annotation, whichever they are in a fixture, only
        // have to read correctly; their parameter text is not compared with the fixture.
        if (dynamic_cast<const KxigesAannot*>(e)) {
            // The comparison is by characters, not by value: a fixture number written "1.0" would
            // fail where the writer gives "1.".
            EXPECT_EQ(PD(*e), "," + des[i].params);
        }
    }
    const std::string written = WriteContext(first);
    KxigesMODEL second{KxGlobalIoContext()};
    const std::string log2 = igestest::Read(written, second);
    ASSERT_EQ(second.TableSize(), first.TableSize()) << log2;
    // The writer's own output has to read back without a single error, whereas the first read is
    // only checked entity by entity.
    EXPECT_EQ(second.entityErrors + second.lineErrors, 0) << log2;
    for (int i = 1; i < first.TableSize(); ++i) {
        const KxigesAent& a = *first.At(i);
        const KxigesAent& b = *second.At(i);
        SCOPED_TRACE(a.type);
        // typeid on a reference to a polymorphic object gives the class actually built, so an
        // entity that came back as some other class with the same type number is noticed.
        EXPECT_EQ(typeid(a), typeid(b));
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.form, b.form);
        EXPECT_EQ(a.readOk, b.readOk);
        // Both sides go through the writer, so this also covers the entities skipped by the
        // annotation check above.
        EXPECT_EQ(PD(a), PD(b));
    }
}

// The generator's result becomes part of the test name, so a family name must be unique and keep
// to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Families, IgesAnnotRoundTrip,
                         testing::Values(FAMILY{"notes", &kNotes}, FAMILY{"dimensions", &kDimensions},
                                         FAMILY{"drawings", &kDrawings}),
                         [](const testing::TestParamInfo<FAMILY>& p) { return std::string(p.param.name); });

// Table index k belongs to directory number 2k - 1: At(6) is DE 11, the 202 of the dimension
// fixture. Reordering a fixture shifts these indexes as well as its pointers.
TEST(IgesAnnot, EveryTypeHasItsOwnClass)
{
    KxigesMODEL ctx{KxGlobalIoContext()};
    igestest::Read(Text(kDimensions), ctx);
    EXPECT_NE(dynamic_cast<KxigesGENERALnote*>(ctx.At(1)), nullptr);
    EXPECT_NE(dynamic_cast<KxigesLEADER*>(ctx.At(2)), nullptr);
    EXPECT_NE(dynamic_cast<KxigesANGULARdimension*>(ctx.At(6)), nullptr);
    EXPECT_NE(dynamic_cast<KxigesDIAMETERdimension*>(ctx.At(7)), nullptr);
    EXPECT_NE(dynamic_cast<KxigesLINEARdimension*>(ctx.At(8)), nullptr);
    EXPECT_NE(dynamic_cast<KxigesORDINATEdimension*>(ctx.At(9)), nullptr);
    EXPECT_NE(dynamic_cast<KxigesPOINTdimension*>(ctx.At(11)), nullptr);
    EXPECT_NE(dynamic_cast<KxigesRADIUSdimension*>(ctx.At(13)), nullptr);
    // Each fixture gets its own model because its pointers count from DE 1 of its own file.
    KxigesMODEL notes{KxGlobalIoContext()};
    igestest::Read(Text(kNotes), notes);
    EXPECT_NE(dynamic_cast<KxigesFLAGnote*>(notes.At(3)), nullptr);
    EXPECT_NE(dynamic_cast<KxigesGENERALlabel*>(notes.At(4)), nullptr);
    EXPECT_NE(dynamic_cast<KxigesGENERALsymbol*>(notes.At(5)), nullptr);
    KxigesMODEL drawings{KxGlobalIoContext()};
    igestest::Read(Text(kDrawings), drawings);
    EXPECT_NE(dynamic_cast<KxigesSECTIONEDarea*>(drawings.At(3)), nullptr);
    EXPECT_NE(dynamic_cast<KxigesDRAWING*>(drawings.At(6)), nullptr);
    // The model also lists its drawings apart from the table: the two 404 entities, one of each
    // form.
    EXPECT_EQ(drawings.drawings.size(), 2u);
}

// ---- validity by what the pointers name

struct VALIDITY {
    const char* name;
    DE tested; // entity 4 (DE 7); entities 1-3: note (1), leader (3), copious data form 20 (5)
    // Independent of the message: a row may expect a valid entity and still a complaint, as the
    // linear dimension without leaders does, or an unusable entity without the invalid-pointer
    // message.
    bool valid;
    const char* message; // a message the read must give ("" for none)
};

void PrintTo(const VALIDITY& v, std::ostream* os)
{
    *os << v.name;
}

class IgesAnnotValidity : public testing::TestWithParam<VALIDITY>
{
};

TEST_P(IgesAnnotValidity, ReferencesDecide)
{
    const VALIDITY& c = GetParam();
    // The tested entity stands fourth so that its own number is 7 in each case. The copious data
    // of form 40 behind it is DE 9, which makes a pointer to 9 a forward reference.
    const std::vector<DE> des = {DE(212, "0"), DE(214, "0,1.,1.,0.,0.,0.", 1),
                                 DE(106, "1,2,0.,0.,0.,1.,1.", 20), c.tested,
                                 DE(106, "1,2,0.,0.,0.,1.,1.", 40)};
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = igestest::Read(Text(des), ctx);
    ASSERT_EQ(ctx.TableSize(), 6) << log;
    EXPECT_EQ(ctx.At(4)->readOk, c.valid) << log;
    // An empty message is a check too: the log must then be free of the invalid-pointer message,
    // even where the entity is expected to be unusable.
    if (*c.message) {
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
    } else {
        EXPECT_EQ(log.find("無効なポインター"), std::string::npos) << log;
    }
}

// The ordinate rows show that type alone does not decide: "1,5" and "1,9" both name copious data
// (106), but form 20 is refused and form 40 accepted. Pointer 99 lies beyond the five entities,
// whose last number is 9.
INSTANTIATE_TEST_SUITE_P(
    Cases, IgesAnnotValidity,
    testing::Values(
        VALIDITY{"OrdinateOnLeader", DE(218, "1,3"), true, ""},
        VALIDITY{"OrdinateOnWitnessLine", DE(218, "1,9"), true, ""},
        VALIDITY{"OrdinateOnCopiousForm20", DE(218, "1,5"), false, ""},
        VALIDITY{"OrdinateForm2", WithForm(DE(218, "1,3"), 2), false, ""},
        VALIDITY{"AngularWithoutNote", DE(202, "0,0,0,1.,2.,3.,3,3"), false, "無効なポインター"},
        VALIDITY{"AngularNoteOfWrongType", DE(202, "3,0,0,1.,2.,3.,3,3"), false, ""},
        VALIDITY{"AngularWithoutSecondLeader", DE(202, "1,0,0,1.,2.,3.,3,0"), false, "無効なポインター"},
        VALIDITY{"LinearWithoutLeadersStaysValid", DE(216, "1,0,0,0,0"), true, "無効なポインター"},
        VALIDITY{"DiameterSecondLeaderOptional", DE(206, "1,3,0,0.,0."), true, ""},
        VALIDITY{"PointDimensionWithoutLeader", DE(220, "1,0,0"), false, "無効なポインター"},
        VALIDITY{"RadiusPointerToNothing", DE(222, "1,99,0.,0."), false, "無効なポインター"},
        VALIDITY{"SymbolWithoutNote", DE(228, "0,0,0"), true, ""},
        VALIDITY{"SectionForm1WithoutExterior", WithForm(DE(230, "0,1,0.,0.,0.,1.,0.,0"), 1), true, ""},
        VALIDITY{"SectionForm0WithoutExterior", DE(230, "0,1,0.,0.,0.,1.,0.,0"), true, "無効なポインター"},
        VALIDITY{"EmptyNote", DE(212, "0"), true, ""},
        VALIDITY{"LeaderWithoutSegments", DE(214, "0,1.,1.,2.,3.,4."), true, ""}),
    [](const testing::TestParamInfo<VALIDITY>& p) { return std::string(p.param.name); });

TEST(IgesAnnot, RadiusFormOneWritesItsSecondLeaderAndFormZeroReadsNone)
{
    // Form 0 stops after the centre; form 1 keeps a missing second leader as 0.
    const std::vector<DE> des = {DE(212, "0"), DE(214, "0,1.,1.,0.,0.,0.", 1), DE(222, "1,3,1.,2."),
                                 DE(222, "1,3,1.,2.,0", 1)};
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = igestest::Read(Text(des), ctx);
    // A form 0 radius must not gain a trailing 0 when written, while form 1 keeps its fifth
    // parameter even though it names nothing.
    EXPECT_EQ(PD(*ctx.At(3)), ",1,3,1.,2.");
    EXPECT_EQ(PD(*ctx.At(4)), ",1,3,1.,2.,0");
    EXPECT_TRUE(ctx.At(4)->readOk) << log;
}

TEST(IgesAnnot, DrawingDropsAnEntryWithoutViewAndKeepsThePlacesOfTheNext)
{
    const std::vector<DE> des = {DE(410, "1,1.,0,0,0,0,0,0"),
                                 DE(404, "3,1,1.,2.,0.5,0,3.,4.,0.75,1,5.,6.,1.,0", 1)};
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = igestest::Read(Text(des), ctx);
    const auto* d = dynamic_cast<KxigesDRAWING*>(ctx.At(2));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->readOk) << log;
    // Both remaining entries name the same view, DE 1, and both are kept: a view placed twice is
    // not merged.
    EXPECT_EQ(d->views.size(), 2u);
    // Origins are stored as three coordinates per view with z = 0, although the file gives only x
    // and y.
    EXPECT_EQ(d->origins, (std::vector<double>{1, 2, 0, 5, 6, 0}));
    EXPECT_EQ(d->angles, (std::vector<double>{0.5, 1.0}));
    EXPECT_TRUE(d->annotations.empty());
}

TEST(IgesAnnot, SectionedAreaMakesItsBoundariesDependent)
{
    KxigesMODEL ctx{KxGlobalIoContext()};
    igestest::Read(Text(kDrawings), ctx);
    // Entities 1 and 2 are the circles that the 230 names as its exterior and its island. The
    // value 1 corresponds to the "01" in the third and fourth digits of a status such as
    // "00010000".
    EXPECT_EQ(ctx.At(1)->SubordinateSwitch(), 1);
    EXPECT_EQ(ctx.At(2)->SubordinateSwitch(), 1);
}

// ---- counts: a count the record cannot hold ends the entity before anything is sized by it

TEST(IgesAnnot, CountsLargerThanTheRecordAreRefused)
{
    // The counts range from absurd to plausible. The second note claims only 40 strings, but its
    // whole record has 13 parameters, so the limit has to come from the record and not from a
    // fixed maximum.
    const std::vector<DE> des = {DE(212, "2000000000,1,1.,1.,1,0.,0.,0,0,0.,0.,0.,1HA"),
                                 DE(212, "40,1,1.,1.,1,0.,0.,0,0,0.,0.,0.,1HA"),
                                 DE(214, "1000000,1.,1.,0.,0.,0.,1.,1."), DE(404, "1000,0,1.,2.,0"),
                                 DE(228, "0,900,0,0")};
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = igestest::Read(Text(des), ctx);
    // A refused entity keeps its slot in the table, so the numbers of the entities after it do not
    // shift.
    ASSERT_EQ(ctx.TableSize(), 6) << log;
    for (int i = 1; i <= 5; ++i)
        EXPECT_FALSE(ctx.At(i)->readOk) << i << "\n" << log;
    EXPECT_NE(log.find("count too large: NS (strings) = 2000000000"), std::string::npos) << log;
    const auto* note = dynamic_cast<KxigesGENERALnote*>(ctx.At(2));
    ASSERT_NE(note, nullptr);
    // The note with the count of 40 may hold the one string that is really there, but must not
    // have been sized to 40.
    EXPECT_LE(note->texts.size(), 1u);
}

// ---- text of general notes by font

struct TEXTcase {
    const char* name;
    int font;          // FC
    std::string bytes; // the Hollerith characters
    std::u16string text;
    // The font code expected in the model, which need not identify the IGES code: 17 and -3 both
    // become 0.
    int modelFont;
};

void PrintTo(const TEXTcase& t, std::ostream* os)
{
    *os << t.name;
}

class IgesAnnotText : public testing::TestWithParam<TEXTcase>
{
};

TEST_P(IgesAnnotText, DecodedByFont)
{
    const TEXTcase& c = GetParam();
    // The parameter after the string count is the character count, given here as 0 in every case.
    // The full text is still expected, so its length has to come from the number before the H,
    // which counts bytes.
    const std::string params = "1,0,1.,1.," + std::to_string(c.font) + ",1.5707963267949,0.,0,0,0.,0.,0.," +
                               std::to_string(c.bytes.size()) + "H" + c.bytes;
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = igestest::Read(Text({DE(212, params)}), ctx);
    const auto* note = dynamic_cast<KxigesGENERALnote*>(ctx.At(1));
    ASSERT_NE(note, nullptr);
    ASSERT_EQ(note->texts.size(), 1u) << log;
    // The raw bytes and the original font code stay beside the decoded block, so what decoding
    // drops, such as the fifth character of "30215" or the code -3, is still there.
    EXPECT_EQ(note->texts[0].hollerith, c.bytes);
    EXPECT_EQ(note->texts[0].block.text.Str(), c.text);
    EXPECT_EQ(note->texts[0].block.fontCode, c.modelFont);
    EXPECT_EQ(note->texts[0].igesFont, c.font);
}

// Font 3001 takes bytes in pairs: " A" is A, a first byte other than a space adds 0x80 to the
// second (C is 0x43, so "BC" gives 0xC3), and a space as second byte after such a first gives
// 0xFF. Font 2001 takes four hexadecimal digits of a JIS code: 3021 is row 16, cell 1, U+4E9C.
INSTANTIATE_TEST_SUITE_P(
    Fonts, IgesAnnotText,
    testing::Values(TEXTcase{"PairsFont3001", 3001, " ABC", u"A\u00C3", 8},
                    TEXTcase{"PairWithSecondSpace", 3001, "A ", u"\u00FF", 8},
                    TEXTcase{"JisFont2001", 2001, "3021", u"\u4E9C", 5},
                    TEXTcase{"JisFifthCharacterIgnored", 2001, "30215", u"\u4E9C", 5},
                    TEXTcase{"JisNonDigitIsIdeographicSpace", 2001, "30-1", u"\u3000", 5},
                    TEXTcase{"BytesFont1001", 1001, "a~", u"a~", 1},
                    // Bytes 0x80-0xFF are characters 0x80-0xFF, never 0xFF80-0xFFFF.
                    TEXTcase{"HighBytesAreUnsigned", 1002, "\xE9\x80\xFF", u"\u00E9\u0080\u00FF", 2},
                    TEXTcase{"OtherFontCodeIsStrokeFont", 17, "Q", u"Q", 0},
                    TEXTcase{"NegativeFontCode", -3, "Q", u"Q", 0}),
    [](const testing::TestParamInfo<TEXTcase>& p) { return std::string(p.param.name); });

TEST(IgesAnnotText, FontMapsBothWays)
{
    struct ROW {
        int font, fc;
    };
    // Several model fonts share one IGES code: 4 and 8 both give 3001, and 0, 6, 7 and the unknown
    // 42 give 1. Since 3001 is read as 8, a text in font 4 does not return as font 4.
    for (const ROW r : {ROW{0, 1}, ROW{1, 1001}, ROW{2, 1002}, ROW{3, 1003}, ROW{4, 3001}, ROW{5, 2001},
                        ROW{6, 1}, ROW{7, 1}, ROW{8, 3001}, ROW{42, 1}})
        EXPECT_EQ(KxIgesFontFromDb(r.font), r.fc) << r.font;
}

TEST(IgesAnnotText, FromModelTextEncodesByFontAndCountsCharacters)
{
    struct ROW {
        int font;
        std::u16string text;
        std::string bytes;
    };
    // Encoding can lose characters: in font 1 the tilde becomes a space, and in font 6 the x
    // leaves no bytes at all. In font 8 each character takes two bytes, with a point as first byte
    // for the upper half, so 0xC3 becomes ".C" and 0xFF becomes ". ".
    for (const ROW& r : {ROW{1, u"a~", "a "}, ROW{8, u"A \u00C3\u00FF", " A  .C. "},
                         ROW{5, u"\u4E9C", "3021"}, ROW{6, u"x", ""}}) {
        KxtextBLOCK block;
        block.fontCode = r.font;
        block.text = Kxwstr(std::u16string_view(r.text));
        // The axes are a quarter turn about z, so that a transform applied the wrong way round
        // shows up: it would give (-2, 1, 3) instead of (2, -1, 3).
        block.frame = KxframeREC{{1, 2, 3}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
        KxigesTEXTrec rec;
        KxIgesTextFromDb(rec, block);
        EXPECT_EQ(rec.hollerith, r.bytes) << r.font;
        EXPECT_EQ(rec.igesFont, KxIgesFontFromDb(r.font));
        // The start point is the origin in the block's axes: 1 = 2 x, 2 = -1 y, 3 = 3 z.
        EXPECT_DOUBLE_EQ(rec.block.frame.origin[0], 2.0);
        EXPECT_DOUBLE_EQ(rec.block.frame.origin[1], -1.0);
        EXPECT_DOUBLE_EQ(rec.block.frame.origin[2], 3.0);
        KxigesGENERALnote note(212);
        note.texts.push_back(rec);
        const std::string pd = PD(note);
        // The second number counts characters, not bytes: the single JIS character gives ",1,1,"
        // though it takes four bytes, and the font 6 text counts 1 with no bytes. Five characters
        // of output suffice only while a text has fewer than ten characters.
        EXPECT_EQ(pd.substr(0, 5), ",1," + std::to_string(r.text.size()) + ",") << pd;
    }
}

// ---- the import converts the annotations

TEST(IgesAnnot, ImportConvertsEveryDimensionStandingOnItsOwn)
{
    // A copy, because the statuses are changed below and the shared fixture is constant.
    std::vector<DE> des = kDimensions;
    for (DE& d : des)
        if (d.type == 212 || d.type == 214 || d.type == 106)
            d.status = "00010000";
    // Marking the notes, leaders and copious data as dependent beforehand is what keeps them from
    // standing as entities of their own beside the dimensions that use them.
    igestest::Converted conv(Text(des));
    EXPECT_EQ(conv.log.find("not converted"), std::string::npos) << conv.log;
    // One model dimension for each dimension standing on its own; the notes, leaders and witness
    // lines they use become parts of them, not entities of their own.
    EXPECT_EQ(conv.Count(6), 8) << conv.log;
    // The eight dimensions are the 202, 206, 216 and 220 and two each of 218 and 222. The three
    // other counts are added up, which is enough because each of them has to be 0.
    EXPECT_EQ(conv.Count(4) + conv.Count(7) + conv.Count(8), 0) << conv.log;
}

} // namespace
