#include "shell/KeyFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

bool isGroupHeader(const QString &line) {
    const QString t = line.trimmed();
    return t.startsWith(u'[') && t.endsWith(u']');
}

QString groupName(const QString &line) {
    const QString t = line.trimmed();
    return t.mid(1, t.size() - 2);
}

// The key of a "key=value" line; "" for comments, blanks and headers.
QString lineKey(const QString &line) {
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u'#') || t.startsWith(u'[')) return QString();
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.left(eq).trimmed();
}

}  // namespace

TKeyFile::TKeyFile(const QString &path) {
    QFile f(path);
    if (!f.exists()) return;
    exists_ = true;
    // Key files are small; one that is not is not one of ours to edit.
    unreadable_ = true;
    if (!f.open(QIODevice::ReadOnly) || f.size() > 4 * 1024 * 1024) return;
    const QByteArray bytes = f.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    // Rewriting text that did not decode would change the bytes the user had.
    if (utf8.hasError() || f.error() != QFileDevice::NoError) return;
    unreadable_ = false;
    SetText(text);
}

void TKeyFile::SetText(const QString &text) {
    lines_ = text.split(u'\n');
    if (!lines_.isEmpty() && lines_.last().isEmpty()) lines_.removeLast();
    for (QString &l : lines_)
        if (l.endsWith(u'\r')) l.chop(1);
}

QString TKeyFile::Text() const {
    QString out;
    for (const QString &l : lines_) out += l + u'\n';
    return out;
}

int TKeyFile::groupLine(const QString &group) const {
    for (int i = 0; i < lines_.size(); ++i)
        if (isGroupHeader(lines_[i]) && groupName(lines_[i]) == group) return i;
    return -1;
}

int TKeyFile::groupEnd(int groupAt) const {
    int i = groupAt + 1;
    while (i < lines_.size() && !isGroupHeader(lines_[i])) ++i;
    return i;
}

int TKeyFile::keyLine(int groupAt, const QString &key) const {
    if (groupAt < 0) return -1;
    const int end = groupEnd(groupAt);
    for (int i = groupAt + 1; i < end; ++i)
        if (lineKey(lines_[i]) == key) return i;
    return -1;
}

bool TKeyFile::Has(const QString &group, const QString &key) const {
    return keyLine(groupLine(group), key) >= 0;
}

QString TKeyFile::Value(const QString &group, const QString &key) const {
    const int at = keyLine(groupLine(group), key);
    if (at < 0) return QString();
    const QString &l = lines_[at];
    return l.mid(l.indexOf(u'=') + 1).trimmed();
}

void TKeyFile::SetValue(const QString &group, const QString &key, const QString &value) {
    int g = groupLine(group);
    if (g < 0) {
        if (!lines_.isEmpty() && !lines_.last().trimmed().isEmpty()) lines_ << QString();
        lines_ << u'[' + group + u']';
        g = int(lines_.size()) - 1;
    }
    const QString line = key + u'=' + value;
    const int at = keyLine(g, key);
    if (at >= 0) {
        lines_[at] = line;
        return;
    }
    // After the group's last key line, before the blank lines that part it from the next group.
    int end = groupEnd(g);
    while (end - 1 > g && lines_[end - 1].trimmed().isEmpty()) --end;
    lines_.insert(end, line);
}

void TKeyFile::Remove(const QString &group, const QString &key) {
    const int g = groupLine(group);
    const int at = keyLine(g, key);
    if (at < 0) return;
    lines_.removeAt(at);
    // A group the viewer emptied goes too (one with a comment left stays).
    const int end = groupEnd(g);
    for (int i = g + 1; i < end; ++i)
        if (!lines_[i].trimmed().isEmpty()) return;
    lines_.erase(lines_.begin() + g, lines_.begin() + end);
    if (g == lines_.size())
        while (!lines_.isEmpty() && lines_.last().trimmed().isEmpty()) lines_.removeLast();
}

QStringList TKeyFile::Groups() const {
    QStringList out;
    for (const QString &l : lines_)
        if (isGroupHeader(l)) out << groupName(l);
    return out;
}

QStringList TKeyFile::Keys(const QString &group) const {
    QStringList out;
    const int g = groupLine(group);
    if (g < 0) return out;
    const int end = groupEnd(g);
    for (int i = g + 1; i < end; ++i) {
        const QString k = lineKey(lines_[i]);
        if (!k.isEmpty()) out << k;
    }
    return out;
}

bool TKeyFile::Save(const QString &path) const {
    if (unreadable_) return false;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(Text().toUtf8());
    return f.commit();
}
