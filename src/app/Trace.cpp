#include "app/Trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <time.h>
#include <unistd.h>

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

namespace {

// Milliseconds on the boot clock when this process was started.
double processStartMs() {
    // A launcher that knows better (the exact moment it started this program,
    // on the boot clock, in nanoseconds) says so: the kernel's figure below
    // counts in clock ticks of 10 ms.
    if (const char *t0 = std::getenv("VELA_TRACE_T0_NS")) {
        char *end = nullptr;
        const unsigned long long ns = std::strtoull(t0, &end, 10);
        if (end != t0 && *end == 0 && ns > 0) return double(ns) / 1e6;
    }
    FILE *f = std::fopen("/proc/self/stat", "r");
    if (!f) return -1;
    char buf[1024];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // The command name (field 2) may hold spaces: count fields after its ')'.
    const char *p = std::strrchr(buf, ')');
    if (!p) return -1;
    unsigned long long start = 0;
    int field = 2;
    for (const char *q = p + 1; *q; ++q) {
        if (*q == ' ' && ++field == 22) {
            start = std::strtoull(q + 1, nullptr, 10);
            break;
        }
    }
    return double(start) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double bootClockMs() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

}  // namespace

void TraceStage(const char *name) {
    if (!TraceEnabled()) return;
    static const double start = processStartMs();
    std::fprintf(stderr, "velaglance: stage %s: %.1f ms after the process started\n", name, bootClockMs() - start);
    std::fflush(stderr);
}
