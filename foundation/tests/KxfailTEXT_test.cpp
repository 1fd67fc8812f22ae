// The failure texts a user is shown: the program's own sentences as they are, the standard
// library's wording replaced.
#include "foundation/KxfailTEXT.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

// Runs every text through both functions, which must agree: what the predicate takes for library
// wording is replaced by one fixed sentence, and the rest comes back unchanged. An empty text
// counts as library wording, so the user is never shown a blank message.
TEST(KxfailText, TheLibrarysWordingNeverReachesTheUser)
{
    const struct {
        const char* what;
        bool library;
    } cases[] = {
        {"unordered_map::at", true},
        {"vector::_M_range_check: __n (which is 5) >= this->size() (which is 3)", true},
        {"stoi", true},
        {"std::bad_alloc", true},
        {"bad_function_call", true},
        {"bad optional access", true},
        {"", true},
        {"edge without vertices", false},
        {"face meshing gave no facets", false},
        {"a polygon names a point the mesh does not have", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KxLibraryFailureTextP(c.what), c.library);
        EXPECT_EQ(KxFailureText(c.what), c.library ? std::string("an internal step failed") : c.what);
    }
}

// Provokes real exceptions instead of quoting them, because the wording of what() differs between
// standard libraries.
TEST(KxfailText, ExceptionsTheLibraryThrowsGetOurText)
{
    std::vector<std::string> texts;
    try {
        std::unordered_map<int, int>().at(1);
    } catch (const std::exception& e) {
        texts.push_back(KxFailureText(e));
    }
    try {
        std::vector<int>().at(3);
    } catch (const std::exception& e) {
        texts.push_back(KxFailureText(e));
    }
    try {
        (void)std::stoi("x");
    } catch (const std::exception& e) {
        texts.push_back(KxFailureText(e));
    }
    try {
        (void)std::optional<int>().value();
    } catch (const std::exception& e) {
        texts.push_back(KxFailureText(e));
    }
    // Without this count, a call that failed to throw would leave a text out and the loop below
    // would still pass.
    ASSERT_EQ(texts.size(), 4u);
    for (const std::string& t : texts)
        EXPECT_EQ(t, "an internal step failed");
    // A standard exception type alone does not cause replacement; the text decides.
    EXPECT_EQ(KxFailureText(std::runtime_error("the curve has no span")), "the curve has no span");
}

TEST(KxfailText, ATranslatorsOwnFailureSaysWhatAndWhereWhenItKnows)
{
    // A minimal translator failure that returns a preset reason and line through the two virtual
    // methods.
    struct Said : KxfileTHROW {
        Said(std::u16string w, int32_t n) : why(std::move(w)), line(n) {}
        int32_t Line() const noexcept override { return line; }
        std::u16string Reason() const override { return why; }
        std::u16string why;
        int32_t line;
    };
    const struct {
        std::u16string why;
        int32_t line;
        std::u16string text;
    } cases[] = {
        {u"a word too long", 12, u"a word too long (line 12)"},
        {u"a word too long", 0, u"a word too long"},
        {u"", 3, u"the translator could not go on (line 3)"},
        {u"", 0, u"the translator could not go on"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(KxFailureText(Said(c.why, c.line)) == c.text);
}
