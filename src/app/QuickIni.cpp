#include "app/QuickIni.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>


namespace {

// A settings file is a few kilobytes; anything this large is not ours and is
// treated like a file that can't be read (never loaded whole, never replaced).
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

bool isHeader(const QString &line) {
    const QString t = line.trimmed();
    return t.size() >= 2 && t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'));
}

QString headerName(const QString &trimmedHeader) {
    return trimmedHeader.mid(1, trimmedHeader.size() - 2).trimmed();
}

// The name part of a key line, or a null string when the line has no "=".
QString keyName(const QString &line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) return QString();
    return line.left(eq).trimmed();
}

// A line break inside a value would split it into lines of its own (and could
// forge a section header); values are single lines.
QString oneLine(QString s) {
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

QString decodeUtf16(const QByteArray &bytes, qsizetype from, bool bigEndian) {
    const qsizetype units = (bytes.size() - from) / 2;  // an odd trailing byte is dropped
    QString s(units, Qt::Uninitialized);
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + from;
    for (qsizetype i = 0; i < units; ++i) {
        const uchar a = p[2 * i], b = p[2 * i + 1];
        s[i] = QChar(bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a));
    }
    return s;
}

bool parseDigits(QStringView digits, int base, quint64 limit, quint64 &value) {
    if (digits.isEmpty()) return false;
    value = 0;
    for (QChar c : digits) {
        int d;
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9') d = u - '0';
        else if (base == 16 && u >= 'a' && u <= 'f') d = u - 'a' + 10;
        else if (base == 16 && u >= 'A' && u <= 'F') d = u - 'A' + 10;
        else return false;
        value = value * quint64(base) + quint64(d);
        if (value > limit) return false;
    }
    return true;
}

}  // namespace

TmhQuickIni::TmhQuickIni(const QString &fileName, bool withFallback)
    : fileName_(fileName), withFallback_(withFallback) {
    load();
}

TmhQuickIni::~TmhQuickIni() {
    if (modified_) Save();
}

QString TmhQuickIni::BackupPath(const QString &fileName) {
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > slash ? fileName.left(dot) : fileName;
    return stem + QStringLiteral(".ibak");
}

QString TmhQuickIni::DecodeText(const QByteArray &b) {
    const auto u = [&](int i) { return uchar(b[i]); };
    if (b.size() >= 2 && u(0) == 0xFF && u(1) == 0xFE) return decodeUtf16(b, 2, false);
    if (b.size() >= 2 && u(0) == 0xFE && u(1) == 0xFF) return decodeUtf16(b, 2, true);
    if (b.size() >= 3 && u(0) == 0xEF && u(1) == 0xBB && u(2) == 0xBF)
        return QString::fromUtf8(b.constData() + 3, b.size() - 3);
    return QString::fromLocal8Bit(b);
}

bool TmhQuickIni::readFile(const QString &path, QByteArray &bytes) const {
    // Only regular files: opening a FIFO would block, a folder can't be read.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxFileBytes) return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    bytes = f.read(kMaxFileBytes + 1);
    return f.error() == QFileDevice::NoError && bytes.size() <= kMaxFileBytes;
}

void TmhQuickIni::load() {
    if (!QFileInfo::exists(fileName_)) return;
    QByteArray bytes;
    if (readFile(fileName_, bytes)) {
        loadedFrom_ = fileName_;
    } else {
        mainUnreadable_ = true;
        if (!withFallback_ || !readFile(BackupPath(fileName_), bytes)) return;
        loadedFrom_ = BackupPath(fileName_);
    }
    LoadBytes(bytes);
}

void TmhQuickIni::LoadBytes(const QByteArray &bytes) {
    lines_.clear();
    sections_.clear();
    const QString text = DecodeText(bytes);
    // Lines end with CR LF, LF or CR; a final line break adds no empty line.
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n')) ++end;
        lines_.append(text.mid(start, end - start));
        if (end < n && text[end] == QLatin1Char('\r') && end + 1 < n && text[end + 1] == QLatin1Char('\n'))
            ++end;
        start = end + 1;
    }
    for (int i = 0; i < lines_.size(); ++i) {
        if (!isHeader(lines_[i])) continue;
        lines_[i] = lines_[i].trimmed();
        sections_.append({headerName(lines_[i]), i});
    }
}

int TmhQuickIni::sectionLine(const QString &section) const {
    for (const auto &s : sections_)
        if (s.first.compare(section, Qt::CaseInsensitive) == 0) return s.second;
    return -1;
}

int TmhQuickIni::findKeyLine(int headerLine, const QString &key, int *stopLine) const {
    int i = headerLine + 1;
    for (; i < lines_.size(); ++i) {
        if (isHeader(lines_[i])) break;
        const QString name = keyName(lines_[i]);
        if (!name.isNull() && name.compare(key, Qt::CaseInsensitive) == 0) return i;
    }
    if (stopLine) *stopLine = i;
    return -1;
}

QString TmhQuickIni::ReadString(const QString &section, const QString &key, const QString &def) const {
    const int h = sectionLine(section);
    if (h < 0) return def;
    const int i = findKeyLine(h, key, nullptr);
    if (i < 0) return def;
    const QString &line = lines_[i];
    return line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
}

bool TmhQuickIni::ParseInteger(const QString &text, int &value) {
    QStringView t = QStringView(text).trimmed();
    bool negative = false;
    if (!t.isEmpty() && (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+'))) {
        negative = t[0] == QLatin1Char('-');
        t = t.mid(1);
    }
    quint64 v = 0;
    if (t.startsWith(QLatin1Char('$'))) {
        if (!parseDigits(t.mid(1), 16, 0xFFFFFFFFull, v)) return false;
    } else if (t.size() > 2 && (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X")))) {
        if (!parseDigits(t.mid(2), 16, 0xFFFFFFFFull, v)) return false;
    } else {
        const quint64 limit = negative ? 2147483648ull : 2147483647ull;
        if (!parseDigits(t, 10, limit, v)) return false;
        value = negative ? int(-qint64(v)) : int(v);
        return true;
    }
    // Hexadecimal covers the full 32 bits: $FFFFFFFF is -1.
    quint32 bits = quint32(v);
    if (negative) bits = 0u - bits;
    value = static_cast<int>(bits);
    return true;
}

int TmhQuickIni::ReadInteger(const QString &section, const QString &key, int def) const {
    int v;
    return ParseInteger(ReadString(section, key, QString()), v) ? v : def;
}

bool TmhQuickIni::ReadBool(const QString &section, const QString &key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TmhQuickIni::WriteString(const QString &section, const QString &key, const QString &value) {
    const QString line = oneLine(key).toLower() + QLatin1Char('=') + oneLine(value);
    const int h = sectionLine(section);
    if (h < 0) {
        lines_.append(QLatin1Char('[') + oneLine(section) + QLatin1Char(']'));
        sections_.append({oneLine(section).trimmed(), int(lines_.size() - 1)});
        lines_.append(line);
    } else {
        int stop = 0;
        const int i = findKeyLine(h, key, &stop);
        if (i >= 0) {
            lines_[i] = line;
        } else if (stop < lines_.size()) {
            lines_.insert(stop, line);
            // Every header at or after the insertion point moved down one line.
            for (auto &s : sections_)
                if (s.second >= stop) ++s.second;
        } else {
            lines_.append(line);
        }
    }
    modified_ = true;
}

void TmhQuickIni::WriteInteger(const QString &section, const QString &key, int value) {
    WriteString(section, key, QString::number(value));
}

void TmhQuickIni::WriteBool(const QString &section, const QString &key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TmhQuickIni::writeFile(const QString &path, const QByteArray &bytes) const {
    // Temporary file beside the target, flushed to disk, then renamed over it:
    // the old file stays whole until the new one is complete.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    if (f.write(bytes) != bytes.size() || !f.flush() || ::fsync(f.handle()) != 0) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

QByteArray TmhQuickIni::Serialise() const {
    QByteArray bytes;
    bytes.append("\xFF\xFE", 2);
    const auto put = [&bytes](char16_t u) {
        bytes.append(char(u & 0xFF));
        bytes.append(char(u >> 8));
    };
    for (const QString &line : lines_) {
        for (QChar c : line) put(c.unicode());
        put(u'\r');
        put(u'\n');
    }
    return bytes;
}

bool TmhQuickIni::Save() {
    if (!modified_) return true;
    if (fileName_.isEmpty()) return false;
    const QByteArray bytes = Serialise();
    bool ok = !mainUnreadable_ && writeFile(fileName_, bytes);
    if (!ok && withFallback_) ok = writeFile(BackupPath(fileName_), bytes);
    if (ok) modified_ = false;
    return ok;
}
