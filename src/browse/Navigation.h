// Where a navigation command leads in the picture list.
//
// Tags: 0 first, 1 previous, 2 next, 3 last, 5 seven back, 6 seven on (strip
// paging); 4 and 7 or more name the absolute index tag - 7 (strip slots pass
// their index + 7). A target before the start goes to the last entry with
// wrap-around browsing, else to the first; past the end to the first with
// wrap-around, else to the last.
#pragma once

// The new index, or -1 when the command does nothing (fewer than two entries,
// or a negative tag).
int NavigationTarget(int tag, int current, int count, bool wrapAround);

enum TNavigationTag : int {
    navFirst = 0,
    navPrevious = 1,
    navNext = 2,
    navLast = 3,
    navPageBack = 5,
    navPageOn = 6,
    navAbsoluteBase = 7,  // tag = index + 7
};
