// Diagnostics on stderr when the environment holds VELA_TRACE=1 (read once).
// There is no log; this is for people and tests watching a running viewer.
#pragma once

#include <QString>

bool TraceEnabled();
// Prints "velaglance: <text>" and a line break when tracing is on.
void Trace(const QString &text);

// With VELA_TRACE=1: "stage NAME: T ms after the process started" (the start
// is known to the kernel's clock tick, 10 ms here; stages are exact among
// themselves).
void TraceStage(const char *name);
