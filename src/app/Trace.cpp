#include "app/Trace.h"

#include <cstdio>

bool TraceEnabled() {
    static const bool on = qEnvironmentVariable("VELA_TRACE") == QLatin1String("1");
    return on;
}

void Trace(const QString &text) {
    if (!TraceEnabled()) return;
    std::fprintf(stderr, "velaglance: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}
