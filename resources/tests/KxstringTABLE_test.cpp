#include "resources/KxstringTABLE.h"

#include <gtest/gtest.h>

TEST(KxstringTABLE, LooksUpJapaneseTextsByIdentifier)
{
    EXPECT_EQ(KxLoadStringUtf8(62500), "[情報]:");
    EXPECT_EQ(KxLoadString(62501), u"[エラー]:");
    EXPECT_TRUE(KxHasString(62499));
}

TEST(KxstringTABLE, MissingEntryIsEmpty)
{
    EXPECT_FALSE(KxHasString(-1));
    EXPECT_TRUE(KxLoadString(-1).empty());
}
