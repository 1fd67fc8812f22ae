// The record syntax of transmit files: tokens of the text form, the binary form's byte orders and
// pointer words, schema keys and the headers of both forms.
#include <gtest/gtest.h>

#include "translators/xt/tests/KxxtFIXTURE.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringTABLE.h"

#include <functional>
#include <memory>

namespace
{

// Runs short inputs through the text reader and the binary reader and checks the values read, the
// exceptions thrown and the messages left behind. RunTokens gives a row a fresh stream and reader,
// so no position carries over between rows, while the reads inside a row share one position and
// their order is part of the check. The pointer word rows build a whole header in memory first,
// because the reader learns its byte order from ReadHeader. Rows about error reports compare the
// captured messages as exact text.
struct TokenCASE {
    const char* name;
    std::string text;
    std::function<void(KxxtLN&)> check;
};

void RunTokens(const std::vector<TokenCASE>& cases)
{
    for (const TokenCASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.text, std::ios::binary);
        KxxtLN ln(KxGlobalIoContext(), in, static_cast<int64_t>(c.text.size()));
        // The holder is declared before the redirect, so the redirect is destroyed first, while
        // the stream it points to still exists.
        KxmsgHELD held;
        KxmsgREDIRECT to(&held.Stream());
        c.check(ln);
    }
}

// Sets just the two members the value rows need. The letter selects how ReadValue takes the bytes,
// and a letter it does not know makes it throw.
KxpsFIELDdesc Field(char type)
{
    KxpsFIELDdesc f;
    f.type = type;
    f.transmitted = 1;
    return f;
}

TEST(KxxtLN, TextTokens)
{
    const auto readInt = [](int32_t want) {
        // The inner lambda holds its own copy of the wanted value, because it runs long after the
        // factory call that made it has returned.
        return [want](KxxtLN& ln) {
            int32_t v = 0;
            ln.ReadInt(v);
            EXPECT_EQ(v, want);
        };
    };
    const auto readReal = [](double want) {
        return [want](KxxtLN& ln) {
            double v = 0;
            ln.ReadReal(v);
            // This comparison tolerates four units in the last place, so a mantissa scaled by a
            // power of ten, as in -2220446049250315e-31, may differ in its last bits.
            EXPECT_DOUBLE_EQ(v, want);
        };
    };
    const auto fails = [](std::function<void(KxxtLN&)> op) {
        // Any other exception type, or a normal return, fails the row. The message is not looked
        // at here; the test of the error reports does that.
        return [op](KxxtLN& ln) { EXPECT_THROW(op(ln), KxxtIOthrow); };
    };
    RunTokens({
        {"a token split by a line end is one token", "12\n34 ", readInt(1234)},
        {"a token split by a CR LF", "12\r\n34 ", readInt(1234)},
        {"a question mark is the unset integer", "? ", readInt(kXtUnsetInt)},
        {"the unset real", "? ", readReal(kXtUnsetReal)},
        {"an exponent without sign", "1.5E03 ", readReal(1500.0)},
        {"an exponent with a plus sign (as the writer puts it)", "1.5E+003 ", readReal(1500.0)},
        {"a plus sign that is no exponent's fails", "1.5+03 ", fails([](KxxtLN& ln) {
             double v;
             ln.ReadReal(v);
         })},
        {"a doubled point reads as one", "1..5 ", readReal(1.5)},
        {"a point first", ".25 ", readReal(0.25)},
        {"a long mantissa", "-2220446049250315e-31 ", readReal(-2.220446049250315e-16)},
        {"an integer glued to a letter fails", "12a ", fails([](KxxtLN& ln) {
             int32_t v;
             ln.ReadInt(v);
         })},
        {"a count token below zero fails at the minus sign", "-1 ",
         [](KxxtLN& ln) {
             int32_t v = 0;
             EXPECT_THROW(ln.ReadNodeIndex(v), KxxtIOthrow);
             // The minus sign alone is enough to refuse the token, and it is left unconsumed. An
             // error report can therefore point at the sign itself.
             EXPECT_EQ(ln.Consumed(), 0);
         }},
        {"an integer beyond 32 bits fails", "99999999999 ", fails([](KxxtLN& ln) {
             int32_t v;
             ln.ReadInt(v);
         })},
        {"a short beyond 16 bits fails", "40000 ", fails([](KxxtLN& ln) {
             // 40000 fits the 32-bit variable, so the refusal has to come from the range check of
             // ReadShort, whose signed 16-bit limit is 32767.
             int32_t v;
             ln.ReadShort(v);
         })},
        {"the end inside a value fails", "", fails([](KxxtLN& ln) {
             int32_t v;
             ln.ReadInt(v);
         })},
        {"a logical in lower case", "t f ",
         [](KxxtLN& ln) {
             bool a = false, b = true;
             ln.ReadLogical(a);
             ln.ReadLogical(b);
             EXPECT_TRUE(a);
             EXPECT_FALSE(b);
         }},
        {"an unknown logical letter fails", "X ", fails([](KxxtLN& ln) {
             bool v;
             ln.ReadLogical(v);
         })},
        {"a character after a number skips one blank", "7  x",
         [](KxxtLN& ln) {
             int32_t v = 0;
             char c = 0, d = 0;
             // Of the two blanks after the 7, one is the separator and is dropped, and the other
             // is data. Skipping both would put 'x' into c.
             ln.ReadInt(v);
             ln.ReadChar(c);
             ln.ReadChar(d);
             EXPECT_EQ(c, ' ');
             EXPECT_EQ(d, 'x');
         }},
        {"a counted string", "5 hello1 ",
         [](KxxtLN& ln) {
             std::string s;
             int32_t v = 0;
             // The count 5 and one blank come first, then exactly five bytes. Nothing separates
             // the string from what follows, so the 1 right after "hello" starts the next integer.
             ln.ReadString(s);
             ln.ReadInt(v);
             EXPECT_EQ(s, "hello");
             EXPECT_EQ(v, 1);
         }},
        {"a vector given as one question mark", "? 7 ",
         [](KxxtLN& ln) {
             KxxtVALUE v;
             int32_t next = 0;
             ln.ReadValue(Field('v'), 29, v);
             // Reading 7 next proves that the single question mark stood for the whole vector. A
             // reader wanting one token for each component would have taken the 7 as the second.
             ln.ReadInt(next);
             EXPECT_EQ(v.r[0], kXtUnsetReal);
             EXPECT_EQ(v.r[2], kXtUnsetReal);
             EXPECT_EQ(next, 7);
         }},
        {"an interval", "1 2 ",
         [](KxxtLN& ln) {
             KxxtVALUE v;
             ln.ReadValue(Field('i'), 125, v);
             EXPECT_EQ(v.r[1], 2.0);
         }},
        {"escapes of character values", "0 a\\9b\\n\\\\",
         [](KxxtLN& ln) {
             int32_t zero = 0;
             // The number moves the reader past the start of the input, and its separating blank
             // is dropped, so the first character value is 'a' and not a blank.
             ln.ReadInt(zero);
             KxxtVALUE v;
             std::string got;
             int nines = 0;
             for (int k = 0; k < 5; ++k) {
                 ln.ReadValue(Field('c'), 84, v);
                 // The same value object serves all five reads, so the flag must be cleared again
                 // after the \9. Were it left set, the sum would be 4 and not 1.
                 nines += v.nine;
                 got.push_back(v.c);
             }
             EXPECT_EQ(got, "a9b\n\\");
             EXPECT_EQ(nines, 1);
         }},
        {"a backslash after a lead byte is no escape", "0 \xC4\\n",
         [](KxxtLN& ln) {
             int32_t zero = 0;
             ln.ReadInt(zero);
             KxxtVALUE v;
             ln.ReadValue(Field('c'), 84, v);
             // The second read overwrites the first, so only the byte after 0xC4 is checked. It
             // must come back as a plain backslash; treating it as an escape would join it with
             // the 'n' into a line end.
             ln.ReadValue(Field('c'), 84, v);
             EXPECT_EQ(v.c, '\\');
         }},
        {"the clean end", "  0 \n\t ", [](KxxtLN& ln) { EXPECT_TRUE(ln.AtCleanEnd()); }},
        {"values after the end", " 0 5", [](KxxtLN& ln) { EXPECT_FALSE(ln.AtCleanEnd()); }},
    });
}

TEST(KxxtLN, SchemaKeys)
{
    struct CASE {
        const char* key;
        bool ok;
        int modeller, schema, base;
    };
    for (const CASE& c : std::vector<CASE>{{"SCH_7_3", true, 7, 3, 0},
                                           {"SCH_7_3_2", true, 7, 3, 2},
                                           {"SCH_1000230_10004", true, 1000230, 10004, 0},
                                           {"SCH_7", false, 0, 0, 0},
                                           {"XYZ_7_3", false, 0, 0, 0}}) {
        SCOPED_TRACE(c.key);
        KxxtSCHEMAkey k;
        // A mismatch ends the test here, so k is not compared after an unexpected result. For a
        // refused key the numbers of the row are not looked at.
        ASSERT_EQ(KxParseSchemaKey(c.key, k), c.ok);
        if (c.ok) {
            EXPECT_EQ(k.modeller, c.modeller);
            EXPECT_EQ(k.schema, c.schema);
            EXPECT_EQ(k.base, c.base);
        }
    }
}

TEST(KxxtLN, BinaryPointerWordsAndOrders)
{
    struct CASE {
        const char* name;
        std::string bytes;
        int order;
        int32_t index;
    };
    const std::string head = "**END_OF_HEADER" + std::string(53, '*');
    for (const CASE& c : std::vector<CASE>{
             {"zero is no node", std::string("\x00\x00", 2), 0, -1},
             {"a small index, big-endian", std::string("\x00\x05", 2), 0, 4},
             {"a small index, little-endian", std::string("\x05\x00", 2), 2, 4},
             {"a pair of words", std::string("\xFF\xFB\x00\x02", 4), 1, 65538},
         }) {
        SCOPED_TRACE(c.name);
        // The byte order comes from the header; set it through a header of that order.
        std::string mark = c.order == 0 ? "+PS" : c.order == 1 ? "PS" : "B";
        // The mark fills a fixed field of 30 bytes padded with zeros. With the 68 bytes of the
        // head, the first counted value starts at byte 98.
        mark.resize(30, '\0');
        std::string file = head + mark;
        // Writes the least significant byte first for order 2 and the most significant first
        // otherwise, so 17 becomes 11 00 00 00 or 00 00 00 11 in hex. The header's numbers must
        // agree with the mark before them.
        auto put32 = [&](uint32_t v) {
            for (int k = 0; k < 4; ++k)
                file.push_back(static_cast<char>(c.order == 2 ? (v >> (8 * k)) : (v >> (8 * (3 - k)))));
        };
        // This is the length of the schema key that follows, 17 characters, and has to change
        // along with the key.
        put32(17);
        file += "SCH_1000230_10004";
        put32(0);
        file += c.bytes;
        std::istringstream whole(file, std::ios::binary);
        KxxtBINln reader(KxGlobalIoContext(), whole, static_cast<int64_t>(file.size()));
        auto set = KxXtTestSchema();
        ASSERT_TRUE(set);
        KxpsSCHEMA* version = nullptr;
        int32_t user = -1;
        bool quiet = false;
        // The header must be read before the index: it sets the byte order and leaves the reader
        // at the row's bytes.
        ASSERT_TRUE(reader.ReadHeader(*set, version, user, quiet));
        EXPECT_EQ(reader.ByteOrder(), c.order);
        EXPECT_EQ(user, 0);
        int32_t index = 0;
        // Stored indices are one higher than those returned, so 5 gives 4 and 0 gives -1. A
        // negative first word announces a second: FF FB is -5 and 00 02 is 2, which makes 5 + 2 *
        // 32767 - 1 = 65538.
        reader.ReadNodeIndex(index);
        EXPECT_EQ(index, c.index);
    }
}

TEST(KxxtLN, BinaryHeadersThatAreRefused)
{
    struct CASE {
        const char* name;
        std::string file;
        const char* message;
    };
    const std::string head = "**END_OF_HEADER" + std::string(53, '*');
    std::string compressed = "Z";
    compressed.resize(30, '\0');
    for (const CASE& c : std::vector<CASE>{
             {"no end-of-header marker", "just some bytes", "File has no solid geometry information."},
             {"no byte-order mark", head + compressed + std::string(64, 'x'), "Compressed file not handled."},
         }) {
        SCOPED_TRACE(c.name);
        KxxtMODEL model;
        const KxxtREADrun run = KxXtReadText(model, c.file, true);
        EXPECT_FALSE(run.ok);
        EXPECT_NE(run.messages.find(c.message), std::string::npos) << run.messages;
        // The specific reason must stand alone, without the general format error added to it.
        EXPECT_EQ(run.messages.find("ファイル・フォーマット・エラー"), std::string::npos) << run.messages;
    }
}

// The report of a failing value: the text reader names the chunk of input (its number, and for a
// malformed token the position in it) and shows the chunk with its line ends dropped; the binary
// reader names the byte counter. Only the first error is reported.
TEST(KxxtLN, ErrorReportsNameTheFailingPlace)
{
    using Op = std::function<void(KxxtLN&)>;
    struct CASE {
        const char* name;
        std::string text;
        bool binary;
        Op op;
        std::string report; // after the error tag and "too many errors"
    };
    const auto ints = [](int n) {
        // Only the last of the n reads is meant to fail. An earlier failure would also throw, but
        // the position in the report would then differ.
        return [n](KxxtLN& ln) {
            int32_t v = 0;
            for (int k = 0; k < n; ++k)
                ln.ReadInt(v);
        };
    };
    const std::string tag = KxU16ToUtf8(KxLoadString(62501));
    const std::string indent(9, ' ');
    // Chunks count from 1 and positions from 0, within the chunk as shown, without its line ends.
    // In "7 \r\n1.5+03 " the real is therefore at position 2 and not 4.
    const auto token = [&](int chunk, int at, const std::string& text) {
        return "Syntax error\n" + indent + " paring @ 直線 " + std::to_string(chunk) + ", 位置 " +
               std::to_string(at) + " :\n" + indent + text + "\n";
    };
    // With the two blanks its row adds, this fills 512 characters, exactly one chunk, so the 'x'
    // is at position 0 of the second.
    const std::string filler(510, ' ');
    std::string zeros;
    // The 255 zeros take 510 characters and "12" ends the first chunk. The token goes on in the
    // second, which is reported as "123x " at position 0 with its beginning kept.
    for (int k = 0; k < 255; ++k)
        zeros += "0 ";
    for (const CASE& c : std::vector<CASE>{
             {"a letter glued to an integer", "7 12a 5 ", false, ints(2), token(1, 2, "7 12a 5 ")},
             {"line ends are dropped from the chunk", "7 \r\n1.5+03 ", false,
              [](KxxtLN& ln) {
                  int32_t i = 0;
                  double r = 0;
                  ln.ReadInt(i);
                  ln.ReadReal(r);
              },
              token(1, 2, "7 1.5+03 ")},
             {"a count token below zero, at its minus sign", "5 -1 ", false,
              [](KxxtLN& ln) {
                  int32_t v = 0;
                  ln.ReadInt(v);
                  ln.ReadNodeIndex(v);
              },
              token(1, 2, "5 -1 ")},
             {"a short out of range, at the token", "3 70000 ", false,
              [](KxxtLN& ln) {
                  int32_t v = 0;
                  ln.ReadShort(v);
                  ln.ReadShort(v);
              },
              token(1, 2, "3 70000 ")},
             {"a token in the second chunk", filler + "  x ", false, ints(1), token(2, 0, "x ")},
             {"a token across two chunks keeps its beginning", zeros + "12" + "3x ", false, ints(256),
              token(2, 0, "123x ")},
             {"an unknown field type", " 4 5 ", false,
              [](KxxtLN& ln) {
                  int32_t i = 0;
                  ln.ReadInt(i);
                  KxxtVALUE v;
                  // The type is refused before any input is taken for it: position 2 is the blank
                  // right after the 4.
                  ln.ReadValue(Field('z'), 50, v);
              },
              token(1, 2, " 4 5 ")},
             // The end of the input is no malformed value: the read frame names where the file ends.
             {"the end of the input is left to the read frame", "12 ", false, ints(2), ""},
             {"only the first error is reported", "x y ", false,
              [](KxxtLN& ln) {
                  int32_t v = 0;
                  // This exception is caught inside the row so that a second read can fail too. A
                  // report from that second failure would break the exact comparison of the
                  // messages.
                  EXPECT_THROW(ln.ReadInt(v), KxxtIOthrow);
                  ln.ReadNodeType(v);
              },
              token(1, 0, "x y ")},
             {"binary: the byte counter", std::string("\x00\x05\x00", 3), true,
              [](KxxtLN& ln) {
                  int32_t v = 0;
                  ln.ReadShort(v);
                  // Three bytes hold one short and half of another, so this read meets the end of
                  // the input and throws.
                  ln.ReadShort(v);
              },
              ""},
         }) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.text, std::ios::binary);
        KxmsgHELD held;
        KxmsgREDIRECT to(&held.Stream());
        std::unique_ptr<KxxtLN> ln;
        if (c.binary)
            ln = std::make_unique<KxxtBINln>(KxGlobalIoContext(), in, static_cast<int64_t>(c.text.size()));
        else
            ln = std::make_unique<KxxtLN>(KxGlobalIoContext(), in, static_cast<int64_t>(c.text.size()));
        EXPECT_THROW(c.op(*ln), KxxtIOthrow);
        // The whole text is compared, so an extra line fails the row as well. An empty report
        // means no message at all, not a tag without details.
        EXPECT_EQ(held.Text(),
                  c.report.empty() ? std::string() : tag + "エラーが多すぎます\n" + tag + c.report);
    }
}

} // namespace
