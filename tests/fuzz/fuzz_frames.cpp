// libFuzzer target: the socket frame reader (LocalChannel::TFrameReader) on an
// arbitrary byte stream. The first four bytes seed the chunking; the rest is
// the stream. The stream is read once whole and once in chunks of random size
// (empty ones too, as a socket can give). Checked:
//  - both readings give the same frames and end the same way;
//  - after every chunk, exactly the frames that end within the bytes fed so
//    far have come out (a frame is given as soon as its last byte is there,
//    nothing past its end is waited for or taken), and a broken header is
//    reported as soon as it is complete;
//  - every frame is the stream's bytes at its place, and encodes back to them;
//  - a hand-off frame's payload goes through the record reader like the server's.
#include <QtEndian>

#include <vector>

#include "app/LocalChannel.h"
#include "app/ViewerHandoff.h"
#include "fuzz_check.h"

using LocalChannel::TFrame;
using LocalChannel::TFrameReader;

namespace {

struct Expected {
    std::vector<qsizetype> ends;   // stream offset just past each frame
    qsizetype brokenAt = -1;       // offset past the header that is broken
};

// Where the frames of `s` end, walking the length fields on their own.
Expected walk(const QByteArray &s) {
    Expected e;
    qsizetype at = 0;
    while (s.size() - at >= LocalChannel::kHeaderSize) {
        const qint32 len = qFromLittleEndian<qint32>(s.constData() + at + 8);
        if (len < 0 || len > LocalChannel::kMaxPayload) {
            e.brokenAt = at + LocalChannel::kHeaderSize;
            break;
        }
        if (s.size() - at - LocalChannel::kHeaderSize < len) break;
        at += LocalChannel::kHeaderSize + len;
        e.ends.push_back(at);
    }
    return e;
}

void checkFrame(const QByteArray &s, qsizetype start, qsizetype end, const TFrame &f) {
    FUZZ_CHECK(f.Id == qFromLittleEndian<qint32>(s.constData() + start));
    FUZZ_CHECK(f.Param == qFromLittleEndian<qint32>(s.constData() + start + 4));
    FUZZ_CHECK(f.Payload == s.mid(start + LocalChannel::kHeaderSize, end - start - LocalChannel::kHeaderSize));
    FUZZ_CHECK(LocalChannel::EncodeFrame(f) == s.mid(start, end - start));
    if (f.Id == 2) {
        TViewerHandoff rec;
        const bool ok = ViewerHandoff::Decode(f.Payload.constData(), f.Payload.size(), rec);
        FUZZ_CHECK(ok == (f.Payload.size() == ViewerHandoff::kSize));
        if (ok) FUZZ_CHECK(ViewerHandoff::Decode(ViewerHandoff::Encode(rec).constData(), ViewerHandoff::kSize, rec));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    const uint32_t seed = qFromLittleEndian<quint32>(data);
    const QByteArray stream = fuzz::view(data + 4, size - 4);
    const Expected exp = walk(stream);

    // Whole.
    std::vector<TFrame> whole;
    TFrameReader::Result wholeEnd;
    {
        TFrameReader r;
        r.Feed(stream);
        TFrame f;
        while ((wholeEnd = r.Next(f)) == TFrameReader::Result::Frame) whole.push_back(f);
        FUZZ_CHECK(r.HasPartial() == (!exp.ends.empty() ? exp.ends.back() < stream.size() : !stream.isEmpty()));
    }
    FUZZ_CHECK(whole.size() == exp.ends.size());
    FUZZ_CHECK((wholeEnd == TFrameReader::Result::Broken) == (exp.brokenAt >= 0));
    for (size_t i = 0; i < whole.size(); ++i)
        checkFrame(stream, i ? exp.ends[i - 1] : 0, exp.ends[i], whole[i]);

    // In chunks. Small ones mostly, now and then up to a whole frame's worth.
    fuzz::Picker pick(seed);
    TFrameReader r;
    std::vector<TFrame> chunked;
    bool broken = false;
    qsizetype fed = 0;
    while (!broken) {
        const qsizetype room = stream.size() - fed;
        qsizetype n;
        switch (pick.below(8)) {
        case 0: n = 0; break;
        case 1: n = qsizetype(pick.below(uint32_t(room) + 1)); break;
        default: n = std::min<qsizetype>(room, pick.below(24)); break;
        }
        // A chunk of its own allocation, exactly sized.
        r.Feed(QByteArray(stream.constData() + fed, n));
        fed += n;
        TFrame f;
        TFrameReader::Result res;
        while ((res = r.Next(f)) == TFrameReader::Result::Frame) chunked.push_back(f);
        broken = res == TFrameReader::Result::Broken;
        // Exactly the frames complete within `fed`.
        size_t complete = 0;
        while (complete < exp.ends.size() && exp.ends[complete] <= fed) ++complete;
        FUZZ_CHECK(chunked.size() == complete);
        FUZZ_CHECK(broken == (exp.brokenAt >= 0 && exp.brokenAt <= fed));
        if (!broken) FUZZ_CHECK(r.HasPartial() == (fed > (complete ? exp.ends[complete - 1] : 0)));
        if (fed == stream.size()) break;
    }
    FUZZ_CHECK(chunked.size() == whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        FUZZ_CHECK(chunked[i].Id == whole[i].Id && chunked[i].Param == whole[i].Param);
        FUZZ_CHECK(chunked[i].Payload == whole[i].Payload);
    }
    return 0;
}
