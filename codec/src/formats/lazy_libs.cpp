#include "lazy_libs.h"

#include <dlfcn.h>

#include <mutex>

namespace vela {

namespace {

// Opens `soname` and fills every member named in the list; false when the
// library or any function is missing (the table is then not used).
template <typename Table>
bool load(const char *soname, Table &t, void (*fill)(void *, Table &, bool &)) {
    void *h = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!h) return false;
    bool ok = true;
    fill(h, t, ok);
    // Kept open for the life of the process: decoders hold its functions.
    return ok;
}

template <typename F>
void resolve(void *h, const char *name, F &slot, bool &ok) {
    slot = reinterpret_cast<F>(dlsym(h, name));
    if (!slot) ok = false;
}

}  // namespace

const HeifLib *heif_lib() {
    static HeifLib table;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        loaded = load<HeifLib>(VELA_HEIF_SONAME, table, [](void *h, HeifLib &t, bool &ok) {
#define VELA_RESOLVE(name) resolve(h, #name, t.name, ok);
            VELA_HEIF_FUNCTIONS(VELA_RESOLVE)
#undef VELA_RESOLVE
        });
    });
    return loaded ? &table : nullptr;
}

const AvifLib *avif_lib() {
    static AvifLib table;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        loaded = load<AvifLib>(VELA_AVIF_SONAME, table, [](void *h, AvifLib &t, bool &ok) {
#define VELA_RESOLVE(name) resolve(h, #name, t.name, ok);
            VELA_AVIF_FUNCTIONS(VELA_RESOLVE)
#undef VELA_RESOLVE
        });
    });
    return loaded ? &table : nullptr;
}

const JxlLib *jxl_lib() {
    static JxlLib table;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        loaded = load<JxlLib>(VELA_JXL_SONAME, table, [](void *h, JxlLib &t, bool &ok) {
#define VELA_RESOLVE(name) resolve(h, #name, t.name, ok);
                     VELA_JXL_FUNCTIONS(VELA_RESOLVE)
#undef VELA_RESOLVE
                 }) &&
                 load<JxlLib>(VELA_JXL_THREADS_SONAME, table, [](void *h, JxlLib &t, bool &ok) {
#define VELA_RESOLVE(name) resolve(h, #name, t.name, ok);
                     VELA_JXL_THREADS_FUNCTIONS(VELA_RESOLVE)
#undef VELA_RESOLVE
                 });
    });
    return loaded ? &table : nullptr;
}

}  // namespace vela
