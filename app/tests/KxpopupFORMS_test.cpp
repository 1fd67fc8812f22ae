#include "app/KxpopupFORMS.h"

#include <gtest/gtest.h>

#include <set>

namespace
{

TEST(OneLinePopup, TheTextIsCutToWhatTheFieldTakes)
{
    const std::u16string longText(600, u'x');
    const struct {
        std::u16string entered;
        std::size_t kept;
    } cases[] = {{u"", 0}, {u"Front", 5}, {longText.substr(0, 510), 510}, {longText, 510}};
    for (const auto& c : cases) {
        KxoneLINEform form(u"名前を入力", c.entered);
        EXPECT_EQ(form.text.size(), c.kept);
        EXPECT_EQ(form.caption, u"名前を入力");
        form.SetText(c.entered);
        EXPECT_EQ(form.text, c.entered.substr(0, c.kept));
    }
}

// The naming of a view: every answer of the user in turn against the names the model has.
TEST(OneLinePopup, ATakenNameIsRefusedAndAskedForAgainUntilFreeOrCancelled)
{
    const std::set<std::u16string> taken = {u"Top", u"Front"};
    const struct {
        std::vector<std::optional<std::u16string>> answers;
        bool named;
        int asked;
        int refused;
        std::u16string name;
    } cases[] = {
        {{u"Side"}, true, 1, 0, u"Side"},           {{u"Top", u"Front", u"Side"}, true, 3, 2, u"Side"},
        {{u"Top", std::nullopt}, false, 2, 1, u""}, {{std::nullopt}, false, 1, 0, u""},
        {{u"Top", u""}, false, 2, 1, u""}, // an empty line ends as Cancel does
    };
    for (const auto& c : cases) {
        int asked = 0, refused = 0;
        std::u16string name;
        const bool named = KxAskFreeName(
            [&]() -> std::optional<std::u16string> {
                return asked < static_cast<int>(c.answers.size()) ? c.answers[asked++] : std::nullopt;
            },
            [&](const std::u16string& n) {
                if (taken.count(n))
                    return false;
                name = n;
                return true;
            },
            [&] { ++refused; });
        EXPECT_EQ(named, c.named);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(name, c.name);
    }
}

TEST(FaceOrBodyPopup, EachButtonAnswersAndAnythingElseCancels)
{
    const struct {
        int button;
        int answer;
    } cases[] = {{1189, 0}, {1190, 1}, {1191, -1}, {0, -1}, {5100, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(KxFaceOrBodyAnswer(c.button), c.answer) << c.button;
}

TEST(FlipDirection, EachFlipNegatesTheDirectionAndAnEvenNumberLeavesNothingToNegate)
{
    const double p[3] = {1, 2, 3}, d[3] = {0, 0.6, -0.8};
    KxflipDIRform form(p, d);
    for (int flips = 1; flips <= 3; ++flips) {
        form.Flip();
        const double sign = flips % 2 ? -1.0 : 1.0;
        EXPECT_EQ(form.flipped, flips % 2 == 1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(form.direction[i], sign * d[i]);
            EXPECT_EQ(form.point[i], p[i]);
        }
    }
}

TEST(SelectionPanel, SelectingMarksTheNameAndDeselectingTakesTheMarkAway)
{
    KxselectLIST list;
    list.Add(u"Layer1", u">Layer1", false);
    list.Add(u"Layer2", u">Layer2", true); // shown now: selected and marked from the start
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.Text(0), u"Layer1");
    EXPECT_EQ(list.Text(1), u">Layer2");
    EXPECT_TRUE(list.SelectedP(1));

    // Each step: item, selected, text changed, text after.
    const struct {
        std::size_t item;
        bool selected;
        bool changed;
        std::u16string text;
    } steps[] = {
        {0, true, true, u">Layer1"},  {0, true, false, u">Layer1"}, {0, false, true, u"Layer1"},
        {0, false, false, u"Layer1"}, {1, false, true, u"Layer2"},  {7, true, false, u""},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(list.SetSelected(s.item, s.selected), s.changed) << s.item;
        if (s.item < list.Count())
            EXPECT_EQ(list.Text(s.item), s.text);
    }
}

TEST(SelectionPanel, TheChosenEntriesAreTheSelectedOnesInListOrder)
{
    KxselectLIST list;
    const std::vector<int> entries = {10, 20, 30, 40};
    for (int e : entries)
        list.Add(std::u16string(1, static_cast<char16_t>(u'a' + e / 10)), u">", false);
    std::vector<int> chosen = {99};
    KxCollectChosen(list, entries, chosen);
    EXPECT_TRUE(chosen.empty());
    list.SetSelected(3, true);
    list.SetSelected(1, true);
    KxCollectChosen(list, entries, chosen);
    EXPECT_EQ(chosen, (std::vector<int>{20, 40}));

    // A panel that lists nothing collects nothing.
    KxselectLIST none;
    KxCollectChosen(none, std::vector<int>{}, chosen);
    EXPECT_TRUE(chosen.empty());
}

} // namespace
