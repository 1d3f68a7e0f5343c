// The pictures of an archive, read once through libarchive: which entries are
// pictures, under which safe name each is extracted, and where it lies in the
// archive (the position of its header, for the sequential reader).
//
// Names come from the archive and are hostile until checked: an absolute
// name, a ".." component, a control character (a NUL ends the name earlier in
// libarchive already) or a name that would turn a file into a folder is never
// listed, so nothing is ever written outside the extraction folder.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

struct TCatalogEntry {
    int Header = 0;        // position of the entry's header in the archive
    QByteArray Bytes;      // safe relative name, as the file system takes it
    QString Name;          // the same in the viewer's form (see PathBytes)
    int64_t Size = -1;     // as the header says (-1 unknown); never trusted for writing
    bool Encrypted = false;
};

struct TCatalogLimits {
    int MaxEntries = 100000;     // headers read before the listing stops
    int MaxNameUnits = 200;      // UTF-16 units of a name (folder + name must stay below 260)
};

class TArchiveCatalog {
public:
    // Reads the headers of `archivePath`; false (with Error()) when it is not
    // an archive libarchive reads.
    bool Read(const QByteArray &archivePath, const TCatalogLimits &limits = {});

    const QVector<TCatalogEntry> &Entries() const { return entries_; }
    QStringList Names() const;
    int IndexOfName(const QString &name) const;
    const QString &Error() const { return error_; }
    // Entries left out, and why (for the log).
    const QStringList &Skipped() const { return skipped_; }
    bool Truncated() const { return truncated_; }
    // The format libarchive recognised (ARCHIVE_FORMAT_*), so that a reader
    // opened later need not try every format on the file again.
    int Format() const { return format_; }

    // The archive's name made safe, or empty when it is refused: "./" and
    // repeated "/" are collapsed; absolute names, ".." components, control
    // characters and components longer than 255 bytes are refused.
    static QByteArray SafeName(const QByteArray &raw);

private:
    QVector<TCatalogEntry> entries_;
    QStringList skipped_;
    QString error_;
    bool truncated_ = false;
    int format_ = 0;
};
