#include "app/PathBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QUrl>

#include <climits>
#include <cstdlib>

namespace PathBytes {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kFirstEscape = 0xDC80, kLastEscape = 0xDCFF;

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The length of the valid UTF-8 sequence at `p` (at most `n` bytes), or 0.
// Overlong forms, surrogates (ED A0..BF) and code points past U+10FFFF are not
// valid: their bytes are escaped one by one like any other stray byte.
int validSequence(const unsigned char *p, qsizetype n, char32_t *cp) {
    const unsigned char b = p[0];
    int len;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (n < len || p[1] < lo || p[1] > hi) return 0;
    char32_t c = b & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[k] & 0x3F);
    }
    *cp = c;
    return len;
}

void appendUtf8(QByteArray &out, char32_t c) {
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

// True when `s` holds a surrogate that is not half of a pair.
bool hasLoneSurrogate(QStringView s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        if (isHigh(u) && i + 1 < s.size() && isLow(s[i + 1].unicode()))
            ++i;
        else if (isHigh(u) || isLow(u))
            return true;
    }
    return false;
}

// One name part for display (see Readable).
QString readablePart(QStringView part) {
    if (!hasLoneSurrogate(part)) return part.toString();
    const QByteArray bytes = ToBytes(part);
    if (!bytes.isEmpty()) {
        QStringDecoder gb("GB18030", QStringDecoder::Flag::Stateless);
        const QString text = gb.decode(bytes);
        if (gb.isValid() && !gb.hasError()) return text;
    }
    QString shown;
    shown.reserve(part.size());
    for (qsizetype i = 0; i < part.size(); ++i) {
        const char16_t u = part[i].unicode();
        if (isHigh(u) && i + 1 < part.size() && isLow(part[i + 1].unicode())) {
            shown.append(part.mid(i, 2));
            ++i;
        } else if (isHigh(u) || isLow(u)) {
            shown.append(QChar::ReplacementCharacter);
        } else {
            shown.append(QChar(u));
        }
    }
    return shown;
}

}  // namespace

QString FromBytes(QByteArrayView bytes) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n;) {
        if (p[i] < 0x80) {
            out.append(QChar(char16_t(p[i])));
            ++i;
            continue;
        }
        char32_t c = 0;
        const int len = validSequence(p + i, n - i, &c);
        if (len == 0) {
            // A stray byte: escaped, and decoding resumes at the next one.
            out.append(QChar(char16_t(kEscapeBase + p[i])));
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out.append(QChar(char16_t(0xD800 + ((c - 0x10000) >> 10))));
            out.append(QChar(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF))));
        } else {
            out.append(QChar(char16_t(c)));
        }
        i += len;
    }
    return out;
}

QByteArray ToBytes(QStringView path) {
    QByteArray out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t u = path[i].unicode();
        if (isHigh(u)) {
            if (i + 1 >= path.size() || !isLow(path[i + 1].unicode())) return {};
            const char16_t lo = path[++i].unicode();
            appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (lo - 0xDC00));
        } else if (u >= kFirstEscape && u <= kLastEscape) {
            out.append(char(u - kEscapeBase));
        } else if (isLow(u)) {
            return {};
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

bool HasEscapedBytes(QStringView path) {
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t u = path[i].unicode();
        if (isHigh(u) && i + 1 < path.size() && isLow(path[i + 1].unicode()))
            ++i;  // the low half of a pair is a character, not an escape
        else if (u >= kFirstEscape && u <= kLastEscape)
            return true;
    }
    return false;
}

QString Readable(QStringView path) {
    QString shown;
    shown.reserve(path.size());
    qsizetype start = 0;
    // Part by part: a folder in UTF-8 and a GBK name in it both read right.
    while (start <= path.size()) {
        qsizetype slash = path.indexOf(u'/', start);
        if (slash < 0) slash = path.size();
        shown.append(readablePart(path.mid(start, slash - start)));
        if (slash < path.size()) shown.append(u'/');
        start = slash + 1;
    }
    return shown;
}

QStringList Arguments(int argc, const char *const *argv) {
    QStringList args;
    for (int i = 1; i < argc && argv[i]; ++i) args.append(FromBytes(QByteArrayView(argv[i])));
    return args;
}

QString FromLocalFileUrl(const QUrl &url) {
    if (!url.isLocalFile()) return {};
    // A file on another host ("file://server/share/a.jpg") has no local bytes
    // of its own: Qt's form names it as a UNC-like path.
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return url.toLocalFile();
    // The fully encoded path keeps every byte that is not UTF-8 as %XX.
    const QByteArray encoded = url.path(QUrl::FullyEncoded).toLatin1();
    return FromBytes(QByteArray::fromPercentEncoding(encoded));
}

QString Absolute(const QString &path) {
    if (path.isEmpty()) return path;
    if (path.startsWith(u'/')) return QDir::cleanPath(path);
    char buf[PATH_MAX];
    // The working folder may itself have a name that is not UTF-8.
    const QString cwd = getcwd(buf, sizeof buf) ? FromBytes(QByteArrayView(buf)) : QDir::currentPath();
    return QDir::cleanPath(cwd + u'/' + path);
}

QString FolderOf(const QString &path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) return {};
    if (slash == 0) return QStringLiteral("/");
    return path.left(slash);
}

TFileStat Stat(const QString &path) {
    TFileStat st;
    const QByteArray native = ToBytes(path);
    struct stat s {};
    if (native.isEmpty() || ::stat(native.constData(), &s) != 0) return st;
    st.exists = true;
    st.isFile = S_ISREG(s.st_mode);
    st.isDir = S_ISDIR(s.st_mode);
    st.size = int64_t(s.st_size);
    st.modifiedNs = int64_t(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec;
    return st;
}

QString Canonical(const QString &path) {
    const QByteArray native = ToBytes(path);
    if (native.isEmpty()) return {};
    char *resolved = ::realpath(native.constData(), nullptr);
    if (!resolved) return {};
    const QString out = FromBytes(QByteArrayView(resolved));
    std::free(resolved);
    return out;
}

bool OpenForReading(QFile &file, const QString &path) {
    const QByteArray native = ToBytes(path);
    if (native.isEmpty()) return false;
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return true;
    ::close(fd);
    return false;
}

}  // namespace PathBytes
