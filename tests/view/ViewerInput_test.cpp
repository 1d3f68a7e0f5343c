#include "view/ViewerInput.h"

#include <gtest/gtest.h>

#include "browse/DeferredActions.h"
#include "view/LaterCommands.h"

namespace {

struct KeyCase {
    const char *name;
    int key;
    Qt::KeyboardModifiers mods;
    TViewCommand command;
    int arg = -1;
};

void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

constexpr auto kNone = Qt::NoModifier;
constexpr auto kShift = Qt::ShiftModifier;
constexpr auto kCtrl = Qt::ControlModifier;
constexpr auto kAlt = Qt::AltModifier;
constexpr auto kPad = Qt::KeypadModifier;
constexpr auto kCtrlAlt = Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier);
constexpr auto kCtrlShift = Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier);
constexpr int later(TLaterCommand c) { return int(c); }

// Every row of the key table, with the modifier states it must and must not take.
const KeyCase kKeys[] = {
    {"backspace_previous", Qt::Key_Backspace, kNone, vcPrevious},
    {"backspace_ctrl_alt_previous", Qt::Key_Backspace, kCtrlAlt, vcPrevious},
    {"page_up_with_ctrl_previous", Qt::Key_PageUp, kCtrl, vcPrevious},
    {"space_next", Qt::Key_Space, kShift, vcNext},
    {"page_down_next", Qt::Key_PageDown, kNone, vcNext},
    {"page_down_alt_next", Qt::Key_PageDown, kAlt, vcNext},
    {"home_first", Qt::Key_Home, kNone, vcFirst},
    {"end_last_any_mods", Qt::Key_End, kCtrlShift, vcLast},
    {"return_enter", Qt::Key_Return, kNone, vcEnter},
    {"keypad_enter", Qt::Key_Enter, kPad, vcEnter},
    {"ctrl_return_enter", Qt::Key_Return, kCtrl, vcEnter},
    {"esc", Qt::Key_Escape, kNone, vcEscape},
    {"shift_esc", Qt::Key_Escape, kShift, vcEscape},
    {"left_arrow", Qt::Key_Left, kNone, vcArrowLeft},
    {"up_arrow_shift", Qt::Key_Up, kShift, vcArrowUp},
    {"right_arrow_with_ctrl", Qt::Key_Right, kCtrl, vcArrowRight},
    {"down_arrow_keypad", Qt::Key_Down, kPad, vcArrowDown},
    {"alt_right_fit_width", Qt::Key_Right, kAlt, vcFitWidth},
    {"alt_down_fit_height", Qt::Key_Down, kAlt, vcFitHeight},
    {"alt_left_unbound", Qt::Key_Left, kAlt, vcNone},
    {"alt_up_unbound", Qt::Key_Up, kAlt, vcNone},
    {"ctrl_alt_right_unbound", Qt::Key_Right, kCtrlAlt, vcNone},
    {"delete_to_trash", Qt::Key_Delete, kNone, vcDelete, later(TLaterCommand::MoveToTrash)},
    {"keypad_delete_to_trash", Qt::Key_Delete, kPad, vcDelete, later(TLaterCommand::MoveToTrash)},
    {"shift_delete_for_good", Qt::Key_Delete, kShift, vcDelete, later(TLaterCommand::DeleteForGood)},
    {"ctrl_delete_unbound", Qt::Key_Delete, kCtrl, vcNone},
    {"ctrl_alt_c_copy", Qt::Key_C, kCtrlAlt, vcLater, later(TLaterCommand::CopyTo)},
    {"ctrl_c_unbound", Qt::Key_C, kCtrl, vcNone},
    {"ctrl_alt_m_move", Qt::Key_M, kCtrlAlt, vcLater, later(TLaterCommand::MoveTo)},
    {"alt_m_unbound", Qt::Key_M, kAlt, vcNone},
    {"ctrl_f_full_screen", Qt::Key_F, kCtrl, vcFullScreen},
    {"f_alone_unbound", Qt::Key_F, kNone, vcNone},
    {"ctrl_o_open", Qt::Key_O, kCtrl, vcOpen},
    {"o_alone_unbound", Qt::Key_O, kNone, vcNone},
    {"ctrl_shift_o_unbound", Qt::Key_O, kCtrlShift, vcNone},
    {"q_closes", Qt::Key_Q, kNone, vcClose},
    {"shift_q_closes", Qt::Key_Q, kShift, vcClose},
    {"ctrl_alt_q_closes", Qt::Key_Q, kCtrlAlt, vcClose},
    {"ctrl_s_save", Qt::Key_S, kCtrl, vcLater, later(TLaterCommand::Save)},
    {"ctrl_alt_s_save_as", Qt::Key_S, kCtrlAlt, vcLater, later(TLaterCommand::SaveAs)},
    {"s_alone_unbound", Qt::Key_S, kNone, vcNone},
    {"ctrl_shift_s_unbound", Qt::Key_S, kCtrlShift, vcNone},
    {"ctrl_l_rotate_left", Qt::Key_L, kCtrl, vcRotate, 1},
    {"ctrl_r_rotate_right", Qt::Key_R, kCtrl, vcRotate, 3},
    {"r_alone_unbound", Qt::Key_R, kNone, vcNone},
    {"ctrl_alt_l_unbound", Qt::Key_L, kCtrlAlt, vcNone},
    {"shift_1_rotate_left", Qt::Key_1, kShift, vcRotate, 1},
    {"shift_2_rotate_right", Qt::Key_2, kShift, vcRotate, 3},
    {"shift_3_half_turn", Qt::Key_3, kShift, vcRotate, 2},
    {"shift_4_mirror", Qt::Key_4, kShift, vcRotate, 4},
    {"shift_5_flip", Qt::Key_5, kShift, vcRotate, 5},
    {"shift_exclam_rotate_left", Qt::Key_Exclam, kShift, vcRotate, 1},
    {"shift_at_rotate_right", Qt::Key_At, kShift, vcRotate, 3},
    {"shift_numbersign_half_turn", Qt::Key_NumberSign, kShift, vcRotate, 2},
    {"shift_dollar_mirror", Qt::Key_Dollar, kShift, vcRotate, 4},
    {"shift_percent_flip", Qt::Key_Percent, kShift, vcRotate, 5},
    {"digit_alone_unbound", Qt::Key_1, kNone, vcNone},
    {"ctrl_shift_digit_unbound", Qt::Key_3, kCtrlShift, vcNone},
    {"shift_6_unbound", Qt::Key_6, kShift, vcNone},
    {"equal_zoom_in", Qt::Key_Equal, kNone, vcZoomIn},
    {"keypad_plus_zoom_in", Qt::Key_Plus, kPad, vcZoomIn},
    {"shifted_plus_zoom_in", Qt::Key_Plus, kShift, vcZoomIn},
    {"minus_zoom_out", Qt::Key_Minus, kNone, vcZoomOut},
    {"keypad_minus_zoom_out", Qt::Key_Minus, kPad, vcZoomOut},
    {"underscore_zoom_out", Qt::Key_Underscore, kShift, vcZoomOut},
    {"ctrl_slash_actual_size", Qt::Key_Slash, kCtrl, vcActualSize},
    {"ctrl_keypad_slash_actual_size", Qt::Key_Slash, Qt::KeyboardModifiers(kCtrl | kPad), vcActualSize},
    {"slash_alone_unbound", Qt::Key_Slash, kNone, vcNone},
    {"backslash_best_fit", Qt::Key_Backslash, kNone, vcBestFit},
    {"ctrl_backslash_best_fit", Qt::Key_Backslash, kCtrl, vcBestFit},
    {"shift_backslash_actual_size", Qt::Key_Bar, kShift, vcActualSize},
    {"alt_backslash_unbound", Qt::Key_Backslash, kAlt, vcNone},
    {"f1_about", Qt::Key_F1, kNone, vcAbout},
    {"f9_property_panel", Qt::Key_F9, kCtrl, vcLater, later(TLaterCommand::PropertyPanel)},
    {"f12_slideshow", Qt::Key_F12, kShift, vcLater, later(TLaterCommand::Slideshow)},
    {"letter_unbound", Qt::Key_X, kNone, vcNone},
};

class KeyTableTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyTableTest, Lookup) {
    const KeyCase &c = GetParam();
    const TKeyCommand k = LookupKey(c.key, c.mods);
    EXPECT_EQ(k.command, c.command);
    if (c.command != vcNone) {
        EXPECT_EQ(k.arg, c.arg);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTableTest, testing::ValuesIn(kKeys),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(PhysicalDigitKey, MainRowKeycodesOnly) {
    EXPECT_EQ(PhysicalDigitKey(10), Qt::Key_1);
    EXPECT_EQ(PhysicalDigitKey(14), Qt::Key_5);
    EXPECT_EQ(PhysicalDigitKey(18), Qt::Key_9);
    EXPECT_EQ(PhysicalDigitKey(19), Qt::Key_0);
    EXPECT_EQ(PhysicalDigitKey(9), 0);   // Escape
    EXPECT_EQ(PhysicalDigitKey(20), 0);  // the -_ key
    EXPECT_EQ(PhysicalDigitKey(0), 0);   // no scan code (offscreen, synthetic)
    EXPECT_EQ(PhysicalDigitKey(87), 0);  // keypad 1
}

}  // namespace
