#include "view/ViewerInput.h"

#include <gtest/gtest.h>

namespace {

struct KeyCase {
    const char *name;
    int key;
    Qt::KeyboardModifiers mods;
    TViewCommand command;
};

void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

constexpr auto kNone = Qt::NoModifier;
constexpr auto kShift = Qt::ShiftModifier;
constexpr auto kCtrl = Qt::ControlModifier;
constexpr auto kAlt = Qt::AltModifier;
constexpr auto kPad = Qt::KeypadModifier;

const KeyCase kKeys[] = {
    {"backspace_previous", Qt::Key_Backspace, kNone, vcPrevious},
    {"page_up_with_ctrl_previous", Qt::Key_PageUp, kCtrl, vcPrevious},
    {"space_next", Qt::Key_Space, kShift, vcNext},
    {"page_down_next", Qt::Key_PageDown, kNone, vcNext},
    {"home_first", Qt::Key_Home, kNone, vcFirst},
    {"end_last_any_mods", Qt::Key_End, Qt::KeyboardModifiers(kCtrl | kShift), vcLast},
    {"left_arrow", Qt::Key_Left, kNone, vcArrowLeft},
    {"right_arrow_with_ctrl", Qt::Key_Right, kCtrl, vcArrowRight},
    {"down_arrow_keypad", Qt::Key_Down, kPad, vcArrowDown},
    {"alt_right_fit_width", Qt::Key_Right, kAlt, vcFitWidth},
    {"alt_down_fit_height", Qt::Key_Down, kAlt, vcFitHeight},
    {"alt_left_unbound", Qt::Key_Left, kAlt, vcNone},
    {"ctrl_alt_right_unbound", Qt::Key_Right, Qt::KeyboardModifiers(kCtrl | kAlt), vcNone},
    {"ctrl_o_open", Qt::Key_O, kCtrl, vcOpen},
    {"o_alone_unbound", Qt::Key_O, kNone, vcNone},
    {"ctrl_shift_o_unbound", Qt::Key_O, Qt::KeyboardModifiers(kCtrl | kShift), vcNone},
    {"q_closes", Qt::Key_Q, kNone, vcClose},
    {"shift_q_closes", Qt::Key_Q, kShift, vcClose},
    {"esc", Qt::Key_Escape, kNone, vcEscape},
    {"equal_zoom_in", Qt::Key_Equal, kNone, vcZoomIn},
    {"keypad_plus_zoom_in", Qt::Key_Plus, kPad, vcZoomIn},
    {"shifted_plus_zoom_in", Qt::Key_Plus, kShift, vcZoomIn},
    {"minus_zoom_out", Qt::Key_Minus, kNone, vcZoomOut},
    {"keypad_minus_zoom_out", Qt::Key_Minus, kPad, vcZoomOut},
    {"ctrl_slash_actual_size", Qt::Key_Slash, kCtrl, vcActualSize},
    {"ctrl_keypad_slash_actual_size", Qt::Key_Slash, Qt::KeyboardModifiers(kCtrl | kPad), vcActualSize},
    {"slash_alone_unbound", Qt::Key_Slash, kNone, vcNone},
    {"backslash_best_fit", Qt::Key_Backslash, kNone, vcBestFit},
    {"ctrl_backslash_best_fit", Qt::Key_Backslash, kCtrl, vcBestFit},
    {"shift_backslash_actual_size", Qt::Key_Bar, kShift, vcActualSize},
    {"alt_backslash_unbound", Qt::Key_Backslash, kAlt, vcNone},
    {"letter_unbound", Qt::Key_X, kNone, vcNone},
};

class KeyTableTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyTableTest, Lookup) {
    const KeyCase &c = GetParam();
    EXPECT_EQ(LookupKeyCommand(c.key, c.mods), c.command);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTableTest, testing::ValuesIn(kKeys),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
