#include "progress.h"

#include <atomic>

#include "reason.h"

namespace vela {

static std::atomic<VelaProgressFunc> g_progress{nullptr};
static std::atomic<VelaCancelFunc> g_cancel{nullptr};

void set_callbacks(VelaProgressFunc progress, VelaCancelFunc cancel) {
    g_progress.store(progress, std::memory_order_release);
    g_cancel.store(cancel, std::memory_order_release);
}

bool cancel_requested() {
    VelaCancelFunc cancel = g_cancel.load(std::memory_order_acquire);
    if (!cancel) return false;
    uint8_t flag = 0;
    if (cancel(&flag) == 0 && flag == 0) return false;
    fail_reason(VELA_REASON_ABORTED, "cancelled before the decode started");
    return true;
}

static int32_t clamp32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : (v < 0 ? 0 : static_cast<int32_t>(v));
}

bool should_abort(int64_t done, int64_t total) {
    VelaProgressFunc progress = g_progress.load(std::memory_order_acquire);
    if (!progress || progress(clamp32(done), clamp32(total)) == 0) return false;
    fail_reason(VELA_REASON_ABORTED, "aborted by the progress callback");
    return true;
}

}  // namespace vela
