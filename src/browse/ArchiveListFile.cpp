#include "browse/ArchiveListFile.h"

#include <QFile>
#include <QSet>

#include "app/PathBytes.h"
#include "app/QuickIni.h"

namespace ArchiveListFile {

namespace {

QStringList splitLines(const QString &text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n')) ++end;
        lines.append(text.mid(start, end - start));
        if (end < n && text[end] == QLatin1Char('\r') && end + 1 < n && text[end + 1] == QLatin1Char('\n')) ++end;
        start = end + 1;
    }
    return lines;
}

// The integer after the first "=", or `unreadable`.
int valueOf(const QString &line, int unreadable) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    int v = 0;
    if (eq < 0 || !TmhQuickIni::ParseInteger(line.mid(eq + 1).trimmed(), v)) return unreadable;
    return v;
}

TArchiveList rejected(TArchiveList list, const char *why) {
    list.Names.clear();
    list.Indices.clear();
    list.Accepted = false;
    list.Rejection = QString::fromLatin1(why);
    return list;
}

}  // namespace

bool SafeName(const QString &name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) return false;
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
    for (const QStringView part : QStringView(name).split(QLatin1Char('/')))
        if (part.isEmpty() || part == u"." || part == u"..") return false;
    // A surrogate that is not an escaped byte names no file.
    return !PathBytes::ToBytes(name).isEmpty();
}

TArchiveList Parse(const QByteArray &bytes) {
    TArchiveList list;
    QStringList lines = splitLines(TmhQuickIni::DecodeText(bytes));

    qsizetype files = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].trimmed() == QLatin1String("[files]")) {
            files = i;
            break;
        }
    if (files < 0) return rejected(list, "no [files] line");
    lines.remove(0, files + 1);

    // From the bottom upwards, up to and including "[param]".
    bool param = false;
    while (!lines.isEmpty()) {
        const QString line = lines.takeLast();
        if (line.trimmed() == QLatin1String("[param]")) {
            param = true;
            break;
        }
        if (line.contains(QLatin1String("current")))
            list.Current = valueOf(line, -1);
        else if (line.contains(QLatin1String("handle")))
            list.Handle = valueOf(line, 0);
        // Any other line below "[param]" is a parameter this viewer does not know.
    }
    if (!param) return rejected(list, "no [param] line");
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    if (lines.size() > kMaxNames) return rejected(list, "too many names");

    QSet<QString> seen;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &name = lines[i];
        if (!SafeName(name) || seen.contains(name)) continue;
        seen.insert(name);
        list.Names.append(name);
        list.Indices.append(i);
    }
    if (list.Current < 0) return rejected(list, "current index missing or unreadable");
    if (list.Handle == 0) return rejected(list, "handle missing or unreadable");
    if (list.Names.isEmpty()) return rejected(list, "no usable names");
    list.Accepted = true;
    return list;
}

TArchiveList Read(const QString &path) {
    const PathBytes::TFileStat st = PathBytes::Stat(path);
    if (!st.isFile || st.size > kMaxBytes) {
        TArchiveList list;
        list.Rejection = QStringLiteral("not a readable list file");
        return list;
    }
    QFile f;
    QByteArray bytes;
    if (PathBytes::OpenForReading(f, path)) bytes = f.read(kMaxBytes + 1);
    if (bytes.isEmpty() || bytes.size() > kMaxBytes) {
        TArchiveList list;
        list.Rejection = QStringLiteral("not a readable list file");
        return list;
    }
    return Parse(bytes);
}

QByteArray Serialise(const QStringList &names, int current, int32_t handle) {
    QStringList lines{QStringLiteral("[files]")};
    lines += names;
    lines << QStringLiteral("[param]") << QStringLiteral("current=%1").arg(current)
          << QStringLiteral("handle=%1").arg(handle);
    QByteArray out("\xFF\xFE", 2);
    for (const QString &line : lines) {
        for (QChar c : line + QStringLiteral("\r\n")) {
            const char16_t u = c.unicode();
            out.append(char(u & 0xFF));
            out.append(char(u >> 8));
        }
    }
    return out;
}

void SplitCurrentPath(const QString &path, const TArchiveList &list, QString &folder, QString &name) {
    const int pos = list.Indices.indexOf(list.Current);
    if (pos >= 0) {
        const QString &item = list.Names[pos];
        if (path.size() > item.size() && path.endsWith(item) &&
            path[path.size() - item.size() - 1] == QLatin1Char('/')) {
            folder = path.left(path.size() - item.size());
            name = item;
            return;
        }
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    folder = path.left(slash + 1);
    name = path.mid(slash + 1);
}

}  // namespace ArchiveListFile
