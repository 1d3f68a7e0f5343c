#include "browse/AsciiCollation.h"

namespace AsciiCollation {

namespace {

// The root collation's order of the spaces, punctuation and symbols of ASCII;
// digits come after them and letters after the digits.
constexpr char kMarks[] = " _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$";
constexpr char16_t kDigitBase = sizeof kMarks;  // marks weigh 1 .. sizeof kMarks - 1
constexpr char16_t kLetterBase = kDigitBase + 10;
constexpr qsizetype kLongestNumber = 200;

char16_t markWeight(char16_t c) {
    for (size_t i = 0; i + 1 < sizeof kMarks; ++i)
        if (char16_t(kMarks[i]) == c) return char16_t(i + 1);
    return 0;
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

bool LocaleUsesRootOrder(const QLocale &locale) {
    const QLocale::Language l = locale.language();
    return l == QLocale::English || l == QLocale::Chinese;
}

bool Covers(const QStringList &names) {
    for (const QString &n : names) {
        qsizetype run = 0;
        for (const QChar ch : n) {
            const char16_t c = ch.unicode();
            if (c < 0x20 || c > 0x7E) return false;
            run = isDigit(c) ? run + 1 : 0;
            if (run > kLongestNumber) return false;
        }
    }
    return true;
}

std::u16string Key(const QString &name, bool numeric) {
    std::u16string key;
    key.reserve(size_t(name.size()) + 2);
    const char16_t *s = reinterpret_cast<const char16_t *>(name.utf16());
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n;) {
        const char16_t c = s[i];
        if (isDigit(c) && numeric) {
            // A number weighs by its value: the count of its digits without
            // leading zeros first, then the digits ("007" equals "7").
            qsizetype end = i;
            while (end < n && isDigit(s[end])) ++end;
            qsizetype first = i;
            while (first + 1 < end && s[first] == u'0') ++first;
            key.push_back(kDigitBase);
            key.push_back(char16_t(end - first));
            for (qsizetype k = first; k < end; ++k) key.push_back(char16_t(s[k] - u'0' + 1));
            i = end;
            continue;
        }
        if (isDigit(c))
            key.push_back(char16_t(kDigitBase + (c - u'0')));
        else if (c >= u'a' && c <= u'z')
            key.push_back(char16_t(kLetterBase + (c - u'a')));
        else if (c >= u'A' && c <= u'Z')
            key.push_back(char16_t(kLetterBase + (c - u'A')));
        else
            key.push_back(markWeight(c));
        ++i;
    }
    return key;
}

}  // namespace AsciiCollation
