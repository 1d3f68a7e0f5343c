// libFuzzer target: the HTTP client's answer parser (THttpResponseParser) on
// arbitrary server bytes, fed in pieces whose size byte 0 picks, then closed;
// and the URL, proxy and no_proxy readers on the same bytes as text.
// Checked: the caps hold (body, header lines); any split of the same bytes
// gives the same outcome; a failure always carries a code and a finished
// answer none; the request target never holds a blank or a line break.
#include "fuzz_check.h"
#include "net/HttpResponse.h"
#include "net/HttpUrl.h"

namespace {

struct TOutcome {
    THttpResponseParser::Phase phase;
    int status, error;
    QByteArray body;
};

TOutcome parse(const QByteArray &answer, qsizetype piece, bool head, const THttpLimits &limits) {
    THttpResponseParser p(limits, head);
    QByteArray body;
    for (qsizetype at = 0; at < answer.size(); at += piece) {
        // Views into the input, so a read past a piece's end is seen.
        p.Feed(answer.constData() + at, qMin(piece, answer.size() - at));
        body += p.TakeBody();
    }
    p.Close();
    body += p.TakeBody();
    FUZZ_CHECK(p.LinesReceived() <= limits.MaxHeaderLines);
    FUZZ_CHECK(body.size() <= limits.MaxBody);
    FUZZ_CHECK(p.State() == THttpResponseParser::Phase::Done || p.State() == THttpResponseParser::Phase::Failed);
    FUZZ_CHECK((p.State() == THttpResponseParser::Phase::Failed) == (p.ErrorCode() != 0));
    return {p.State(), p.StatusCode(), p.ErrorCode(), body};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const qsizetype piece = 1 + (data[0] & 0x3F);
    const bool head = (data[0] & 0x40) != 0;
    const QByteArray answer = fuzz::view(data + 1, size - 1);
    // Small caps, so that the fuzzer reaches them.
    THttpLimits limits;
    limits.MaxLine = 256;
    limits.MaxHeaderLines = 16;
    limits.MaxBody = 4096;
    const TOutcome split = parse(answer, piece, head, limits);
    const TOutcome whole = parse(answer, answer.size() + 1, head, limits);
    FUZZ_CHECK(split.phase == whole.phase && split.status == whole.status && split.error == whole.error);
    FUZZ_CHECK(split.body == whole.body);

    const THttpUrl url = ParseHttpUrl(answer);
    const QByteArray target = EncodeRequestTarget(url.Path);
    for (const char c : target) FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20 && c != 0x7F);
    (void)DocumentNameOf(target);
    const THttpProxy proxy = ParseHttpProxy(answer, answer);
    FUZZ_CHECK(proxy.Host.isEmpty() || IsSafeHostName(proxy.Host));
    (void)HttpHostBypassesProxy(url.Host, proxy.NoProxy);
    return 0;
}
