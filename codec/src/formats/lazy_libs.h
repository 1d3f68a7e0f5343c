// libheif, libavif and libjxl are loaded on the first HEIF, AVIF or JPEG XL
// picture, not with the library: with the AV1 and HEVC codecs the first two
// pull in, they were most of what loading the library cost (about 20 ms and
// 4 MB here), and libjxl alone takes 5 ms to load, paid by every program start
// that never meets such a file.
//
// The functions the decoders call are reached through a table filled from the
// loaded library. heif_lib()/avif_lib() load on first call (thread-safe) and
// answer nullptr when the library is missing or lacks a function; the decoders
// then fail with a reason saying so.
#pragma once

#include <avif/avif.h>
#include <jxl/decode.h>
#include <jxl/encode.h>  // JxlColorEncodingSetToSRGB
#include <jxl/resizable_parallel_runner.h>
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

#define VELA_JXL_FUNCTIONS(X)                                                                              \
    X(JxlDecoderCreate) X(JxlDecoderDestroy) X(JxlDecoderRewind) X(JxlDecoderSubscribeEvents)                \
    X(JxlDecoderSetInput) X(JxlDecoderCloseInput) X(JxlDecoderProcessInput) X(JxlDecoderSetParallelRunner)   \
    X(JxlDecoderSetUnpremultiplyAlpha) X(JxlDecoderGetBasicInfo) X(JxlDecoderGetFrameHeader)                 \
    X(JxlDecoderSkipFrames) X(JxlDecoderGetColorAsEncodedProfile) X(JxlDecoderGetColorAsICCProfile)          \
    X(JxlDecoderGetICCProfileSize) X(JxlDecoderSetPreferredColorProfile) X(JxlDecoderSetImageOutCallback)   \
    X(JxlColorEncodingSetToSRGB)
// From libjxl_threads.
#define VELA_JXL_THREADS_FUNCTIONS(X)                                                                      \
    X(JxlResizableParallelRunner) X(JxlResizableParallelRunnerCreate) X(JxlResizableParallelRunnerDestroy)   \
    X(JxlResizableParallelRunnerSetThreads) X(JxlResizableParallelRunnerSuggestThreads)

#define VELA_LAZY_MEMBER(name) decltype(&::name) name = nullptr;
struct HeifLib {
    VELA_HEIF_FUNCTIONS(VELA_LAZY_MEMBER)
};
struct AvifLib {
    VELA_AVIF_FUNCTIONS(VELA_LAZY_MEMBER)
};
struct JxlLib {
    VELA_JXL_FUNCTIONS(VELA_LAZY_MEMBER)
    VELA_JXL_THREADS_FUNCTIONS(VELA_LAZY_MEMBER)
};
#undef VELA_LAZY_MEMBER

const HeifLib *heif_lib();
const AvifLib *avif_lib();
const JxlLib *jxl_lib();  // libjxl and libjxl_threads

}  // namespace vela
