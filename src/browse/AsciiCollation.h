// The collation of file names made only of printable ASCII characters,
// without the collation library: the same order the locale's collator gives
// them in English and Chinese (case-insensitive; numbers by value when
// `numeric`), which is the root order (spaces, punctuation and symbols in
// their order, digits, letters). Sorting a folder is all the collator is
// needed for at start-up, and its tables cost every start about 2 MB of
// memory; a folder of other names still goes through the collator.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

namespace AsciiCollation {

// Whether the locale orders printable ASCII as the root collation does.
bool LocaleUsesRootOrder(const QLocale &locale);

// True when every name is printable ASCII (and no run of digits is absurdly
// long): the names can then be ordered by keys.
bool Covers(const QStringList &names);

// A key whose plain comparison (std::u16string's) orders the name as the
// collator would; equal keys are names the collator finds equal.
std::u16string Key(const QString &name, bool numeric);

}  // namespace AsciiCollation
