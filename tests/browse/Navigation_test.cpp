#include "browse/Navigation.h"

#include <gtest/gtest.h>

#include <climits>

#include "browse/ViewerTitle.h"

namespace {

struct NavCase {
    const char *name;
    int tag, current, count;
    bool wrap;
    int expected;  // -1: nothing happens
};

void PrintTo(const NavCase &c, std::ostream *os) { *os << c.name; }

const NavCase kNavCases[] = {
    // tags 0-3 in the middle of ten entries
    {"first", navFirst, 5, 10, false, 0},
    {"previous", navPrevious, 5, 10, false, 4},
    {"next", navNext, 5, 10, false, 6},
    {"last", navLast, 5, 10, false, 9},
    // the ends, with and without wrap-around
    {"previous_at_first_wraps", navPrevious, 0, 10, true, 9},
    {"previous_at_first_stays", navPrevious, 0, 10, false, 0},
    {"next_at_last_wraps", navNext, 9, 10, true, 0},
    {"next_at_last_stays", navNext, 9, 10, false, 9},
    // strip paging by seven
    {"page_back", navPageBack, 8, 10, false, 1},
    {"page_on", navPageOn, 1, 10, false, 8},
    {"page_back_past_start_wraps_to_last", navPageBack, 3, 10, true, 9},
    {"page_back_past_start_stays_first", navPageBack, 3, 10, false, 0},
    {"page_on_past_end_wraps_to_first", navPageOn, 5, 10, true, 0},
    {"page_on_past_end_stays_last", navPageOn, 5, 10, false, 9},
    // absolute strip tags: index + 7
    {"slot_index_0", 7, 5, 10, false, 0},
    {"slot_index_9", 16, 0, 10, false, 9},
    {"slot_past_end_wraps", 17, 0, 10, true, 0},
    {"slot_past_end_stays", 17, 0, 10, false, 9},
    {"tag_4_is_index_minus_3_wrap", 4, 5, 10, true, 9},
    {"tag_4_is_index_minus_3_no_wrap", 4, 5, 10, false, 0},
    {"huge_tag_no_overflow", INT_MAX, 0, 10, false, 9},
    // short lists
    {"one_entry_does_nothing", navNext, 0, 1, true, -1},
    {"empty_does_nothing", navFirst, -1, 0, true, -1},
    {"two_entries_next_wraps", navNext, 1, 2, true, 0},
    {"two_entries_previous_wraps", navPrevious, 0, 2, true, 1},
    {"two_entries_next_stays", navNext, 1, 2, false, 1},
    {"negative_tag_ignored", -1, 1, 5, true, -1},
    {"current_unset_next", navNext, -1, 5, false, 0},
};

class NavigationTest : public testing::TestWithParam<NavCase> {};

TEST_P(NavigationTest, Target) {
    const NavCase &c = GetParam();
    EXPECT_EQ(NavigationTarget(c.tag, c.current, c.count, c.wrap), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Tags, NavigationTest, testing::ValuesIn(kNavCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(ViewerTitle, CaptionNameKeepsUpTo65Characters) {
    struct Row {
        QString path;
        QString name;
    };
    const QString n60(60, u'a');
    const Row rows[] = {
        {"/p/" + QString(61, u'a') + ".jpg", QString(61, u'a') + ".jpg"},                // 65: kept
        {"/p/" + QString(62, u'a') + ".jpg", n60 + "...jpg"},                              // 66: cut
        {"/p/" + QString(66, u'a') + ".jpeg", n60 + "...jpeg"},                            // extension kept whole
        {"/p/" + QString(70, u'a'), n60 + ".."},                                           // no extension
        {"/p/" + QString(59, u'a') + QStringLiteral("😀") + QString(9, u'b') + ".png",   // pair at 60/61
         QString(59, u'a') + "...png"},
        {"plain.gif", "plain.gif"},
        {"", ""},
    };
    for (const Row &r : rows) EXPECT_EQ(CaptionFileName(r.path), r.name) << r.path.toStdString();
    EXPECT_EQ(ViewerCaption("/p/x.png"), QStringLiteral("x.png - Halo压缩图片查看器"));
    EXPECT_EQ(ViewerCaption(""), QStringLiteral("Halo压缩图片查看器"));
}

TEST(ViewerTitle, CounterText) {
    EXPECT_EQ(CounterText(0, 1), " 1 / 1 ");
    EXPECT_EQ(CounterText(11, 12), " 12 / 12 ");
    EXPECT_EQ(CounterText(-1, 0), " 0 / 0 ");
    EXPECT_EQ(CounterText(3, 0), " 0 / 0 ");
}

}  // namespace
