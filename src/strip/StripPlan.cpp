#include "strip/StripPlan.h"

#include <cstdint>

namespace StripPlan {

namespace {

constexpr std::array<QRect, kSlots> kSlotRects{{
    QRect(QPoint(2, 11), QPoint(29, 38)),
    QRect(QPoint(33, 11), QPoint(60, 38)),
    QRect(QPoint(64, 11), QPoint(91, 38)),
    QRect(QPoint(97, 4), QPoint(134, 41)),  // 38 x 38
    QRect(QPoint(140, 11), QPoint(167, 38)),
    QRect(QPoint(171, 11), QPoint(198, 38)),
    QRect(QPoint(202, 11), QPoint(229, 38)),
}};

constexpr std::array<QRect, kSlots> kLabelRects{{
    QRect(208, 12, 28, 28),
    QRect(240, 12, 28, 28),
    QRect(271, 12, 28, 28),
    QRect(304, 8, 38, 36),
    QRect(347, 12, 28, 28),
    QRect(378, 12, 28, 28),
    QRect(409, 12, 28, 28),
}};

}  // namespace

QRect SlotRect(int slot) { return slot >= 0 && slot < kSlots ? kSlotRects[size_t(slot)] : QRect(); }

QRect LabelRect(int slot) { return slot >= 0 && slot < kSlots ? kLabelRects[size_t(slot)] : QRect(); }

int PanelLeft(int barWidth) { return (barWidth - kPanelWidth) / 2; }

std::array<int, kSlots> SlotIndices(int a, int count) {
    std::array<int, kSlots> out;
    for (int s = 0; s < kSlots; ++s) {
        // 64 bits: a near INT_MAX must not wrap into the list.
        const int64_t i = int64_t(a) - kCentreSlot + s;
        out[size_t(s)] = (a >= 0 && i >= 0 && i < count) ? int(i) : -1;
    }
    return out;
}

TRedraw PlanRedraw(const std::array<QString, kSlots> &wanted, const std::array<QString, kSlots> &drawn) {
    TRedraw r;
    for (int s = 0; s < kSlots; ++s) {
        if (s == kCentreSlot) continue;
        const QString &w = wanted[size_t(s)];
        if (w.isEmpty()) {
            r.placeholders.push_back(s);
            continue;
        }
        if (drawn[size_t(s)] == w) continue;
        // Stepping by one moves five thumbnails along; the old centre shrinks into its neighbour.
        int from = -1;
        for (int k = 0; k < kSlots && from < 0; ++k)
            if (drawn[size_t(k)] == w) from = k;
        if (from >= 0)
            r.copies.push_back({from, s});
        else
            r.loads.push_back(s);
    }
    return r;
}

TRelease ReleaseTarget(int pressedTag, int tag, QPoint pos) {
    TRelease r;
    const int slot = tag - kFirstLabelTag;
    const QRect label = LabelRect(slot);
    if (tag != pressedTag || label.isNull()) return r;
    // Below or above the strip: not a release over the labels at all.
    if (pos.y() < 0 || pos.y() > label.height()) return r;
    r.resetPressed = true;
    if (pos.x() >= 0 && pos.x() < label.width()) {
        if (tag != kCentreTag) r.targetTag = tag;
        return r;
    }
    // Dragged along the strip: the label under the release point, by the
    // labels' real places (a gap between two labels is no label).
    const QPoint at = label.topLeft() + pos;
    for (int k = 0; k < kSlots; ++k) {
        const QRect other = LabelRect(k);
        if (at.x() >= other.left() && at.x() <= other.right() && at.y() >= other.top() &&
            at.y() <= other.top() + other.height()) {
            // The dragged picture lands on label k: dragging left by n moves n forward.
            r.targetTag = tag - (k + kFirstLabelTag) + kCentreTag;
            return r;
        }
    }
    return r;
}

int MoveTarget(int targetTag, int current, int count) {
    if (targetTag < 0 || targetTag == kCentreTag || current < 0) return -1;
    const int64_t index = int64_t(current) + targetTag - kCentreTag;
    return index >= 0 && index < count ? int(index) : -1;
}

}  // namespace StripPlan
