// libFuzzer target: the settings-file reader (TmhQuickIni) on arbitrary bytes.
// Byte 0 steers the writes; the rest is the file. Checked on every input:
//  - what is read survives being written out and read again, line for line;
//  - a value written then read back is itself (as one trimmed line), and an
//    integer written is read back as that integer;
//  - a write changes no other key of any section;
//  - the written values survive a save and a fresh load.
#include <QHash>
#include <QList>
#include <QPair>

#include "app/QuickIni.h"
#include "fuzz_check.h"

namespace {

struct Pair {
    QString section, key;
};

// The key lines of the file, under the section header that precedes them.
QList<Pair> keysOf(const QStringList &lines, int limit) {
    QList<Pair> out;
    bool inSection = false;
    QString section;
    for (const QString &line : lines) {
        const QString t = line.trimmed();
        if (t.size() >= 2 && t.startsWith(u'[') && t.endsWith(u']')) {
            inSection = true;
            section = t.mid(1, t.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inSection || eq < 0) continue;
        out.append({section, line.left(eq).trimmed()});
        if (out.size() >= limit) break;
    }
    return out;
}

// Keys the viewer can store: its own keys are plain ASCII words. A key with
// "=" or a line break, or with blanks around it, can't be a key line's name,
// and one starting with "[" could read as a section header.
bool storableKey(const QString &k) {
    if (k.isEmpty() || k != k.trimmed() || k.startsWith(u'[')) return false;
    for (QChar c : k)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == u'=') return false;
    return true;
}

bool storableSection(const QString &s) {
    return s == s.trimmed() && !s.contains(u'\r') && !s.contains(u'\n');
}

QString expectedValue(QString v) {
    v.replace(u'\r', u' ');
    v.replace(u'\n', u' ');
    return v.trimmed();
}

bool sameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t steer = data[0];
    const QByteArray file = fuzz::view(data + 1, size - 1);

    TmhQuickIni ini(QString(), false);  // no file: nothing is ever saved
    ini.LoadBytes(file);
    FUZZ_CHECK(!ini.Modified());

    // Write-out and read-back keeps every line.
    {
        TmhQuickIni again(QString(), false);
        again.LoadBytes(ini.Serialise());
        FUZZ_CHECK(again.Lines() == ini.Lines());
    }

    const QList<Pair> pairs = keysOf(ini.Lines(), 64);
    QList<QString> before;
    for (const Pair &p : pairs) before.append(ini.ReadString(p.section, p.key, QStringLiteral("\x01")));

    // Up to three writes: to keys the file has, or new ones; values are lines of the file.
    fuzz::Picker pick(steer + uint64_t(size) * 257);
    const int writes = 1 + (steer & 3) % 3;
    QList<Pair> written;
    QList<QString> values;
    const QStringList &lines = ini.Lines();
    for (int w = 0; w < writes; ++w) {
        Pair target{QStringLiteral("Fuzz%1").arg(w), QStringLiteral("key%1").arg(w)};
        if (!pairs.isEmpty() && pick.below(4) != 0) target = pairs[pick.below(uint32_t(pairs.size()))];
        if (!storableSection(target.section)) target.section = QStringLiteral("Fuzz");
        if (!storableKey(target.key)) target.key = QStringLiteral("key%1").arg(w);
        QString value = lines.isEmpty() ? QStringLiteral(" x ") : lines[pick.below(uint32_t(lines.size()))];
        if (pick.below(2)) value += QStringLiteral("\r\n[Evil]\nkey=1");
        const bool asInteger = pick.below(3) == 0;
        const int number = int(pick.next());
        if (asInteger) {
            ini.WriteInteger(target.section, target.key, number);
            FUZZ_CHECK(ini.ReadInteger(target.section, target.key, number ^ 1) == number);
            value = QString::number(number);
        } else {
            ini.WriteString(target.section, target.key, value);
            FUZZ_CHECK(ini.ReadString(target.section, target.key, QString()) == expectedValue(value));
        }
        FUZZ_CHECK(ini.Modified());
        // A later write to the same key replaces the earlier value.
        for (qsizetype i = 0; i < written.size(); ++i)
            if (sameName(written[i].section, target.section) && sameName(written[i].key, target.key)) {
                written.removeAt(i);
                values.removeAt(i);
                break;
            }
        written.append(target);
        values.append(expectedValue(value));
    }

    const auto wasWritten = [&written](const Pair &p) {
        for (const Pair &w : written)
            if (sameName(w.section, p.section) && sameName(w.key, p.key)) return true;
        return false;
    };
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        if (wasWritten(pairs[i])) continue;
        FUZZ_CHECK(ini.ReadString(pairs[i].section, pairs[i].key, QStringLiteral("\x01")) == before[i]);
    }

    // A save and a fresh load give the same values.
    TmhQuickIni reloaded(QString(), false);
    reloaded.LoadBytes(ini.Serialise());
    FUZZ_CHECK(reloaded.Lines() == ini.Lines());
    for (qsizetype i = 0; i < written.size(); ++i)
        FUZZ_CHECK(reloaded.ReadString(written[i].section, written[i].key, QString()) == values[i]);
    for (qsizetype i = 0; i < pairs.size(); ++i)
        if (!wasWritten(pairs[i]))
            FUZZ_CHECK(reloaded.ReadString(pairs[i].section, pairs[i].key, QStringLiteral("\x01")) == before[i]);

    // The integer rule on arbitrary text: a number it accepts prints back to
    // an equal number.
    for (int i = 0; i < lines.size() && i < 16; ++i) {
        int v = 0;
        if (TmhQuickIni::ParseInteger(lines[i], v)) {
            int again = 0;
            FUZZ_CHECK(TmhQuickIni::ParseInteger(QString::number(v), again) && again == v);
        }
    }
    return 0;
}
