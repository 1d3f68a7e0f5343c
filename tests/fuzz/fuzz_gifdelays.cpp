// libFuzzer target: the GIF delay reader (ParseGifDelays) on arbitrary bytes,
// read in place from the fuzzer's buffer so a read past the end is caught.
// Checked: one delay per image descriptor at most; every delay is 100 ms
// (for 0 or 1 hundredths) or 20 ms to 655.35 s; and a cut file keeps the
// delays of the images before the cut (a prefix of the whole file's list).
#include <algorithm>

#include "fuzz_check.h"
#include "view/GifDelays.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray in = fuzz::view(data, size);
    const std::vector<int> delays = ParseGifDelays(in);
    FUZZ_CHECK(delays.size() <= size_t(std::count(in.begin(), in.end(), char(0x2C))));
    for (int d : delays) FUZZ_CHECK(d == kDefaultGifDelayMs || (d >= 20 && d <= 655350));

    if (size < 2) return 0;
    const size_t cut = size_t(data[size - 1]) * 131 % size;
    const std::vector<int> head = ParseGifDelays(fuzz::view(data, cut));
    FUZZ_CHECK(head.size() <= delays.size());
    FUZZ_CHECK(std::equal(head.begin(), head.end(), delays.begin()));
    return 0;
}
