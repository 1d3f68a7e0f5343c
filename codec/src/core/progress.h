// The abort callbacks installed by SetViewProgressFunc, polled by every decoder.
#pragma once
#include <cstdint>

#include "velaimage.h"

namespace vela {

void set_callbacks(VelaProgressFunc progress, VelaCancelFunc cancel);

// Asks the cancel callback once, before a decode starts: true = don't start.
bool cancel_requested();

// Polled every band of rows (a few milliseconds of work at most): true = abort.
// `done` and `total` are informative only.
bool should_abort(int64_t done, int64_t total);

}  // namespace vela
