// The binding of the image codec library libVelaImage.so: the file check,
// dlopen, the entry points looked up by name, the shared abort flag, and one
// wrapper per entry point the viewer calls. Everything is process-wide.
//
// Every wrapper returns false when the library is not bound or lacks that
// entry point. The wrappers may be called from several threads at once; Bind
// and Unbind run on the interface thread while no decode is running.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>

class TBitmap24;
struct VelaAnimation;  // the library's animation handle (velaimage.h)

// The position found in a picture's EXIF data (decimal degrees as text).
struct TExifGPS {
    bool Valid = false;
    QString Latitude;
    QString Longitude;
};

// In/out values of the two decode calls.
struct TImgLoadInfo {
    int32_t FrameIndex = 0;    // in: the frame wanted; out: the frame decoded
    int32_t FrameCount = 0;    // out: frames in the file
    int32_t SourceWidth = 0;   // out: the picture's upright size
    int32_t SourceHeight = 0;
    // out: why the decode failed, or VELA_REASON_PARTIAL for a picture that
    // decoded only in part (VELA_REASON_* of velaimage.h; 0 = whole), read on
    // the decoding thread right after the call; TVelaImageLib::kReasonUnknown
    // when the library can't tell. ReasonDetail is the library's English text.
    int32_t Reason = 0;
    QString ReasonDetail;
};

// What an animation handle plays.
struct TAnimInfo {
    int32_t FrameCount = 0;
    int32_t LoopCount = 0;  // times the whole animation is shown; 0 = without end
    int32_t SourceWidth = 0;
    int32_t SourceHeight = 0;
};

class TVelaImageLib {
public:
    enum class BindResult {
        Bound,
        AlreadyBound,
        FileRefused,     // missing, unreadable, or its digest is not the expected one
        LoadFailed,      // dlopen failed
        NoInitEntry,     // "VelaInit" missing: the library was unloaded again
    };

    // The executable's folder + "libVelaImage.so".
    static QString DefaultLibraryPath();
    // The same for a program in `programFolder` (usable before Qt is up).
    static QString DefaultLibraryPathIn(const QString &programFolder);

    // Checks the file against `expectedDigest` (see CheckLibraryFile), loads
    // it, calls VelaInit, looks up the other entry points and installs the two
    // abort callbacks with `mainWindow`. The file is opened once: the bytes
    // checked are the bytes loaded, even if the path is replaced meanwhile.
    static BindResult Bind(const QString &libraryPath, const std::string &expectedDigest,
                           void *mainWindow);
    // Removes the callbacks, calls VelaFree and releases the library (its code
    // stays mapped until the process ends). Nothing when not bound.
    static void Unbind();
    static bool IsBound();
    // True when the bound library exports `name` (one of the interface's entry points).
    static bool HasEntry(const char *name);

    // The abort flag read by the library's callbacks: set when a running load
    // is cancelled, cleared when that load has completed.
    // Colour management in the library (entry points of newer libraries; a
    // library without them delivers pixels as stored). The profile's bytes
    // are copied; empty means sRGB. False when the library refused it.
    static void SetColourManagement(bool on);
    static bool SetDisplayProfile(const QByteArray &icc);

    static void SetAbort(bool abort);
    static bool Abort();
    // The callbacks installed by Bind (public for tests and diagnostics).
    static uint8_t ProgressCallback(int32_t done, int32_t total);
    static uint8_t CancelCallback(uint8_t *abortFlag);

    // The reason of a failure the library doesn't explain: it lacks
    // "VelaGetLastError", or isn't bound.
    static constexpr int32_t kReasonUnknown = -1;
    // Why the last call of this thread failed ("VelaGetLastError"); `detail`
    // (may be null) receives the library's English text.
    static int32_t LastError(QString *detail);

    // Decodes the frame info.FrameIndex at full size into bmp ("MyLoadImgFile").
    // Both decode calls fill info.Reason.
    static bool LoadImgFile(TBitmap24 &bmp, const QString &file, TImgLoadInfo &info);
    // Decodes reduced to fit boundWidth x boundHeight ("MyLoadImgFileByWH").
    static bool LoadImgFileByWH(TBitmap24 &bmp, const QString &file, int boundWidth,
                                int boundHeight, TImgLoadInfo &info);
    // A thumbnail: frame 0 reduced to fit boundWidth x boundHeight, by the
    // cheapest route the library knows for the file ("ReadImageThumb").
    static bool ReadImageThumb(TBitmap24 &bmp, const QString &file, int boundWidth, int boundHeight);
    // Writes bmp to target; the format follows the extension ("MySaveImgFile").
    // `source` (may be empty) is the file the picture came from.
    static bool SaveImgFile(const TBitmap24 &bmp, const QString &target, int quality,
                            const QString &source);
    // Turns a JPEG file losslessly in place ("MyJpegLosslessRotate"); code
    // 1 = 90° counter-clockwise, 2 = 180°, 3 = 90° clockwise, 4/5 = mirror.
    static bool JpegLosslessRotate(const QString &file, int code);
    // A JPEG carrying EXIF data ("MyisHaveJpegExif").
    static bool IsHaveJpegExif(const QString &file);
    // EXIF text, lines "name=value" joined by CR LF, and the GPS position
    // ("MyReadParametersOfEXIF"). gps is cleared before the call.
    static bool ReadParametersOfEXIF(QString &text, const QString &file, TExifGPS &gps);
    // EXIF text of TIFF and camera RAW files ("MyGetRawExifInfo").
    static bool GetRawExifInfo(QString &text, const QString &file);

    // Animation playback, one composed frame per call ("VelaAnimOpen" and the
    // rest of VelaAnim*). AnimOpen gives nullptr when the library can't play
    // the file; frames fit boundWidth x boundHeight (0 x 0: full size).
    // AnimClose must run before the library is unbound.
    static VelaAnimation *AnimOpen(const QString &file, int boundWidth, int boundHeight);
    static bool AnimInfo(VelaAnimation *anim, TAnimInfo &info);
    // The next frame into bmp (nullptr: composed, not written); after the
    // last frame, frame 0 again. delayMs is the file's delay, as stored.
    static bool AnimNext(VelaAnimation *anim, TBitmap24 *bmp, int &index, int &delayMs);
    static bool AnimRewind(VelaAnimation *anim);
    static void AnimClose(VelaAnimation *anim);
};
