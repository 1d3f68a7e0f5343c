// Rasterising the SVG that the metafile decoders produce, through librsvg and
// cairo. Both are loaded on first use (dlopen), not linked: they pull in a
// large part of the desktop stack, and the viewer loads this library at start
// for every picture type, most of which never need them.
#pragma once
#include <cstddef>
#include <string>

#include "../core/image.h"

namespace vela {

// Renders the SVG document `svg` scaled to fill w x h into `out` (allocated
// here, no orientation), composited over white. False when librsvg or cairo
// can't be loaded, the document is invalid, or the size is refused.
bool render_svg(const std::string &svg, int w, int h, Output &out);

// The converter from EMF to SVG (libemf2svg), loaded the same way. Returns
// false when it can't be loaded or the metafile is refused. `w` and `h` set
// the document's size.
bool emf_to_svg(const uint8_t *emf, size_t size, int w, int h, std::string *svg);

}  // namespace vela
