// Movies for the Flash tests: an uncompressed header, then one frame per
// colour, each a rectangle of that colour over the whole stage. Optional
// actions run on the first frame.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QtEndian>

namespace swf_test {

class BitWriter {
public:
    void put(quint32 value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (used_ == 0) bytes_.append('\0');
            if ((value >> i) & 1u) bytes_[bytes_.size() - 1] = char(uchar(bytes_.back()) | (0x80 >> used_));
            used_ = (used_ + 1) % 8;
        }
    }
    void putSigned(qint32 value, int bits) { put(quint32(value) & ((bits >= 32) ? ~0u : ((1u << bits) - 1)), bits); }
    QByteArray take() {
        used_ = 0;
        return std::exchange(bytes_, {});
    }

private:
    QByteArray bytes_;
    int used_ = 0;
};

// Bits for a signed value.
inline int signedBits(qint32 v) {
    quint32 m = quint32(v < 0 ? ~v : v);
    int n = 1;
    while (m) {
        ++n;
        m >>= 1;
    }
    return n;
}

inline QByteArray rect(qint32 xmax, qint32 ymax) {
    const int n = qMax(signedBits(xmax), signedBits(ymax));
    BitWriter w;
    w.put(quint32(n), 5);
    w.putSigned(0, n);
    w.putSigned(xmax, n);
    w.putSigned(0, n);
    w.putSigned(ymax, n);
    return w.take();
}

inline QByteArray tag(int code, const QByteArray &data) {
    QByteArray out;
    char h[6];
    if (data.size() < 0x3f) {
        qToLittleEndian<quint16>(quint16((code << 6) | data.size()), h);
        out.append(h, 2);
    } else {
        qToLittleEndian<quint16>(quint16((code << 6) | 0x3f), h);
        qToLittleEndian<quint32>(quint32(data.size()), h + 2);
        out.append(h, 6);
    }
    return out + data;
}

inline QByteArray u16(int v) {
    char b[2];
    qToLittleEndian<quint16>(quint16(v), b);
    return QByteArray(b, 2);
}

// A filled rectangle shape of `w` x `h` twips.
inline QByteArray shape(int id, QColor c, qint32 w, qint32 h) {
    QByteArray d = u16(id) + rect(w, h);
    d.append(char(1));  // one fill style: solid
    d.append(char(0));
    d.append(char(c.red())).append(char(c.green())).append(char(c.blue()));
    d.append(char(0));  // no line styles
    BitWriter b;
    b.put(1, 4);  // fill bits
    b.put(0, 4);  // line bits
    // Style change: fill style 1, move to (0, 0).
    b.put(0, 1);
    b.put(0b00101, 5);
    b.put(2, 5);
    b.putSigned(0, 2);
    b.putSigned(0, 2);
    b.put(1, 1);
    const int n = qMax(signedBits(w), signedBits(h));
    auto edge = [&](bool vertical, qint32 delta) {
        b.put(1, 1);  // edge
        b.put(1, 1);  // straight
        b.put(quint32(n - 2), 4);
        b.put(0, 1);  // not general
        b.put(vertical ? 1 : 0, 1);
        b.putSigned(delta, n);
    };
    edge(false, w);
    edge(true, h);
    edge(false, -w);
    edge(true, -h);
    b.put(0, 6);  // end of shape
    return d + b.take();
}

// An action that asks for `url` into `target` (getURL).
inline QByteArray getUrl(const QString &url, const QString &target) {
    QByteArray payload = url.toUtf8() + '\0' + target.toUtf8() + '\0';
    return QByteArray(1, char(0x83)) + u16(int(payload.size())) + payload;
}

// The movie: `colours.size()` frames of `w` x `h` pixels at `fps`.
inline QByteArray Movie(const QList<QColor> &colours, int w = 160, int h = 120, int fps = 8,
                        const QByteArray &firstFrameActions = {}) {
    QByteArray tags = tag(9, QByteArray("\xff\xff\xff", 3));  // white background
    for (int i = 0; i < colours.size(); ++i) {
        tags += tag(2, shape(i + 1, colours[i], w * 20, h * 20));
        // Frame 0 places the shape; later frames replace the character at depth 1.
        QByteArray place(1, char(i == 0 ? 0x02 : 0x03));
        place += u16(1) + u16(i + 1);
        tags += tag(26, place);
        if (i == 0 && !firstFrameActions.isEmpty()) tags += tag(12, firstFrameActions + QByteArray(1, '\0'));
        tags += tag(1, {});
    }
    tags += tag(0, {});
    QByteArray body = rect(w * 20, h * 20) + u16(fps << 8) + u16(int(colours.size())) + tags;
    QByteArray out("FWS");
    out.append(char(8));
    char len[4];
    qToLittleEndian<quint32>(quint32(8 + body.size()), len);
    out.append(len, 4);
    return out + body;
}

}  // namespace swf_test
