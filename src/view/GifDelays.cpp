#include "view/GifDelays.h"

#include <QFile>

namespace {

class Reader {
public:
    explicit Reader(const QByteArray &d) : p_(reinterpret_cast<const uchar *>(d.constData())), n_(d.size()) {}
    bool has(qsizetype count) const { return count >= 0 && n_ - pos_ >= count; }
    uchar byte() { return p_[pos_++]; }  // callers check has(1) first
    int le16() {
        const int v = p_[pos_] | (p_[pos_ + 1] << 8);
        pos_ += 2;
        return v;
    }
    void skip(qsizetype count) { pos_ += count; }
    // Skips a chain of data sub-blocks up to and including the zero-length terminator.
    bool skipSubBlocks() {
        for (;;) {
            if (!has(1)) return false;
            const uchar size = byte();
            if (size == 0) return true;
            if (!has(size)) return false;
            skip(size);
        }
    }

private:
    const uchar *p_;
    qsizetype n_;
    qsizetype pos_ = 0;
};

int toMs(int hundredths) { return hundredths <= 1 ? kDefaultGifDelayMs : hundredths * 10; }

}  // namespace

std::vector<int> ParseGifDelays(const QByteArray &data) {
    std::vector<int> delays;
    if (!data.startsWith("GIF87a") && !data.startsWith("GIF89a")) return delays;
    Reader r(data);
    if (!r.has(13)) return delays;
    r.skip(10);  // signature, version, logical screen width and height
    const uchar screenFlags = r.byte();
    r.skip(2);  // background colour, aspect ratio
    if (screenFlags & 0x80) {
        const qsizetype table = 3 * (qsizetype(2) << (screenFlags & 7));
        if (!r.has(table)) return delays;
        r.skip(table);
    }

    int pendingDelay = -1;  // from the last Graphic Control Extension, for the next image
    while (r.has(1)) {
        const uchar block = r.byte();
        if (block == 0x3B) break;  // trailer
        if (block == 0x21) {       // extension: label, then sub-blocks
            if (!r.has(2)) break;
            const uchar label = r.byte();
            const uchar size = r.byte();  // of the first sub-block
            if (!r.has(size)) break;
            if (label == 0xF9 && size >= 4) {
                r.skip(1);  // disposal and flags
                pendingDelay = r.le16();
                r.skip(size - 3);
            } else {
                r.skip(size);  // other extensions, and control blocks too short to hold a delay
            }
            if (size != 0 && !r.skipSubBlocks()) break;
        } else if (block == 0x2C) {  // image: descriptor, local colour table, LZW data
            if (!r.has(9)) break;
            r.skip(8);
            const uchar flags = r.byte();
            if (flags & 0x80) {
                const qsizetype table = 3 * (qsizetype(2) << (flags & 7));
                if (!r.has(table)) break;
                r.skip(table);
            }
            delays.push_back(toMs(pendingDelay < 0 ? 0 : pendingDelay));
            pendingDelay = -1;
            if (!r.has(1)) break;
            r.skip(1);  // LZW minimum code size
            if (!r.skipSubBlocks()) break;
        } else {
            break;  // not a GIF block: the structure is broken from here on
        }
    }
    return delays;
}

std::vector<int> ReadGifDelays(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // Mapped rather than read: only the block headers are touched, not the pixel data.
    const qint64 size = f.size();
    if (size <= 0 || size > (qint64(1) << 31)) return {};
    if (uchar *mem = f.map(0, size)) {
        const QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char *>(mem), qsizetype(size));
        std::vector<int> out = ParseGifDelays(view);
        f.unmap(mem);
        return out;
    }
    return ParseGifDelays(f.readAll());
}
