/*
 * velaimage.h - the C interface of libVelaImage.so, the image codec library.
 *
 * Every decode, encode, EXIF read and lossless JPEG rotation of the viewer goes
 * through these entry points. The interface is plain C: no C++ types cross it.
 *
 * Conventions
 *  - Strings are NUL-terminated UTF-16 (char16_t) file names. A Linux file
 *    name is bytes and need not be UTF-8: a lone surrogate U+DC80..U+DCFF
 *    stands for the raw byte 0x80..0xFF of a non-UTF-8 name (a GBK name
 *    "\xC4\xE3.jpg" is u"\xDCC4\xDCE3.jpg"). Every other unpaired surrogate
 *    makes the call fail.
 *  - Results are one byte: 1 = success, 0 = failure. A failure has no other
 *    side effect on files; a bitmap may have been resized. VelaGetLastError
 *    tells why the last call of the calling thread failed.
 *  - Every entry point may be called from several threads at once.
 *  - Bitmaps are the caller's: the library decodes straight into the caller's
 *    memory through VelaBitmap.resize, so a 24-megapixel picture is never copied
 *    twice.
 *
 * Limits
 *  - A picture whose width * height exceeds the pixel budget is refused before
 *    anything is allocated. The budget is 256 megapixels unless the environment
 *    variable VELA_MAX_PIXELS holds another positive number (read once, at
 *    VelaInit or the first decode).
 *  - Corrupt input gives 0; never a crash, a hang or a read past the data.
 *
 * Pictures cut short
 *  - A JPEG, PNG or TIFF whose data ends early (or turns bad part way) decodes
 *    as far as it can: the rows that decoded are delivered and the rest is
 *    mid grey (0x80 in every channel). Such a decode returns 1 and
 *    VelaGetLastError answers VELA_REASON_PARTIAL. At least the first rows
 *    must decode (one strip of a TIFF, one row of 8 or 16 pixels of a JPEG,
 *    one row of a PNG); a file that breaks earlier, or whose header is damaged,
 *    still fails with VELA_REASON_DAMAGED. A progressive JPEG or interlaced PNG
 *    cut after its first pass shows every row, coarser than it should be.
 */
#ifndef VELAIMAGE_H
#define VELAIMAGE_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VELA_BUILDING_LIBRARY)
#define VELA_API __attribute__((visibility("default")))
#else
#define VELA_API
#endif

typedef uint8_t VelaBool;

/*
 * The program's in-memory 24-bit bitmap.
 *
 * struct_size  sizeof(VelaBitmap) as the caller knows it; lets the struct grow.
 *              The library refuses a bitmap whose struct_size is smaller than
 *              the struct this header declares: the call returns 0 with
 *              VELA_REASON_BAD_CALL and neither resizes nor writes the bitmap.
 *              A larger value (a caller built against a later header) is fine.
 * width/height current size in pixels.
 * stride       bytes per row (>= 3 * width); rows are top-down.
 * bits         3 bytes per pixel in the order blue, green, red.
 * owner        the program's object; the library never touches it.
 * resize       sets the size to width x height and returns the new bits (with
 *              width, height and stride updated), or NULL when the memory can't
 *              be had. Called by the library before it writes pixels; the
 *              library writes only inside [bits, bits + stride * height).
 */
typedef struct VelaBitmap VelaBitmap;
struct VelaBitmap {
    uint32_t struct_size;
    int32_t width, height;
    int32_t stride;
    uint8_t *bits;
    void *owner;
    uint8_t *(*resize)(VelaBitmap *self, int32_t width, int32_t height);
};

/*
 * Callbacks polled during a decode. The library calls the progress callback
 * (arguments: rows done, rows in all; the viewer ignores them) at least every
 * band of rows; a non-zero answer aborts the decode, which then returns 0.
 * The cancel callback stores the abort flag at the byte it is given and returns
 * it; the library calls it before starting a decode.
 */
typedef uint8_t (*VelaProgressFunc)(int32_t done, int32_t total);
typedef uint8_t (*VelaCancelFunc)(uint8_t *abort_flag);

/*
 * The GPS record filled by MyReadParametersOfEXIF. The caller clears `valid`
 * before the call; the library sets it to 1 when the file holds a position and
 * writes latitude and longitude as signed decimal degrees, NUL-terminated ASCII
 * ("31.230416", "-122.419416"; south and west are negative).
 */
typedef struct VelaExifGPS {
    uint8_t valid;
    char latitude[32];
    char longitude[32];
} VelaExifGPS;

/*
 * The reasons VelaGetLastError answers.
 *  VELA_REASON_NONE         the last call succeeded, whole.
 *  VELA_REASON_FILE         the file can't be opened or read: missing, no
 *                           permission, not a regular file.
 *  VELA_REASON_UNSUPPORTED  the content is no picture type the library reads.
 *  VELA_REASON_DAMAGED      a known type, but damaged (or a variant of it the
 *                           decoder doesn't know); includes empty files.
 *  VELA_REASON_PARTIAL      not a failure: the decode returned 1 with only part
 *                           of the picture, the rest grey (see "Pictures cut
 *                           short" above).
 *  VELA_REASON_TOO_LARGE    width * height exceeds the pixel budget, or a file
 *                           too large to read into memory.
 *  VELA_REASON_NO_MEMORY    memory ran out, or the bitmap's resize callback
 *                           answered NULL (or with less than asked).
 *  VELA_REASON_ABORTED      the progress or cancel callback asked to stop.
 *  VELA_REASON_BAD_CALL     invalid arguments: NULL bitmap or callback, a
 *                           struct_size too small, a bound of 0, an unknown code.
 *  VELA_REASON_FAILED       any other failure (e.g. a save to an unknown
 *                           extension, a turn that would trim pixels, a file
 *                           without EXIF data).
 */
enum {
    VELA_REASON_NONE = 0,
    VELA_REASON_FILE = 1,
    VELA_REASON_UNSUPPORTED = 2,
    VELA_REASON_DAMAGED = 3,
    VELA_REASON_PARTIAL = 4,
    VELA_REASON_TOO_LARGE = 5,
    VELA_REASON_NO_MEMORY = 6,
    VELA_REASON_ABORTED = 7,
    VELA_REASON_BAD_CALL = 8,
    VELA_REASON_FAILED = 9
};

/*
 * Why the last call of the calling thread failed, or VELA_REASON_PARTIAL when
 * it decoded only part of its picture; VELA_REASON_NONE after a call that
 * succeeded whole (and on a thread that hasn't called yet). Each thread has its
 * own record: a decode on one thread never changes what another thread reads.
 * Every entry point returning VelaBool sets the record; VelaInit, VelaFree,
 * SetViewProgressFunc, VelaFreeString and this function leave it as it is.
 *  detail       out: a short English description, NUL-terminated UTF-8
 *               ("JPEG: Premature end of JPEG file", "12000x30000 pixels exceed
 *               the budget of 256000000"), cut to fit; empty when there is
 *               none. May be NULL.
 *  detail_size  bytes at detail, the NUL included; 0 or less writes nothing.
 * Returns one of the VELA_REASON_* codes.
 */
VELA_API int32_t VelaGetLastError(char *detail, int32_t detail_size);

/* Sets the library up (pixel budget, library-wide state). Call once before the rest. */
VELA_API void VelaInit(void);
/* Releases what VelaInit set up. */
VELA_API void VelaFree(void);

/*
 * Colour management. Pictures with an embedded ICC profile (JPEG, PNG, TIFF,
 * PSD), PNG chromaticities and gamma, and CMYK JPEGs (through their profile,
 * else the system's default CMYK profile) are converted to the display's
 * colour space. On by default.
 *  on  0 delivers pixels as stored; anything else converts.
 */
VELA_API void VelaSetColourManagement(int32_t on);
/*
 * The display's ICC profile, copied; NULL or a size of 0 or less means sRGB
 * (the default). Returns 0, keeping the profile set before, when the bytes
 * are not an RGB profile usable for output.
 */
VELA_API VelaBool VelaSetDisplayProfile(const uint8_t *icc, int32_t size);

/*
 * Installs the abort callbacks shared by every decode; (NULL, NULL, NULL)
 * removes them. `window` is the caller's main window handle, kept but unused.
 */
VELA_API void SetViewProgressFunc(VelaProgressFunc progress, VelaCancelFunc cancel, void *window);

/*
 * Decodes one frame at full size into `bmp`.
 *  frame        in: the frame wanted (0-based; out of range reads frame 0);
 *               out: the frame decoded.
 *  frame_count  out: frames in the file (1 for single pictures).
 *  src_w/src_h  out: the picture's upright size (EXIF orientation applied).
 *  mode         1 = normal decode; other values are reserved and decode the same.
 * Any out pointer may be NULL.
 */
VELA_API VelaBool MyLoadImgFile(VelaBitmap *bmp, const char16_t *file, int32_t *frame,
                                int32_t *frame_count, int32_t *src_w, int32_t *src_h,
                                int32_t mode);

/*
 * Decodes one frame reduced to fit inside bound_w x bound_h, aspect kept, never
 * enlarged (a picture already inside the bound comes back at full size). The
 * out values describe the source, as for MyLoadImgFile. Only as much is decoded
 * as the bound needs (JPEG DCT scaling, camera RAW previews, JPEG 2000 levels).
 */
VELA_API VelaBool MyLoadImgFileByWH(VelaBitmap *bmp, const char16_t *file, int32_t bound_w,
                                    int32_t bound_h, int32_t *frame, int32_t *frame_count,
                                    int32_t *src_w, int32_t *src_h);

/*
 * Animations, frame by frame. An animation handle composes each frame from the
 * one before it, so a step costs one frame whatever its number, and it holds
 * the composed frame (plus, for GIF, the area saved under a "restore previous"
 * frame) and the open file, never the frames themselves. Animated GIF,
 * animated WebP, AVIF sequences and animated JPEG XL are played (WebP, AVIF
 * and JPEG XL hold the file in memory while they play, their libraries read
 * from memory).
 *
 * One handle may be used from any thread; calls on it are serialised. Close it
 * only when no other call on it is running.
 */
typedef struct VelaAnimation VelaAnimation;

/*
 * Opens `file` for playback. Frames come out reduced to fit inside
 * bound_w x bound_h with the reduction of MyLoadImgFileByWH (aspect kept,
 * never enlarged); 0 x 0 = full size. Walks the file once (pixels skipped) to
 * count the frames. Returns NULL when the file can't be read, is not an
 * animation type the library plays, or has no frame.
 */
VELA_API VelaAnimation *VelaAnimOpen(const char16_t *file, int32_t bound_w, int32_t bound_h);

/*
 * What the animation is. Any out pointer may be NULL.
 *  frame_count  frames in the file (a frame cut short by damage counts).
 *  loop_count   how many times the whole animation is shown: 0 = without end.
 *               A GIF without a NETSCAPE2.0 block plays once; its count 0
 *               loops without end; a count n plays n + 1 times (repeats after
 *               the first play, as browsers read it).
 *               WebP and JPEG XL store the number of plays itself (0 = without
 *               end); AVIF sequences loop without end.
 *  src_w/src_h  the logical screen, before any reduction.
 */
VELA_API VelaBool VelaAnimGetInfo(VelaAnimation *anim, int32_t *frame_count, int32_t *loop_count,
                                  int32_t *src_w, int32_t *src_h);

/*
 * Composes the next frame into `bmp` (resized through its callback); the first
 * call gives frame 0, and after the last frame the animation starts again at
 * frame 0 (the caller counts the plays against loop_count). `bmp` may be NULL:
 * the frame is composed but not written, to step past a frame already shown.
 *  index     out: the frame's number in the file.
 *  delay_ms  out: how long the file asks the frame to stay, as stored (GIF:
 *            hundredths of a second times 10; WebP: milliseconds; AVIF and
 *            JPEG XL: their time units rounded to milliseconds; 0 when the
 *            file says nothing).
 *            Players usually show 0 and 10 ms as 100 ms, as browsers do.
 * A frame whose data is cut short shows what decoded, the rest mid grey
 * (0x80), here as in MyLoadImgFile, and ends the loop. Returns 0 when the
 * frame can't be composed (corrupt data, an abort through the progress
 * callback, a file changed since it was opened); the next call starts again
 * at frame 0.
 */
VELA_API VelaBool VelaAnimNext(VelaAnimation *anim, VelaBitmap *bmp, int32_t *index,
                               int32_t *delay_ms);

/* Back to the start: the next VelaAnimNext gives frame 0. */
VELA_API VelaBool VelaAnimRewind(VelaAnimation *anim);

/* Releases the handle and closes its file. NULL is ignored. */
VELA_API void VelaAnimClose(VelaAnimation *anim);

/*
 * Writes `bmp` to `target`; the format follows the target's extension:
 *   .bmp .dib .rle                24-bit BMP
 *   .gif                          256 colours (libimagequant, dithered)
 *   .jpg .jpeg .jpe .jif .jfif .thm .tbi   JPEG, 4:2:0
 *   .png                          24-bit PNG
 *   .tga .targa                   24-bit uncompressed Targa
 *   .pcx                          24-bit PCX (three RLE planes)
 *   .tif .tiff .fax .g3f .g3n     8-bit RGB TIFF
 *   .ppm .pgm .pbm                binary P6 / P5 (luma) / P4 (luma below half = black)
 *   .wmf .emf                     a metafile holding the picture as one DIB at its size
 *   .ico                          the picture fitted inside 256 x 256 plus the smaller
 *                                 sizes 48, 32, 16; PNG-compressed above 48 pixels
 *   .webp                         WebP, lossy or lossless by the quality (at most
 *                                 16383 pixels a side)
 * Any other extension: 0, nothing written.
 *  quality  JPEG: quality 1..100 (clamped).
 *           PNG: zlib level 0..9 (other values: 6).
 *           TIFF: the compression: 0 none, 1 JPEG quality 50, 2 JPEG quality 75,
 *                 3 PackBits, 4 LZW, 5 Deflate (LZW and Deflate with horizontal
 *                 prediction); any other value LZW.
 *           WebP: 1..99 lossy at that quality (below 1: 1), 100 and above
 *                 lossless.
 *           Other formats ignore it.
 *  source   the file the picture came from, or NULL. When both are JPEG, the
 *           source's EXIF, XMP and ICC segments are carried over with the
 *           orientation reset to 1 (the bitmap is upright), the EXIF thumbnail
 *           turned to match (or dropped) and the EXIF pixel size set to the
 *           bitmap's.
 *  a, b, c  accepted as given by the viewer (5, 0, 0); no meaning yet.
 * The file is written to a temporary file beside the target, flushed, given
 * the permissions of the file it replaces and renamed over it: a failure
 * leaves any old file whole.
 */
VELA_API VelaBool MySaveImgFile(const VelaBitmap *bmp, const char16_t *target, int32_t quality,
                                const char16_t *source, int32_t a, int32_t b, int32_t c);

/*
 * Turns a JPEG file losslessly, in place (atomic replace).
 *  code  1 = 90 degrees counter-clockwise, 2 = 180, 3 = 90 degrees clockwise,
 *        4 = mirror left-right, 5 = mirror top-bottom.
 * Returns 0, leaving the file untouched, when the turn can't be done without
 * trimming pixels (size not a multiple of the block size along a moving edge).
 */
VELA_API VelaBool MyJpegLosslessRotate(const char16_t *file, int32_t code);

/* 1 when `file` is a JPEG carrying EXIF data. */
VELA_API VelaBool MyisHaveJpegExif(const char16_t *file);

/*
 * EXIF text of a JPEG or TIFF file: lines "name=value" joined by CR LF.
 * *text receives a string allocated by the library (NULL when there is
 * none); release it with VelaFreeString. `gps` may be NULL.
 */
VELA_API VelaBool MyReadParametersOfEXIF(char16_t **text, const char16_t *file, VelaExifGPS *gps);

/* The same text for TIFF and camera RAW files. Release *text with VelaFreeString. */
VELA_API VelaBool MyGetRawExifInfo(char16_t **text, const char16_t *file);

/* MyGetRawExifInfo with the GPS record too. Release *text with VelaFreeString. */
VELA_API VelaBool MyGetRawExifInfo2(char16_t **text, const char16_t *file, VelaExifGPS *gps);

/*
 * A reduced decode of frame 0 into `bmp`, fitting bound_w x bound_h. A JPEG
 * whose EXIF thumbnail (IFD1) covers the fitted size and has the picture's
 * aspect is drawn from that thumbnail instead, turned by the picture's EXIF
 * orientation; any other file, or a thumbnail too small, padded to another
 * aspect or damaged, decodes the picture itself.
 */
VELA_API VelaBool ReadImageThumb(VelaBitmap *bmp, const char16_t *file, int32_t bound_w,
                                 int32_t bound_h);

/* Shrinks `bmp` to 0 x 0 through its resize callback, releasing its pixels. */
VELA_API VelaBool FreeBmp(VelaBitmap *bmp);

/* Releases a string returned by the EXIF entry points. NULL is ignored. */
VELA_API void VelaFreeString(char16_t *text);

#ifdef __cplusplus
}
#endif

#endif /* VELAIMAGE_H */
