#include "app/Trace.h"

#include <cstdio>

#include "app/PathBytes.h"

bool TraceEnabled() {
    static const bool on = qEnvironmentVariable("VELA_TRACE") == QLatin1String("1");
    return on;
}

void Trace(const QString &text) {
    if (!TraceEnabled()) return;
    // A file name in the text goes out as its own bytes: the trace names the very file.
    QByteArray bytes = PathBytes::ToBytes(text);
    if (bytes.isEmpty()) bytes = text.toUtf8();
    std::fprintf(stderr, "velaglance: %s\n", bytes.constData());
    std::fflush(stderr);
}
