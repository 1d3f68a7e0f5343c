#include "flash/SwfTimeline.h"

#include <QtEndian>

namespace SwfTimeline {

namespace {

constexpr int kTagEnd = 0;
constexpr int kTagShowFrame = 1;
constexpr int kTagDoAction = 12;
constexpr int kTagFileAttributes = 69;
constexpr uint8_t kFileAttrAs3 = 0x08;

constexpr uint8_t kActionEnd = 0x00;
constexpr uint8_t kActionPlay = 0x06;
constexpr uint8_t kActionStop = 0x07;
constexpr uint8_t kActionGotoFrame = 0x81;
constexpr uint8_t kActionTrace = 0x26;
constexpr uint8_t kActionGetVariable = 0x1c;
constexpr uint8_t kActionSetVariable = 0x1d;
constexpr uint8_t kActionIf = 0x9d;
constexpr const char *kJumpedVariable = "__vela_jumped";
constexpr uint8_t kActionPush = 0x96;

// The body after the 8-byte header, uncompressed; empty when unreadable.
QByteArray body(const QByteArray &bytes, char *signature) {
    if (bytes.size() < 8) return {};
    const char s = bytes[0];
    if (bytes[1] != 'W' || bytes[2] != 'S' || (s != 'F' && s != 'C' && s != 'Z')) return {};
    *signature = s;
    const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + 4);
    if (length < 8 || length > kMaxBytes) return {};
    if (s == 'F') return bytes.mid(8, qMin<qint64>(bytes.size(), length) - 8);
    if (s == 'Z') return {};  // LZMA: played as it is
    // qUncompress wants the expected size first, big-endian.
    QByteArray z(4, '\0');
    qToBigEndian<quint32>(length - 8, z.data());
    z.append(bytes.constData() + 8, bytes.size() - 8);
    QByteArray out = qUncompress(z);
    if (out.size() > qint64(length - 8)) out.truncate(length - 8);
    return out;
}

// Offset of the first tag after the frame rectangle, rate and count; -1 when short.
qint64 headerEnd(const QByteArray &b, TMovie *m) {
    if (b.isEmpty()) return -1;
    const int nbits = uchar(b[0]) >> 3;
    const qint64 rectBytes = (5 + 4 * nbits + 7) / 8;
    if (b.size() < rectBytes + 4) return -1;
    const auto *p = reinterpret_cast<const uchar *>(b.constData()) + rectBytes;
    m->frameRate = p[1] + p[0] / 256.0;
    m->frameCount = p[2] | (p[3] << 8);
    return rectBytes + 4;
}

struct TTag {
    int code = 0;
    qint64 start = 0;    // of the tag header
    qint64 dataStart = 0;
    qint64 length = 0;
};

// The tag at `at`; false when it runs past the end.
bool readTag(const QByteArray &b, qint64 at, TTag *t) {
    if (at + 2 > b.size()) return false;
    const auto *p = reinterpret_cast<const uchar *>(b.constData());
    const int head = p[at] | (p[at + 1] << 8);
    t->code = head >> 6;
    t->start = at;
    t->length = head & 0x3f;
    t->dataStart = at + 2;
    if (t->length == 0x3f) {
        if (at + 6 > b.size()) return false;
        t->length = qFromLittleEndian<quint32>(p + at + 2);
        t->dataStart = at + 6;
    }
    return t->dataStart + t->length <= b.size();
}

void putTag(QByteArray &out, int code, const QByteArray &data) {
    // The long form always: simpler, and every reader accepts it.
    const quint16 head = quint16((code << 6) | 0x3f);
    char h[6];
    qToLittleEndian<quint16>(head, h);
    qToLittleEndian<quint32>(quint32(data.size()), h + 2);
    out.append(h, 6);
    out.append(data);
}

void putAction(QByteArray &a, uint8_t code, const QByteArray &payload = {}) {
    a.append(char(code));
    if (code >= 0x80) {
        char len[2];
        qToLittleEndian<quint16>(quint16(payload.size()), len);
        a.append(len, 2);
        a.append(payload);
    }
}

// trace("vela_frame:<n>"): the player hands trace output to the page
// whatever the movie's script access, unlike fscommand.
QByteArray frameReport(int frame) {
    QByteArray payload(1, '\0');  // push type: string
    payload.append(kFrameTrace);
    payload.append(QByteArray::number(frame));
    payload.append('\0');
    QByteArray a;
    putAction(a, kActionPush, payload);
    putAction(a, kActionTrace);
    putAction(a, kActionEnd);
    return a;
}

// The jump sits on the first frame, which plays again each time the movie
// loops: a variable of the main timeline lets it act once per load.
QByteArray jump(int frame, bool play) {
    QByteArray name(1, '\0');  // push type: string
    name.append(kJumpedVariable);
    name.append('\0');
    QByteArray setFlag = name;
    setFlag.append(char(5)).append(char(1));  // push type: boolean, true

    QByteArray body;
    putAction(body, kActionPush, setFlag);
    putAction(body, kActionSetVariable);
    char f[2];
    qToLittleEndian<quint16>(quint16(frame), f);
    putAction(body, kActionGotoFrame, QByteArray(f, 2));
    putAction(body, play ? kActionPlay : kActionStop);

    QByteArray a;
    putAction(a, kActionPush, name);
    putAction(a, kActionGetVariable);
    char skip[2];
    qToLittleEndian<qint16>(qint16(body.size()), skip);
    putAction(a, kActionIf, QByteArray(skip, 2));  // already jumped: over the body
    a.append(body);
    putAction(a, kActionEnd);
    return a;
}

}  // namespace

TMovie Inspect(const QByteArray &bytes) {
    TMovie m;
    char sig = 0;
    if (bytes.size() >= 8 && bytes[0] == 'Z' && bytes.startsWith("ZWS")) {
        m.valid = true;
        m.version = uchar(bytes[3]);
        return m;  // header fields lie inside the LZMA stream
    }
    const QByteArray b = body(bytes, &sig);
    qint64 at = headerEnd(b, &m);
    if (at < 0) return m;
    m.valid = true;
    m.version = uchar(bytes[3]);
    m.markable = true;
    TTag t;
    while (readTag(b, at, &t)) {
        if (t.code == kTagFileAttributes && t.length >= 1 && (uchar(b[t.dataStart]) & kFileAttrAs3))
            m.markable = false;
        if (t.code == kTagEnd) return m;
        at = t.dataStart + t.length;
    }
    // A timeline that runs off the end is played, not marked.
    m.markable = false;
    return m;
}

QByteArray Mark(const QByteArray &bytes, int startFrame, bool play) {
    const TMovie m = Inspect(bytes);
    if (!m.markable || m.frameCount < 1) return {};
    char sig = 0;
    const QByteArray b = body(bytes, &sig);
    TMovie again;
    qint64 at = headerEnd(b, &again);

    QByteArray out("FWS");
    out.append(char(m.version));
    out.append(4, '\0');  // length, below
    out.append(b.constData(), at);
    int frame = 0;
    TTag t;
    while (readTag(b, at, &t)) {
        if (t.code == kTagShowFrame) {
            putTag(out, kTagDoAction, frameReport(frame));
            if (frame == 0 && startFrame > 0 && startFrame < m.frameCount)
                putTag(out, kTagDoAction, jump(startFrame, play));
            else if (frame == 0 && startFrame == 0 && !play)
                putTag(out, kTagDoAction, jump(0, false));
            ++frame;
        }
        out.append(b.constData() + t.start, t.dataStart + t.length - t.start);
        if (t.code == kTagEnd) break;
        at = t.dataStart + t.length;
    }
    if (out.size() > kMaxBytes) return {};
    qToLittleEndian<quint32>(quint32(out.size()), out.data() + 4);
    return out;
}

}  // namespace SwfTimeline
