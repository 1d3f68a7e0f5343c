#include "ArchiveCatalog.h"

#include <archive.h>
#include <archive_entry.h>

#include <QHash>
#include <QSet>

#include "app/PathBytes.h"
#include "browse/PictureTypes.h"

namespace {

struct TReader {
    archive *a = archive_read_new();
    ~TReader() { archive_read_free(a); }
};

// " (2)" before the extension: "a.jpg" -> "a (2).jpg".
QByteArray numbered(const QByteArray &name, int n) {
    const qsizetype slash = name.lastIndexOf('/');
    qsizetype dot = name.lastIndexOf('.');
    if (dot <= slash + 1) dot = name.size();
    return name.left(dot) + " (" + QByteArray::number(n) + ")" + name.mid(dot);
}

}  // namespace

QByteArray TArchiveCatalog::SafeName(const QByteArray &raw) {
    if (raw.isEmpty() || raw.startsWith('/')) return {};
    QByteArrayList parts;
    for (const QByteArray &part : raw.split('/')) {
        if (part.isEmpty() || part == ".") continue;
        if (part == ".." || part.size() > 255) return {};
        for (char c : part)
            if (uchar(c) < 0x20 || uchar(c) == 0x7F) return {};
        parts.append(part);
    }
    return parts.join('/');
}

bool TArchiveCatalog::Read(const QByteArray &archivePath, const TCatalogLimits &limits) {
    entries_.clear();
    skipped_.clear();
    error_.clear();
    truncated_ = false;
    format_ = 0;
    TReader r;
    archive_read_support_filter_all(r.a);
    archive_read_support_format_all(r.a);
    if (archive_read_open_filename(r.a, archivePath.constData(), 1 << 16) != ARCHIVE_OK) {
        error_ = QString::fromLocal8Bit(archive_error_string(r.a));
        return false;
    }
    QSet<QByteArray> files, folders;
    archive_entry *e = nullptr;
    int header = 0;
    for (;; ++header) {
        const int rc = archive_read_next_header(r.a, &e);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) {
            // A damaged archive: what was listed so far stays usable.
            if (header == 0) {
                error_ = QString::fromLocal8Bit(archive_error_string(r.a));
                return false;
            }
            skipped_ << QStringLiteral("listing stopped at entry %1: %2")
                            .arg(header)
                            .arg(QString::fromLocal8Bit(archive_error_string(r.a)));
            break;
        }
        if (header == 0) format_ = archive_format(r.a);
        if (header >= limits.MaxEntries) {
            truncated_ = true;
            break;
        }
        const char *raw = archive_entry_pathname(e);
        const QByteArray rawName = raw ? QByteArray(raw) : QByteArray();
        if (archive_entry_filetype(e) != AE_IFREG) continue;
        const QByteArray safe = SafeName(rawName);
        if (safe.isEmpty()) {
            skipped_ << QStringLiteral("unsafe name: ") + PathBytes::FromBytes(rawName);
            continue;
        }
        if (!IsPicture(PathBytes::FromBytes(safe))) continue;

        // One list line, one file: a repeated name gets a number, and a name
        // that a file and a folder would share is left out.
        QByteArray name = safe;
        for (int n = 2; files.contains(name); ++n) name = numbered(safe, n);
        bool clash = folders.contains(name);
        QByteArrayList prefixes;
        for (qsizetype s = name.indexOf('/'); s >= 0; s = name.indexOf('/', s + 1)) {
            prefixes << name.left(s);
            if (files.contains(prefixes.last())) clash = true;
        }
        const QString viewerName = PathBytes::FromBytes(name);
        if (clash || viewerName.size() > limits.MaxNameUnits) {
            skipped_ << QStringLiteral("name clash or too long: ") + viewerName;
            continue;
        }
        files.insert(name);
        for (const QByteArray &p : prefixes) folders.insert(p);

        TCatalogEntry entry;
        entry.Header = header;
        entry.Bytes = name;
        entry.Name = viewerName;
        entry.Size = archive_entry_size_is_set(e) ? archive_entry_size(e) : -1;
        entry.Encrypted = archive_entry_is_encrypted(e);
        entries_.append(entry);
    }
    return true;
}

QStringList TArchiveCatalog::Names() const {
    QStringList names;
    for (const TCatalogEntry &e : entries_) names << e.Name;
    return names;
}

int TArchiveCatalog::IndexOfName(const QString &name) const {
    for (int i = 0; i < entries_.size(); ++i)
        if (entries_[i].Name == name) return i;
    return -1;
}
