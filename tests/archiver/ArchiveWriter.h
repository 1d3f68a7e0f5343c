// Archives for the tests, written with libarchive's writer (no outside tool).
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <QByteArray>
#include <QList>
#include <QString>

struct TTestEntry {
    QByteArray name;  // as stored, hostile or not
    QByteArray data;
};

// format: "zip", "7z", "tar", "tar.gz"; `stored` keeps zip entries uncompressed;
// `passphrase` encrypts zip entries (traditional zip encryption).
inline bool WriteTestArchive(const QString &path, const QString &format, const QList<TTestEntry> &entries,
                             bool stored = false, const char *passphrase = nullptr) {
    archive *a = archive_write_new();
    int rc = ARCHIVE_OK;
    if (format == QLatin1String("zip")) {
        rc = archive_write_set_format_zip(a);
        if (stored) archive_write_set_options(a, "zip:compression=store");
        if (passphrase) {
            if (archive_write_set_options(a, "zip:encryption=zipcrypt") != ARCHIVE_OK ||
                archive_write_set_passphrase(a, passphrase) != ARCHIVE_OK) {
                archive_write_free(a);
                return false;
            }
        }
    } else if (format == QLatin1String("7z")) {
        rc = archive_write_set_format_7zip(a);
    } else if (format == QLatin1String("tar") || format == QLatin1String("tar.gz")) {
        rc = archive_write_set_format_pax_restricted(a);
        if (format == QLatin1String("tar.gz")) archive_write_add_filter_gzip(a);
    } else {
        rc = ARCHIVE_FATAL;
    }
    if (rc != ARCHIVE_OK || archive_write_open_filename(a, QFile::encodeName(path).constData()) != ARCHIVE_OK) {
        archive_write_free(a);
        return false;
    }
    bool ok = true;
    for (const TTestEntry &e : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_copy_pathname(entry, e.name.constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, e.data.size());
        ok = ok && archive_write_header(a, entry) == ARCHIVE_OK;
        ok = ok && (e.data.isEmpty() || archive_write_data(a, e.data.constData(), size_t(e.data.size())) == e.data.size());
        archive_entry_free(entry);
    }
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

// Flips bytes in the middle of the stored data of entry `name` (found by its
// name in the zip's local header), so reading it fails its check.
inline bool DamageZipEntry(QByteArray &zip, const QByteArray &name, int dataSize) {
    const qsizetype at = zip.indexOf(name);
    if (at < 0) return false;
    const qsizetype data = at + name.size() + 0;  // extra fields follow; the middle is far enough in
    const qsizetype mid = data + 64 + dataSize / 2;
    if (mid + 16 > zip.size()) return false;
    for (int i = 0; i < 16; ++i) zip[mid + i] = char(~zip[mid + i]);
    return true;
}
