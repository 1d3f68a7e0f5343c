// The strip's arithmetic: which picture each slot shows, what a new current
// picture costs, and where a press and release over the labels leads.
#include <gtest/gtest.h>

#include "browse/Navigation.h"
#include "strip/StripPlan.h"

using namespace StripPlan;

namespace {

using Slots = std::array<int, kSlots>;

struct IndexRow {
    const char *name;
    int a, count;
    Slots expected;
};

const IndexRow kIndexRows[] = {
    {"first", 0, 10, {-1, -1, -1, 0, 1, 2, 3}},
    {"second", 1, 10, {-1, -1, 0, 1, 2, 3, 4}},
    {"third", 2, 10, {-1, 0, 1, 2, 3, 4, 5}},
    {"middle", 5, 10, {2, 3, 4, 5, 6, 7, 8}},
    {"last_but_one", 8, 10, {5, 6, 7, 8, 9, -1, -1}},
    {"last", 9, 10, {6, 7, 8, 9, -1, -1, -1}},
    {"list_of_one", 0, 1, {-1, -1, -1, 0, -1, -1, -1}},
    {"list_of_two_at_the_end", 1, 2, {-1, -1, 0, 1, -1, -1, -1}},
    {"list_of_four", 2, 4, {-1, 0, 1, 2, 3, -1, -1}},
    {"list_of_six", 3, 6, {0, 1, 2, 3, 4, 5, -1}},
    {"list_of_seven", 3, 7, {0, 1, 2, 3, 4, 5, 6}},
    {"list_of_seven_at_the_start", 0, 7, {-1, -1, -1, 0, 1, 2, 3}},
    {"empty_list", -1, 0, {-1, -1, -1, -1, -1, -1, -1}},
};

class StripSlotIndices : public testing::TestWithParam<IndexRow> {};

// Each slot shows its neighbour or the placeholder, and a click on a slot
// leads to exactly the picture it shows, with wrap-around browsing on or off:
// the placeholder before the first picture never wraps to the last one.
TEST_P(StripSlotIndices, SlotsShowTheNeighboursAndLeadToThem) {
    const IndexRow &row = GetParam();
    EXPECT_EQ(SlotIndices(row.a, row.count), row.expected);
    for (int s = 0; s < kSlots; ++s) {
        const int shown = row.expected[size_t(s)];
        const int target = MoveTarget(kFirstLabelTag + s, row.a, row.count);
        EXPECT_EQ(target, s == kCentreSlot ? -1 : shown) << "slot " << s;
        if (target < 0) continue;
        for (bool wrap : {false, true})
            EXPECT_EQ(NavigationTarget(navAbsoluteBase + target, row.a, row.count, wrap), target)
                << "slot " << s << " wrap " << wrap;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StripSlotIndices, testing::ValuesIn(kIndexRows),
                         [](const auto &row) { return std::string(row.param.name); });

// ----- redraw plans -----

using Entries = std::array<QString, kSlots>;

Entries entries(int first) {
    Entries e;
    for (int s = 0; s < kSlots; ++s) e[size_t(s)] = first + s < 0 ? QString() : QStringLiteral("p%1").arg(first + s);
    return e;
}

struct PlanRow {
    const char *name;
    Entries wanted, drawn;
    std::vector<std::pair<int, int>> copies;
    std::vector<int> placeholders, loads;
};

std::vector<std::pair<int, int>> copiesOf(const TRedraw &r) {
    std::vector<std::pair<int, int>> out;
    for (const TCopy &c : r.copies) out.emplace_back(c.from, c.to);
    return out;
}

TEST(StripRedrawPlan, Table) {
    Entries one{};
    one[kCentreSlot] = QStringLiteral("p0");
    Entries afterDelete = entries(0);  // p3 was current and was deleted: p4 takes its place
    for (int s = kCentreSlot; s < kSlots; ++s) afterDelete[size_t(s)] = QStringLiteral("p%1").arg(s + 1);
    Entries lostJob = entries(0);
    lostJob[6].clear();
    const PlanRow rows[] = {
        {"full_redraw", entries(0), Entries{}, {}, {}, {0, 1, 2, 4, 5, 6}},
        // The old centre shrinks into slot 2; only current + 3 is decoded.
        {"forward_by_one", entries(1), entries(0), {{1, 0}, {2, 1}, {3, 2}, {5, 4}, {6, 5}}, {}, {6}},
        {"back_by_one", entries(0), entries(1), {{0, 1}, {1, 2}, {3, 4}, {4, 5}, {5, 6}}, {}, {0}},
        {"jump_of_seven", entries(7), entries(0), {}, {}, {0, 1, 2, 4, 5, 6}},
        {"list_of_one", one, Entries{}, {}, {0, 1, 2, 4, 5, 6}, {}},
        {"same_index_after_delete", afterDelete, entries(0), {{5, 4}, {6, 5}}, {}, {6}},
        {"a_slot_whose_job_was_lost", entries(0), lostJob, {}, {}, {6}},
        {"near_the_start", entries(-2), entries(-3), {{3, 2}, {5, 4}, {6, 5}}, {0, 1}, {6}},
    };
    for (const PlanRow &row : rows) {
        const TRedraw r = PlanRedraw(row.wanted, row.drawn);
        EXPECT_EQ(copiesOf(r), row.copies) << row.name;
        EXPECT_EQ(r.placeholders, row.placeholders) << row.name;
        EXPECT_EQ(r.loads, row.loads) << row.name;
        EXPECT_EQ(r.RepaintNow(), row.loads.empty()) << row.name;
    }
    // Forward by three: the old centre and the three after it move left; the
    // new centre comes from the canvas, the three new ones are decoded.
    const TRedraw r = PlanRedraw(entries(3), entries(0));
    EXPECT_EQ(copiesOf(r), (std::vector<std::pair<int, int>>{{3, 0}, {4, 1}, {5, 2}}));
    EXPECT_EQ(r.loads, (std::vector<int>{4, 5, 6}));
}

// ----- release over the labels -----

struct ReleaseRow {
    const char *name;
    int pressed, tag;
    QPoint pos;
    int target;
    bool reset;
};

// The release point in the coordinates of label `tag`, from a point in the panel.
QPoint inLabel(int tag, int panelX, int panelY) {
    return QPoint(panelX, panelY) - LabelRect(tag - kFirstLabelTag).topLeft();
}

TEST(StripRelease, Table) {
    const ReleaseRow rows[] = {
        {"click_after_two", 14, 14, {5, 5}, 14, true},
        {"click_on_the_centre", 12, 12, {5, 5}, -1, true},
        {"click_at_the_bottom_edge", 10, 10, {5, 28}, 10, true},
        {"below_the_label_keeps_the_press", 10, 10, {5, 29}, -1, false},
        {"above_the_label_keeps_the_press", 10, 10, {5, -1}, -1, false},
        {"another_label_was_pressed", 11, 10, {5, 5}, -1, false},
        // "后三张" dragged onto the centre: three pictures forward.
        {"drag_last_onto_centre", 15, 15, inLabel(15, 320, 20), 15, true},
        {"drag_first_onto_centre", 9, 9, inLabel(9, 320, 20), 9, true},
        {"drag_first_onto_second", 9, 9, inLabel(9, 250, 20), 11, true},
        // Lands inside the label after the centre (347..374): an even 31-pixel
        // pitch would take it for the one after that.
        {"drag_first_onto_right_edge_of_slot_4", 9, 9, inLabel(9, 372, 20), 8, true},
        {"release_in_the_gap_after_the_centre", 9, 9, inLabel(9, 344, 20), -1, true},
        {"release_in_the_gap_before_the_centre", 15, 15, inLabel(15, 301, 20), -1, true},
        {"release_past_the_last_label", 9, 9, inLabel(9, 440, 20), -1, true},
        {"release_before_the_first_label", 15, 15, inLabel(15, 200, 20), -1, true},
        // The centre label is taller than the others.
        {"centre_dragged_below_a_small_label", 12, 12, inLabel(12, 360, 42), -1, true},
        {"centre_dragged_onto_a_small_label", 12, 12, inLabel(12, 360, 20), 11, true},
        {"no_press", kNoPress, 9, {5, 5}, -1, false},
    };
    for (const ReleaseRow &row : rows) {
        const TRelease r = ReleaseTarget(row.pressed, row.tag, row.pos);
        EXPECT_EQ(r.targetTag, row.target) << row.name;
        EXPECT_EQ(r.resetPressed, row.reset) << row.name;
    }
}

TEST(StripRelease, MoveTargetStaysInTheList) {
    EXPECT_EQ(MoveTarget(15, 5, 10), 8);
    EXPECT_EQ(MoveTarget(15, 7, 10), -1);
    EXPECT_EQ(MoveTarget(9, 2, 10), -1);
    EXPECT_EQ(MoveTarget(9, 3, 10), 0);
    EXPECT_EQ(MoveTarget(12, 3, 10), -1);
    EXPECT_EQ(MoveTarget(-1, 3, 10), -1);
    EXPECT_EQ(MoveTarget(15, 2147483646, 2147483647), -1);
    EXPECT_EQ(SlotIndices(2147483646, 2147483647), (Slots{2147483643, 2147483644, 2147483645, 2147483646, -1, -1, -1}));
}

TEST(StripLayout, PanelCentredAndLabelsOverTheirSlots) {
    EXPECT_EQ(PanelLeft(750), 50);
    EXPECT_EQ(PanelLeft(651), 0);
    EXPECT_EQ(PanelLeft(1001), 175);
    for (int s = 0; s < kSlots; ++s) {
        const QRect slot = SlotRect(s).translated(kBannerRect.topLeft());
        EXPECT_TRUE(LabelRect(s).intersects(slot)) << s;
        EXPECT_EQ(SlotRect(s).width(), SlotRect(s).height()) << s;
    }
    EXPECT_EQ(SlotRect(kCentreSlot).size(), QSize(38, 38));
    EXPECT_EQ(SlotRect(0).size(), QSize(28, 28));
    EXPECT_TRUE(SlotRect(7).isNull());
}

}  // namespace
