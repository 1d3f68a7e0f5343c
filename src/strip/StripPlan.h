// The arithmetic of the thumbnail strip, apart from any widget: where the
// seven slots and their click labels lie, which picture each slot shows, what
// a new current picture costs (slots copied, slots to decode), and where a
// press and release over the labels leads.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <array>
#include <vector>

namespace StripPlan {

constexpr int kSlots = 7;
constexpr int kCentreSlot = 3;
// The first label's tag; the centre label's is 12.
constexpr int kFirstLabelTag = 9;
constexpr int kCentreTag = kFirstLabelTag + kCentreSlot;
// PressedTag when no label press is pending.
constexpr int kNoPress = -100;

// Sizes of the bar, its centred inner panel and the thumbnail image in it.
constexpr int kBarHeight = 50;
constexpr int kBarDesignWidth = 750;
constexpr int kPanelWidth = 650;
constexpr QRect kBannerRect{207, 3, 232, 46};  // in the panel

// The slots in banner coordinates (slot 3 is the current picture, larger).
QRect SlotRect(int slot);
// The click labels over them, in panel coordinates. They are not evenly
// spaced: the centre label is wider and the gaps differ.
QRect LabelRect(int slot);
// The inner panel's left edge in a bar of `barWidth` (integer halving).
int PanelLeft(int barWidth);

// The list index each slot shows for current index `a` of `count` entries;
// -1 beyond either end of the list (the placeholder). The strip shows the
// list as it is: wrap-around browsing changes where the arrows lead, not
// which neighbours exist.
std::array<int, kSlots> SlotIndices(int a, int count);

// What a redraw does, given the entry each slot must show (`wanted`, empty
// beyond the list) and the entry each slot shows now (`drawn`, empty when
// nothing valid). Slot 3 is always drawn from the picture on screen.
struct TCopy {
    int from, to;
};
struct TRedraw {
    std::vector<TCopy> copies;      // reuse a slot already showing the entry (from a snapshot)
    std::vector<int> placeholders;  // slots beyond the list
    std::vector<int> loads;         // slots whose thumbnail must be decoded
    bool RepaintNow() const { return loads.empty(); }
};
TRedraw PlanRedraw(const std::array<QString, kSlots> &wanted, const std::array<QString, kSlots> &drawn);

// A release over the labels. `pressedTag` is the tag of the last press,
// `tag` the label the release was delivered to, `pos` the release point in
// that label's coordinates.
struct TRelease {
    int targetTag = -1;         // the label whose picture becomes current; -1: nothing
    bool resetPressed = false;  // the release reached the hit test: PressedTag goes back
};
TRelease ReleaseTarget(int pressedTag, int tag, QPoint pos);

// The list index a target tag moves to from current index `current`, or -1
// (the centre itself, or outside the list).
int MoveTarget(int targetTag, int current, int count);

}  // namespace StripPlan
