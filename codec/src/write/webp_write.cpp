// WebP through libwebp's encoder. The quality value is the one the viewer's
// JPEG slider gives (1..100): below the top it is libwebp's lossy quality as
// it stands; at the top (100 and above) the picture is stored lossless, since
// nothing short of that keeps every pixel.
#include <webp/encode.h>

#include <new>

#include "../core/reason.h"
#include "encoders.h"

namespace vela {

namespace {

int to_bytes(const uint8_t *data, size_t size, const WebPPicture *pic) {
    auto *out = static_cast<Bytes *>(pic->custom_ptr);
    try {
        out->insert(out->end(), data, data + size);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return 1;
}

struct PictureGuard {
    WebPPicture *pic;
    ~PictureGuard() { WebPPictureFree(pic); }
};

}  // namespace

bool encode_webp(const Pixels &px, int quality, Bytes *out) {
    if (px.width > WEBP_MAX_DIMENSION || px.height > WEBP_MAX_DIMENSION) {
        fail_reason(VELA_REASON_FAILED, "WebP holds at most %d pixels a side, the picture is %dx%d",
                    WEBP_MAX_DIMENSION, px.width, px.height);
        return false;
    }
    const bool lossless = quality >= 100;
    if (quality < 1) quality = 1;
    WebPConfig config;
    if (!WebPConfigInit(&config)) return false;
    if (lossless) {
        // Level 6 of 9: near the smallest files at a fraction of the top level's time.
        if (!WebPConfigLosslessPreset(&config, 6)) return false;
    } else {
        config.quality = static_cast<float>(quality);
        config.method = 4;
    }
    config.thread_level = 1;
    if (!WebPValidateConfig(&config)) return false;

    WebPPicture pic;
    if (!WebPPictureInit(&pic)) return false;
    PictureGuard guard{&pic};
    pic.use_argb = lossless ? 1 : 0;
    pic.width = px.width;
    pic.height = px.height;
    if (!WebPPictureImportBGR(&pic, px.bits, static_cast<int>(px.stride))) {
        fail_reason(VELA_REASON_NO_MEMORY, "no memory to encode %dx%d pixels", px.width, px.height);
        return false;
    }
    pic.writer = to_bytes;
    pic.custom_ptr = out;
    if (!WebPEncode(&config, &pic)) {
        fail_reason(pic.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY ? VELA_REASON_NO_MEMORY : VELA_REASON_FAILED,
                    "WebP: the encoder failed (error %d)", static_cast<int>(pic.error_code));
        return false;
    }
    return true;
}

}  // namespace vela
