// libFuzzer target: the mount-table reader (MountFsTypeOf) on arbitrary
// mountinfo text. The input is "path NUL mountinfo"; without a NUL all of it
// is the table and a fixed path is asked. Checked:
//  - the answer is empty or the type field of one of the lines;
//  - a line added last that mounts the path itself (its name escaped the way
//    the kernel does) decides the answer, whatever came before.
#include <QList>

#include "browse/NetworkFolder.h"
#include "fuzz_check.h"

namespace {

// The kernel's escapes for the mount point field: space, tab, newline, backslash.
QByteArray escaped(const QByteArray &s) {
    QByteArray out;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            const uchar u = uchar(c);
            out.append('\\');
            out.append(char('0' + (u >> 6)));
            out.append(char('0' + ((u >> 3) & 7)));
            out.append(char('0' + (u & 7)));
        } else {
            out.append(c);
        }
    }
    return out;
}

bool isTypeOfSomeLine(const QByteArray &table, const QByteArray &type) {
    for (const QByteArray &line : table.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        for (qsizetype i = 6; i + 1 < f.size(); ++i)
            if (f[i] == "-" && f[i + 1] == type) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray in = fuzz::view(data, size);
    const qsizetype nul = in.indexOf('\0');
    const QByteArray path = nul >= 0 ? in.left(nul) : QByteArrayLiteral("/home/ann/Pictures/2024");
    const QByteArray table = nul >= 0 ? in.mid(nul + 1) : in;

    const QByteArray type = MountFsTypeOf(table, path);
    if (!type.isEmpty()) FUZZ_CHECK(isTypeOfSomeLine(table, type));
    IsNetworkFsType(type);

    const QByteArray own = "\n9999 1 0:99 / " + escaped(path) + " rw,relatime shared:1 - fuzzfs none rw\n";
    FUZZ_CHECK(MountFsTypeOf(table + own, path) == "fuzzfs");
    return 0;
}
