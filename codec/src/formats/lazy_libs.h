// libheif and libavif are loaded on the first HEIF or AVIF picture, not with
// the library: with the AV1 and HEVC codecs they pull in, they are most of
// what loading the library costs (about 20 ms and 4 MB here), paid by every
// program start that never meets such a file.
//
// The functions the decoders call are reached through a table filled from the
// loaded library. heif_lib()/avif_lib() load on first call (thread-safe) and
// answer nullptr when the library is missing or lacks a function; the decoders
// then fail with a reason saying so.
#pragma once

#include <avif/avif.h>
#include <libheif/heif.h>

namespace vela {

#define VELA_HEIF_FUNCTIONS(X)                                                                             \
    X(heif_context_alloc) X(heif_context_free) X(heif_context_set_max_decoding_threads)                  \
    X(heif_context_read_from_memory_without_copy) X(heif_context_get_number_of_top_level_images)         \
    X(heif_context_get_image_handle) X(heif_image_handle_release) X(heif_image_handle_get_width)         \
    X(heif_image_handle_get_height) X(heif_image_handle_get_ispe_width) X(heif_image_handle_get_ispe_height) \
    X(heif_image_handle_has_alpha_channel) X(heif_image_handle_is_premultiplied_alpha)                   \
    X(heif_image_handle_get_number_of_thumbnails) X(heif_image_handle_get_thumbnail)                     \
    X(heif_image_handle_get_raw_color_profile_size) X(heif_image_handle_get_raw_color_profile)           \
    X(heif_image_handle_get_nclx_color_profile) X(heif_nclx_color_profile_free)                          \
    X(heif_decoding_options_alloc) X(heif_decoding_options_free) X(heif_decode_image)                    \
    X(heif_image_release) X(heif_image_get_width) X(heif_image_get_height)                               \
    X(heif_image_get_bits_per_pixel) X(heif_image_get_plane_readonly) X(heif_context_get_primary_image_ID) \
    X(heif_context_get_list_of_top_level_image_IDs) X(heif_image_handle_get_list_of_thumbnail_IDs)

#define VELA_AVIF_FUNCTIONS(X)                                                                             \
    X(avifDecoderCreate) X(avifDecoderDestroy) X(avifDecoderSetIOMemory) X(avifDecoderParse)             \
    X(avifDecoderNextImage) X(avifDecoderNthImage) X(avifDecoderReset) X(avifRGBImageSetDefaults)        \
    X(avifImageYUVToRGB) X(avifResultToString)

#define VELA_LAZY_MEMBER(name) decltype(&::name) name = nullptr;
struct HeifLib {
    VELA_HEIF_FUNCTIONS(VELA_LAZY_MEMBER)
};
struct AvifLib {
    VELA_AVIF_FUNCTIONS(VELA_LAZY_MEMBER)
};
#undef VELA_LAZY_MEMBER

const HeifLib *heif_lib();
const AvifLib *avif_lib();

}  // namespace vela
