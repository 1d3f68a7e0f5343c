// TmhQuickIni: a small INI file held in memory as a list of lines, with an
// index of its section headers, written back once when the object goes away
// and something changed. Users create one, read or write a few keys and drop
// it; nothing is cached between uses.
//
// Reading detects the byte-order mark (UTF-16LE, UTF-16BE, UTF-8; without one
// the locale's charset); writing is always UTF-16LE with a mark and CR LF.
//
// The ".ibak" fallback: when the file exists but can't be read, the file with
// the extension replaced by ".ibak" is read instead, and saving goes there too
// (a file we could not read is never replaced). Saving writes a temporary file
// in the same folder and renames it over the file, so a failed or interrupted
// save leaves the old file whole; when the folder or file can't be written,
// the ".ibak" path is written instead.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class TmhQuickIni {
public:
    // `withFallback` enables the ".ibak" paths (on for the viewer's own file,
    // off for files of other programs, which are only read).
    explicit TmhQuickIni(const QString &fileName, bool withFallback = true);
    // Saves when modified.
    ~TmhQuickIni();
    TmhQuickIni(const TmhQuickIni &) = delete;
    TmhQuickIni &operator=(const TmhQuickIni &) = delete;

    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // Decimal, or hexadecimal written "$1F" or "0x1F"; anything else gives `def`.
    int ReadInteger(const QString &section, const QString &key, int def) const;
    // Any non-zero number is true.
    bool ReadBool(const QString &section, const QString &key, bool def) const;

    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);

    // Writes now when modified; true when nothing needed writing or the write
    // succeeded (to the file or to its ".ibak" path). An object made with an
    // empty file name lives in memory only and never writes.
    bool Save();

    // Replaces the lines with those of a settings file's bytes (what the
    // constructor does with the file it reads).
    void LoadBytes(const QByteArray &bytes);
    // The bytes Save() writes: UTF-16LE with a mark, CR LF after every line.
    QByteArray Serialise() const;

    bool Modified() const { return modified_; }
    const QString &FileName() const { return fileName_; }
    // The file the lines were read from ("" when none was read).
    const QString &LoadedFrom() const { return loadedFrom_; }
    const QStringList &Lines() const { return lines_; }

    // The path with its extension replaced by ".ibak".
    static QString BackupPath(const QString &fileName);
    // The integer rule of ReadInteger, for other readers of the same format.
    static bool ParseInteger(const QString &text, int &value);
    // Text of a settings file's bytes, by byte-order mark.
    static QString DecodeText(const QByteArray &bytes);

private:
    void load();
    bool readFile(const QString &path, QByteArray &bytes) const;
    int sectionLine(const QString &section) const;
    int findKeyLine(int headerLine, const QString &key, int *stopLine) const;
    bool writeFile(const QString &path, const QByteArray &bytes) const;

    QString fileName_;
    QStringList lines_;
    QList<QPair<QString, int>> sections_;  // section name -> index of its header line
    bool modified_ = false;
    bool withFallback_;
    bool mainUnreadable_ = false;  // the file exists but could not be read
    QString loadedFrom_;
};
