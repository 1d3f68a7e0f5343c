#include "reason.h"

#include <cstdarg>
#include <cstdio>

namespace vela {

namespace {

struct Reason {
    int32_t code = VELA_REASON_NONE;
    char detail[256] = "";
};

thread_local Reason t_reason;

void record(int32_t code, const char *fmt, va_list ap) {
    t_reason.code = code;
    if (!fmt || std::vsnprintf(t_reason.detail, sizeof t_reason.detail, fmt, ap) < 0) t_reason.detail[0] = 0;
}

}  // namespace

void fail_reason(int32_t code, const char *fmt, ...) {
    if (t_reason.code != VELA_REASON_NONE) return;
    va_list ap;
    va_start(ap, fmt);
    record(code, fmt, ap);
    va_end(ap);
}

void set_reason(int32_t code, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    record(code, fmt, ap);
    va_end(ap);
}

void clear_reason() {
    t_reason.code = VELA_REASON_NONE;
    t_reason.detail[0] = 0;
}

int32_t reason_code() { return t_reason.code; }

const char *reason_detail() { return t_reason.detail; }

}  // namespace vela
