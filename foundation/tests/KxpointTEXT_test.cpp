#include "foundation/KxpointTEXT.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

struct PointCase {
    const char* text;
    char decimalSep;
    bool ok;
    double x, y, z;
};

constexpr double kNoZ = KxPointNoZ;

} // namespace

TEST(KxpointTEXT, ParsesThePointsPeopleCopy)
{
    const PointCase cases[] = {
        {"1 2 3", '.', true, 1, 2, 3},
        {"(1.5, -2, 3e2)", '.', true, 1.5, -2, 300},
        {"<4 5>", '.', true, 4, 5, kNoZ},
        {"{ +1 , 2 , 3 }", '.', true, 1, 2, 3},
        // An index in brackets is not a coordinate.
        {"[0] 7 8 9", '.', true, 7, 8, 9},
        {"[12]4 5", '.', true, 4, 5, kNoZ},
        // The first adjacent pair wins; a word after it leaves z absent.
        {"x 1 2 y 3", '.', true, 1, 2, kNoZ},
        // No adjacent pair: the first numbers in order.
        {"x=1 y=2 z=3", '.', false, 0, 0, 0},
        {"x 1 y 2 z 3", '.', true, 1, 2, 3},
        {"a 1 b 2", '.', true, 1, 2, kNoZ},
        // A decimal comma: the list separator is a blank.
        {"1,5 2,25 3", ',', true, 1.5, 2.25, 3},
        {"1,5;2", ',', false, 0, 0, 0},
        // Made of number characters but no number.
        {"- 1 e", '.', false, 0, 0, 0},
        {"1", '.', false, 0, 0, 0},
        {"", '.', false, 0, 0, 0},
        {"(,)", '.', false, 0, 0, 0},
        {"1..2 3 4", '.', true, 3, 4, kNoZ},
    };
    for (const PointCase& c : cases) {
        SCOPED_TRACE(c.text);
        double p[3] = {0, 0, 0};
        ASSERT_EQ(KxParsePointText(c.text, p, c.decimalSep), c.ok);
        if (!c.ok)
            continue;
        EXPECT_DOUBLE_EQ(p[0], c.x);
        EXPECT_DOUBLE_EQ(p[1], c.y);
        EXPECT_DOUBLE_EQ(p[2], c.z);
    }
}

TEST(KxpointTEXT, RefusesTextsOverTheLimit)
{
    double p[3];
    std::string text = "1 2 3";
    text.resize(1024, ' ');
    EXPECT_TRUE(KxParsePointText(text, p, '.'));
    text += ' ';
    EXPECT_FALSE(KxParsePointText(text, p, '.'));
}
