// Why the last entry point call of this thread failed, or why its picture is
// only partly there: one of the VELA_REASON_* codes of velaimage.h plus a short
// English detail. Kept per thread, so that the load worker, the preloader and
// the thumbnail threads each read their own.
#pragma once
#include <cstdint>

#include "velaimage.h"

namespace vela {

// Records a failure unless this call recorded one already. The first failure
// is the cause; what follows is its consequence (an abort surfaces again as a
// libjpeg error, a refused size as a failed allocation), so it must not hide it.
void fail_reason(int32_t code, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Replaces whatever was recorded: the entry points start each call clean, and
// a load that succeeds ends with "none" or "partial".
void set_reason(int32_t code, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void clear_reason();

int32_t reason_code();
const char *reason_detail();

}  // namespace vela
