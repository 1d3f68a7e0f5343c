#include "net/ElfPackageNote.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace ElfPackageNote {

namespace {

constexpr quint32 kPtNote = 4;
constexpr quint32 kNoteFdoPackagingMetadata = 0xcafe1a7e;
constexpr quint64 kMaxProgramHeaders = 256;
constexpr quint64 kMaxNoteSegment = 64 * 1024;

struct TReader {
    const QByteArray &b;
    bool bigEndian;
    quint64 get(qsizetype at, int bytes) const {
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i) {
            const quint64 byte = static_cast<unsigned char>(b[at + (bigEndian ? i : bytes - 1 - i)]);
            v = (v << 8) | byte;
        }
        return v;
    }
};

quint64 alignUp(quint64 v, quint64 a) { return (v + a - 1) / a * a; }

// The FDO packaging note among the notes of one segment.
QByteArray findNote(const QByteArray &seg, bool bigEndian, quint64 align) {
    const TReader r{seg, bigEndian};
    const quint64 size = quint64(seg.size());
    quint64 at = 0;
    while (at + 12 <= size) {
        const quint64 namesz = r.get(qsizetype(at), 4);
        const quint64 descsz = r.get(qsizetype(at + 4), 4);
        const quint64 type = r.get(qsizetype(at + 8), 4);
        const quint64 nameAt = at + 12;
        // Both sizes are below 2^32: the sums can't overflow 64 bits.
        const quint64 descAt = alignUp(nameAt + namesz, align);
        const quint64 next = alignUp(descAt + descsz, align);
        if (nameAt + namesz > size || descAt + descsz > size) return QByteArray();
        if (type == kNoteFdoPackagingMetadata && namesz == 4 &&
            seg.mid(qsizetype(nameAt), 4) == QByteArray("FDO", 4)) {
            QByteArray desc = seg.mid(qsizetype(descAt), qsizetype(descsz));
            while (desc.endsWith('\0')) desc.chop(1);
            return desc;
        }
        if (next <= at) return QByteArray();
        at = next;
    }
    return QByteArray();
}

}  // namespace

QByteArray MetadataOf(const ReadAt &read, quint64 fileSize) {
    QByteArray head;
    if (fileSize < 52 || !read(0, qMin<quint64>(64, fileSize), head)) return QByteArray();
    if (!head.startsWith("\x7f" "ELF")) return QByteArray();
    const char cls = head[4], data = head[5];
    if ((cls != 1 && cls != 2) || (data != 1 && data != 2)) return QByteArray();
    const bool is64 = cls == 2;
    if (is64 && head.size() < 64) return QByteArray();
    const TReader r{head, data == 2};
    const quint64 phoff = is64 ? r.get(0x20, 8) : r.get(0x1C, 4);
    const quint64 phentsize = is64 ? r.get(0x36, 2) : r.get(0x2A, 2);
    const quint64 phnum = is64 ? r.get(0x38, 2) : r.get(0x2C, 2);
    const quint64 minEntry = is64 ? 56 : 32;
    if (phnum == 0 || phnum > kMaxProgramHeaders || phentsize < minEntry || phentsize > 256 ||
        phoff > fileSize || phnum * phentsize > fileSize - phoff)
        return QByteArray();
    QByteArray table;
    if (!read(phoff, phnum * phentsize, table)) return QByteArray();
    const TReader t{table, data == 2};
    for (quint64 i = 0; i < phnum; ++i) {
        const qsizetype e = qsizetype(i * phentsize);
        if (t.get(e, 4) != kPtNote) continue;
        const quint64 offset = is64 ? t.get(e + 8, 8) : t.get(e + 4, 4);
        const quint64 size = is64 ? t.get(e + 0x20, 8) : t.get(e + 16, 4);
        const quint64 align = is64 ? t.get(e + 0x30, 8) : t.get(e + 28, 4);
        if (size == 0 || size > kMaxNoteSegment || offset > fileSize || size > fileSize - offset)
            continue;
        QByteArray seg;
        if (!read(offset, size, seg)) continue;
        const QByteArray json = findNote(seg, data == 2, align == 8 ? 8 : 4);
        if (!json.isEmpty()) return json;
    }
    return QByteArray();
}

QString VersionFromMetadata(const QByteArray &json) {
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) return QString();
    const QJsonValue v = doc.object().value(QLatin1String("version"));
    if (!v.isString()) return QString();
    const QStringList parts = v.toString().split(QLatin1Char('.'));
    int numbers[4] = {0, 0, 0, 0};
    int found = 0;
    for (const QString &part : parts) {
        if (found == 4) break;
        qsizetype digits = 0;
        while (digits < part.size() && digits < 6 && part[digits].isDigit() && part[digits].unicode() < 128)
            ++digits;
        if (digits == 0) break;
        const int n = part.left(digits).toInt();
        if (n > 65535) return QString();  // a version field is 16 bits
        numbers[found++] = n;
    }
    if (found == 0) return QString();
    return QStringLiteral("%1.%2.%3.%4").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]).arg(numbers[3]);
}

QString VersionOfFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    const ReadAt read = [&f](quint64 offset, quint64 size, QByteArray &out) {
        if (!f.seek(qint64(offset))) return false;
        out = f.read(qint64(size));
        return quint64(out.size()) == size;
    };
    return VersionFromMetadata(MetadataOf(read, quint64(f.size())));
}

QString VersionOfImage(const QByteArray &image) {
    const ReadAt read = [&image](quint64 offset, quint64 size, QByteArray &out) {
        if (offset > quint64(image.size()) || size > quint64(image.size()) - offset) return false;
        out = image.mid(qsizetype(offset), qsizetype(size));
        return true;
    };
    return VersionFromMetadata(MetadataOf(read, quint64(image.size())));
}

}  // namespace ElfPackageNote
