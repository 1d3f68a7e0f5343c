#include "browse/FolderList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCollator>
#include <QLocale>
#include <QMutexLocker>
#include <algorithm>
#include <numeric>
#include <vector>

#include "app/PathBytes.h"
#include "browse/AsciiCollation.h"
#include "browse/NetworkFolder.h"
#include "browse/PictureTypes.h"

namespace {

// The user's collation. The C locale has no collation rules (and no numeric
// mode): a file manager in a C locale still sorts by the root collation, which
// is what English uses.
QLocale collationLocale() {
    const QLocale loc;
    if (loc.language() == QLocale::C) return QLocale(QLocale::English, QLocale::UnitedStates);
    return loc;
}

// Sorts by a key computed once per name; names whose keys are equal ("a.jpg",
// "A.jpg") keep one fixed order.
template <typename KeyOf>
void sortBy(QStringList &names, KeyOf keyOf) {
    using Key = decltype(keyOf(names[0]));
    struct Entry {
        Key key;
        qsizetype index;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i) entries.push_back({keyOf(names[i]), i});
    std::sort(entries.begin(), entries.end(), [&names](const Entry &a, const Entry &b) {
        const int c = a.key.compare(b.key);
        if (c != 0) return c < 0;
        return names[a.index] < names[b.index];
    });
    QStringList sorted;
    sorted.reserve(names.size());
    for (const Entry &e : entries) sorted.append(names[e.index]);
    names.swap(sorted);
}

QString withoutTrailingSlash(const QString &folder) {
    QString f = folder;
    while (f.size() > 1 && f.endsWith(u'/')) f.chop(1);
    return f;
}

}  // namespace

TFolderList::TFolderList() : probe_(&IsNetworkFolder) {}

void TFolderList::SetNetworkProbe(NetworkProbe probe) {
    QMutexLocker lock(&mutex_);
    probe_ = probe ? std::move(probe) : NetworkProbe(&IsNetworkFolder);
}

QStringList TFolderList::EnumeratePictures(const QString &folder, const CancelCheck &cancelled) {
    QStringList names;
    if (folder.isEmpty()) return names;
    const QByteArray native = PathBytes::ToBytes(folder);
    DIR *dir = opendir(native.constData());
    if (!dir) return names;
    const int dfd = dirfd(dir);
    while (const dirent *e = readdir(dir)) {
        if (cancelled && cancelled()) break;
        const char *n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        // The name decides first: most entries of a big folder are settled
        // without a stat call.
        const QString name = PathBytes::FromBytes(QByteArrayView(n));
        if (!IsPicture(name)) continue;
        bool regular = e->d_type == DT_REG;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st {};
            regular = fstatat(dfd, n, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        if (regular) names.append(name);
    }
    closedir(dir);
    return names;
}

void TFolderList::SortNames(QStringList &names, bool network) {
    if (names.size() < 2) return;
    const QLocale locale = collationLocale();
    if (AsciiCollation::LocaleUsesRootOrder(locale) && AsciiCollation::Covers(names)) {
        sortBy(names, [network](const QString &n) { return AsciiCollation::Key(n, !network); });
        return;
    }
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(!network);
    // Sort keys are computed once per name: comparing through the collator
    // costs several times more on a folder of 10,000 files.
    sortBy(names, [&collator](const QString &n) { return collator.sortKey(n); });
}

QStringList TFolderList::List(const QString &folder, const CancelCheck &cancelled) {
    const QString dir = withoutTrailingSlash(folder);
    if (dir.isEmpty()) return {};

    NetworkProbe probe;
    {
        QMutexLocker lock(&mutex_);
        probe = probe_;
    }
    const bool network = probe(dir);

    // No earlier listing is reused: without a watch on the folder none is
    // known to be fresh (ListingStillFresh).
    QStringList names = EnumeratePictures(dir, cancelled);
    // Sorting a big folder takes a while too: not for a listing nobody wants.
    if (cancelled && cancelled()) return {};
    SortNames(names, network);
    const QString prefix = dir == u"/" ? dir : dir + u'/';
    for (QString &n : names) n.prepend(prefix);
    return names;
}
