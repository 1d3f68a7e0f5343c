#include "browse/Navigation.h"

#include <cstdint>

int NavigationTarget(int tag, int current, int count, bool wrapAround) {
    if (count < 2 || tag < 0) return -1;
    // 64 bits: current + 7 or tag - 7 can't overflow whatever the caller passes.
    int64_t target;
    switch (tag) {
    case navFirst: target = 0; break;
    case navPrevious: target = int64_t(current) - 1; break;
    case navNext: target = int64_t(current) + 1; break;
    case navLast: target = count - 1; break;
    case navPageBack: target = int64_t(current) - 7; break;
    case navPageOn: target = int64_t(current) + 7; break;
    default: target = int64_t(tag) - navAbsoluteBase; break;  // 4 and 7 or more
    }
    if (target < 0) return wrapAround ? count - 1 : 0;
    if (target >= count) return wrapAround ? 0 : count - 1;
    return int(target);
}
