// libFuzzer target: the archiver's list file reader (ArchiveListFile::Parse).
// Checked:
//  - an accepted list has an index of 0 or more, a handle that is not 0 and
//    at least one name; a refused list has no names;
//  - every name stays inside the folder it is joined to (no absolute name, no
//    empty, "." or ".." component, no control character) and none repeats;
//  - each name has its archive index, strictly increasing in list order;
//  - writing the accepted list again and reading it back gives the same list
//    (current and handle included).
#include <QSet>

#include "browse/ArchiveListFile.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const TArchiveList l = ArchiveListFile::Parse(fuzz::view(data, size));
    FUZZ_CHECK(l.Names.size() == l.Indices.size());
    if (!l.Accepted) {
        FUZZ_CHECK(l.Names.isEmpty() && !l.Rejection.isEmpty());
        return 0;
    }
    FUZZ_CHECK(l.Current >= 0 && l.Handle != 0 && !l.Names.isEmpty());
    QSet<QString> seen;
    for (int i = 0; i < l.Names.size(); ++i) {
        const QString &n = l.Names[i];
        FUZZ_CHECK(ArchiveListFile::SafeName(n));
        FUZZ_CHECK(!n.startsWith(u'/') && !n.contains(QChar(0)));
        for (const QStringView part : QStringView(n).split(u'/')) FUZZ_CHECK(part != u".." && !part.isEmpty());
        FUZZ_CHECK(!seen.contains(n));
        seen.insert(n);
        if (i > 0) FUZZ_CHECK(l.Indices[i] > l.Indices[i - 1]);
    }
    const TArchiveList again = ArchiveListFile::Parse(ArchiveListFile::Serialise(l.Names, l.Current, l.Handle));
    FUZZ_CHECK(again.Accepted && again.Names == l.Names && again.Current == l.Current && again.Handle == l.Handle);
    return 0;
}
