#include "foundation/KxnextTOKEN.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

TEST(KxNextToken, OneToken)
{
    struct Case {
        const char16_t* text;
        const char16_t* token;
        size_t after;
    };
    const Case cases[] = {
        {u"  abc def", u"abc", 5},
        {u"\"a b\" c", u"a b", 5},
        {u" \"open", u"", 6}, // no closing quote: empty, at the end
        {u"", u"", 0},
        {u"   ", u"", 3},
        {u"\"\" x", u"", 2},
        {u"\"a \"\"b\"\"\" c", u"a \"b\"", 9}, // a doubled quote inside the quotes is one quote
        {u"\"\"\"\"", u"\"", 4},
        {u"\"a\"\"", u"", 4},    // the doubled quote leaves the token open
        {u"a\"b c", u"a\"b", 3}, // a quote inside a plain token is text
        {u"\t\r\n\v\fx", u"x", 6},
        {u"\u90E8\u54C1\u3000A", u"\u90E8\u54C1\u3000A", 4}, // only ASCII white space ends a token
    };
    for (const Case& c : cases) {
        size_t pos = 0;
        EXPECT_EQ(KxNextToken(c.text, pos), c.token);
        EXPECT_EQ(pos, c.after);
        // The narrow reader takes the same tokens from the same (ASCII) text.
        const std::u16string_view wide(c.text);
        if (wide.find_first_not_of(std::u16string_view(u"\t\n\v\f\r !\"#abcdefghijklmnopqrstuvwxyz")) !=
            std::u16string_view::npos)
            continue;
        const std::string narrow(wide.begin(), wide.end());
        const std::u16string_view token(c.token);
        pos = 0;
        EXPECT_EQ(KxNextToken(std::string_view(narrow), pos), std::string(token.begin(), token.end()));
        EXPECT_EQ(pos, c.after);
    }
}

TEST(KxNextToken, TokensInTurn)
{
    const std::u16string text = u"  one \"two words\" three\t\"unclosed";
    const std::vector<std::u16string> want = {u"one", u"two words", u"three", u"", u""};
    size_t pos = 0;
    for (const std::u16string& w : want)
        EXPECT_EQ(KxNextToken(text, pos), w);
    EXPECT_EQ(pos, text.size());
    pos = text.size() + 5; // a position behind the text reads nothing
    EXPECT_EQ(KxNextToken(text, pos), u"");
    EXPECT_EQ(pos, text.size());
}
