// libFuzzer target: the version note reader of companion files
// (ElfPackageNote) on arbitrary bytes, read in place from the fuzzer's buffer
// so a read past the end is caught. Checked: the version is empty or four
// numbers of at most 16 bits joined by dots.
#include <QStringList>

#include "fuzz_check.h"
#include "net/ElfPackageNote.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString version = ElfPackageNote::VersionOfImage(fuzz::view(data, size));
    if (version.isEmpty()) return 0;
    const QStringList parts = version.split(QLatin1Char('.'));
    FUZZ_CHECK(parts.size() == 4);
    for (const QString &p : parts) {
        bool ok = false;
        const int n = p.toInt(&ok);
        FUZZ_CHECK(ok && n >= 0 && n <= 65535);
    }
    return 0;
}
