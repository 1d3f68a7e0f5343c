#include "svg_render.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "../core/limits.h"
#include "../core/progress.h"

namespace vela {

namespace {

// The few entry points we use, declared here so the build needs none of the
// libraries' headers (their layouts never cross: only opaque pointers).
struct RsvgRect {
    double x, y, width, height;
};
struct GErrorLike {
    uint32_t domain;
    int code;
    char *message;
};

struct Api {
    bool ok = false;
    void *(*handle_new_from_data)(const uint8_t *, size_t, GErrorLike **) = nullptr;
    int (*render_document)(void *, void *, const RsvgRect *, GErrorLike **) = nullptr;
    void (*object_unref)(void *) = nullptr;
    void (*error_free)(GErrorLike *) = nullptr;
    void *(*surface_create)(int, int, int) = nullptr;
    int (*surface_status)(void *) = nullptr;
    void (*surface_flush)(void *) = nullptr;
    unsigned char *(*surface_data)(void *) = nullptr;
    int (*surface_stride)(void *) = nullptr;
    void (*surface_destroy)(void *) = nullptr;
    void *(*create)(void *) = nullptr;
    void (*destroy)(void *) = nullptr;
    int (*emf2svg)(char *, size_t, char **, size_t *, void *) = nullptr;
};

template <typename T>
bool sym(void *lib, const char *name, T *fn) {
    *fn = lib ? reinterpret_cast<T>(dlsym(lib, name)) : nullptr;
    return *fn != nullptr;
}

const Api &api() {
    static Api a;
    static std::once_flag once;
    std::call_once(once, [] {
        // The handles stay open for the life of the process.
        void *rsvg = dlopen("librsvg-2.so.2", RTLD_NOW | RTLD_LOCAL);
        void *gobj = dlopen("libgobject-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        void *glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        void *cairo = dlopen("libcairo.so.2", RTLD_NOW | RTLD_LOCAL);
        a.ok = sym(rsvg, "rsvg_handle_new_from_data", &a.handle_new_from_data) &&
               sym(rsvg, "rsvg_handle_render_document", &a.render_document) &&
               sym(gobj, "g_object_unref", &a.object_unref) && sym(glib, "g_error_free", &a.error_free) &&
               sym(cairo, "cairo_image_surface_create", &a.surface_create) &&
               sym(cairo, "cairo_surface_status", &a.surface_status) &&
               sym(cairo, "cairo_surface_flush", &a.surface_flush) &&
               sym(cairo, "cairo_image_surface_get_data", &a.surface_data) &&
               sym(cairo, "cairo_image_surface_get_stride", &a.surface_stride) &&
               sym(cairo, "cairo_surface_destroy", &a.surface_destroy) && sym(cairo, "cairo_create", &a.create) &&
               sym(cairo, "cairo_destroy", &a.destroy);
        void *emf = dlopen("libemf2svg.so.1", RTLD_NOW | RTLD_LOCAL);
        sym(emf, "emf2svg", &a.emf2svg);
    });
    return a;
}

constexpr int kArgb32 = 0;  // CAIRO_FORMAT_ARGB32

// libemf2svg's option block (generatorOptions in its header).
struct EmfOptions {
    char *name_space;
    bool verbose;
    bool emfplus;
    bool svg_delimiter;
    double img_height;
    double img_width;
};

}  // namespace

bool render_svg(const std::string &svg, int w, int h, Output &out) {
    const Api &a = api();
    if (!a.ok || !dims_ok(w, h) || w > 32767 || h > 32767) return false;  // cairo's own limit
    GErrorLike *err = nullptr;
    void *handle = a.handle_new_from_data(reinterpret_cast<const uint8_t *>(svg.data()), svg.size(), &err);
    if (err) a.error_free(err), err = nullptr;
    if (!handle) return false;
    bool ok = false;
    void *surface = a.surface_create(kArgb32, w, h);
    if (surface && a.surface_status(surface) == 0) {
        void *cr = a.create(surface);
        const RsvgRect viewport{0, 0, static_cast<double>(w), static_cast<double>(h)};
        ok = a.render_document(handle, cr, &viewport, &err) != 0;
        if (err) a.error_free(err);
        a.destroy(cr);
        a.surface_flush(surface);
        const unsigned char *px = a.surface_data(surface);
        const int stride = a.surface_stride(surface);
        ok = ok && px && !should_abort(0, h) && out.allocate(w, h);
        for (int y = 0; ok && y < h; ++y) {
            // Premultiplied ARGB in native order (B, G, R, A on little-endian):
            // over white is c + (255 - a).
            const unsigned char *s = px + static_cast<ptrdiff_t>(y) * stride;
            uint8_t *d = out.row(y);
            for (int x = 0; x < w; ++x, s += 4, d += 3) {
                const int inv = 255 - s[3];
                d[0] = static_cast<uint8_t>(std::min(255, s[0] + inv));
                d[1] = static_cast<uint8_t>(std::min(255, s[1] + inv));
                d[2] = static_cast<uint8_t>(std::min(255, s[2] + inv));
            }
        }
    }
    if (surface) a.surface_destroy(surface);
    a.object_unref(handle);
    return ok;
}

bool emf_to_svg(const uint8_t *emf, size_t size, int w, int h, std::string *svg) {
    const Api &a = api();
    if (!a.emf2svg) return false;
    char ns[] = "svg";
    EmfOptions opt{ns, false, true, true, static_cast<double>(h), static_cast<double>(w)};
    // The converter takes a mutable buffer; give it a copy.
    char *copy = static_cast<char *>(std::malloc(size ? size : 1));
    if (!copy) return false;
    std::memcpy(copy, emf, size);
    char *text = nullptr;
    size_t len = 0;
    const int rc = a.emf2svg(copy, size, &text, &len, &opt);
    std::free(copy);
    const bool ok = rc != 0 && text && len > 0;
    if (ok) svg->assign(text, len);
    std::free(text);
    return ok;
}

}  // namespace vela
