#include "imagelib/VelaImageLib.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "imagelib/Bitmap24.h"
#include "imagelib/CheckedLibrary.h"
#include "imagelib/Md5.h"
#include "velaimage.h"

namespace {

using FnVoid = void (*)();
using FnSetViewProgress = void (*)(VelaProgressFunc, VelaCancelFunc, void *);
using FnLoad = VelaBool (*)(VelaBitmap *, const char16_t *, int32_t *, int32_t *, int32_t *,
                            int32_t *, int32_t);
using FnLoadByWH = VelaBool (*)(VelaBitmap *, const char16_t *, int32_t, int32_t, int32_t *,
                                int32_t *, int32_t *, int32_t *);
using FnSave = VelaBool (*)(const VelaBitmap *, const char16_t *, int32_t, const char16_t *,
                            int32_t, int32_t, int32_t);
using FnRotate = VelaBool (*)(const char16_t *, int32_t);
using FnHasExif = VelaBool (*)(const char16_t *);
using FnReadExif = VelaBool (*)(char16_t **, const char16_t *, VelaExifGPS *);
using FnRawExif = VelaBool (*)(char16_t **, const char16_t *);
using FnFreeString = void (*)(char16_t *);
using FnLastError = int32_t (*)(char *, int32_t);
using FnAnimOpen = VelaAnimation *(*)(const char16_t *, int32_t, int32_t);
using FnAnimInfo = VelaBool (*)(VelaAnimation *, int32_t *, int32_t *, int32_t *, int32_t *);
using FnAnimNext = VelaBool (*)(VelaAnimation *, VelaBitmap *, int32_t *, int32_t *);
using FnAnimRewind = VelaBool (*)(VelaAnimation *);
using FnAnimClose = void (*)(VelaAnimation *);
using FnThumb = VelaBool (*)(VelaBitmap *, const char16_t *, int32_t, int32_t);

// Set by Bind and cleared by Unbind, both on the interface thread while no
// decode runs; the wrappers only read them.
struct Entries {
    void *handle = nullptr;
    FnVoid velaFree = nullptr;
    FnSetViewProgress setViewProgress = nullptr;
    FnLoad load = nullptr;
    FnLoadByWH loadByWH = nullptr;
    FnSave save = nullptr;
    FnRotate rotate = nullptr;
    FnHasExif hasExif = nullptr;
    FnReadExif readExif = nullptr;
    FnRawExif rawExif = nullptr;
    FnFreeString freeString = nullptr;
    FnLastError lastError = nullptr;  // a later addition: older libraries lack it
    FnAnimOpen animOpen = nullptr;
    FnAnimInfo animInfo = nullptr;
    FnAnimNext animNext = nullptr;
    FnAnimRewind animRewind = nullptr;
    FnAnimClose animClose = nullptr;
    FnThumb readImageThumb = nullptr;
    // Looked up because the interface lists them; the viewer never calls them.
    void *freeBmp = nullptr;
    void *rawExif2 = nullptr;
    // Colour management: called when the library has them.
    void *setColourManagement = nullptr;
    void *setDisplayProfile = nullptr;
};
Entries g_lib;

// The one abort flag shared by every decode on every thread.
std::atomic<uint8_t> g_abort{0};

template <typename Fn>
Fn lookup(void *handle, const char *name) {
    return reinterpret_cast<Fn>(dlsym(handle, name));
}

const char16_t *wide(const QString &s) { return reinterpret_cast<const char16_t *>(s.utf16()); }

// Takes a string the library allocated and releases it with the library's own
// allocator. Without VelaFreeString the text can't be released: the caller
// treats such a library as lacking the text entry points.
QString takeText(char16_t *text) {
    if (!text) return QString();
    QString s = QString::fromUtf16(text);
    g_lib.freeString(text);
    return s;
}

}  // namespace

QString TVelaImageLib::DefaultLibraryPath() {
    return DefaultLibraryPathIn(QCoreApplication::applicationDirPath());
}

QString TVelaImageLib::DefaultLibraryPathIn(const QString &dir) {
    // Beside the program in a build folder; an installed program finds it in
    // its private library folder (the same digest rule holds for both).
    const QString beside = dir + QStringLiteral("/libVelaImage.so");
#ifdef VELA_LIBRARY_DIR_FROM_BIN
    const QString installed =
        QDir::cleanPath(dir + QStringLiteral("/" VELA_LIBRARY_DIR_FROM_BIN "/libVelaImage.so"));
    if (!QFileInfo::exists(beside) && QFileInfo::exists(installed)) return installed;
#endif
    return beside;
}

TVelaImageLib::BindResult TVelaImageLib::Bind(const QString &libraryPath,
                                              const std::string &expectedDigest,
                                              void *mainWindow) {
    if (g_lib.handle) return BindResult::AlreadyBound;

    // Loading through the descriptor that was checked: a file swapped in at the
    // path between the check and the load is never loaded.
    TCheckedLibrary lib;
    const TCheckedLibrary::Result opened = lib.Open(libraryPath, expectedDigest);
    if (opened == TCheckedLibrary::Result::FileRefused) return BindResult::FileRefused;
    if (opened != TCheckedLibrary::Result::Loaded) return BindResult::LoadFailed;
    void *handle = lib.Handle();
    auto init = lookup<FnVoid>(handle, "VelaInit");
    if (!init) {
        lib.Close();
        return BindResult::NoInitEntry;
    }
    // Accepted: keep its code mapped for the life of the process. Unbind still
    // releases it, but a worker abandoned at shutdown (see TBackgroundWorker)
    // may be inside a decode, and its library state must stay valid.
    if (void *pin = dlopen(lib.LoaderName().constData(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
        dlclose(pin);
    lib.Release();
    init();

    Entries e;
    e.handle = handle;
    e.velaFree = lookup<FnVoid>(handle, "VelaFree");
    e.setViewProgress = lookup<FnSetViewProgress>(handle, "SetViewProgressFunc");
    e.load = lookup<FnLoad>(handle, "MyLoadImgFile");
    e.loadByWH = lookup<FnLoadByWH>(handle, "MyLoadImgFileByWH");
    e.save = lookup<FnSave>(handle, "MySaveImgFile");
    e.rotate = lookup<FnRotate>(handle, "MyJpegLosslessRotate");
    e.hasExif = lookup<FnHasExif>(handle, "MyisHaveJpegExif");
    e.readExif = lookup<FnReadExif>(handle, "MyReadParametersOfEXIF");
    e.rawExif = lookup<FnRawExif>(handle, "MyGetRawExifInfo");
    e.freeString = lookup<FnFreeString>(handle, "VelaFreeString");
    e.lastError = lookup<FnLastError>(handle, "VelaGetLastError");
    e.animOpen = lookup<FnAnimOpen>(handle, "VelaAnimOpen");
    e.animInfo = lookup<FnAnimInfo>(handle, "VelaAnimGetInfo");
    e.animNext = lookup<FnAnimNext>(handle, "VelaAnimNext");
    e.animRewind = lookup<FnAnimRewind>(handle, "VelaAnimRewind");
    e.animClose = lookup<FnAnimClose>(handle, "VelaAnimClose");
    e.readImageThumb = lookup<FnThumb>(handle, "ReadImageThumb");
    e.freeBmp = dlsym(handle, "FreeBmp");
    e.rawExif2 = dlsym(handle, "MyGetRawExifInfo2");
    e.setColourManagement = dlsym(handle, "VelaSetColourManagement");
    e.setDisplayProfile = dlsym(handle, "VelaSetDisplayProfile");
    g_lib = e;

    if (g_lib.setViewProgress)
        g_lib.setViewProgress(&TVelaImageLib::ProgressCallback, &TVelaImageLib::CancelCallback,
                              mainWindow);
    return BindResult::Bound;
}

void TVelaImageLib::Unbind() {
    if (!g_lib.handle) return;
    if (g_lib.setViewProgress) g_lib.setViewProgress(nullptr, nullptr, nullptr);
    if (g_lib.velaFree) g_lib.velaFree();
    void *handle = g_lib.handle;
    g_lib = Entries();
    dlclose(handle);
}

bool TVelaImageLib::IsBound() { return g_lib.handle != nullptr; }

bool TVelaImageLib::HasEntry(const char *name) {
    return g_lib.handle && name && dlsym(g_lib.handle, name) != nullptr;
}

void TVelaImageLib::SetColourManagement(bool on) {
    if (g_lib.setColourManagement)
        reinterpret_cast<void (*)(int32_t)>(g_lib.setColourManagement)(on ? 1 : 0);
}

bool TVelaImageLib::SetDisplayProfile(const QByteArray &icc) {
    if (!g_lib.setDisplayProfile) return false;
    const auto fn = reinterpret_cast<VelaBool (*)(const uint8_t *, int32_t)>(g_lib.setDisplayProfile);
    return fn(reinterpret_cast<const uint8_t *>(icc.constData()), int32_t(icc.size())) != 0;
}

void TVelaImageLib::SetAbort(bool abort) { g_abort.store(abort ? 1 : 0); }

bool TVelaImageLib::Abort() { return g_abort.load() != 0; }

uint8_t TVelaImageLib::ProgressCallback(int32_t, int32_t) { return g_abort.load(); }

uint8_t TVelaImageLib::CancelCallback(uint8_t *abortFlag) {
    const uint8_t v = g_abort.load();
    if (abortFlag) *abortFlag = v;
    return v;
}

int32_t TVelaImageLib::LastError(QString *detail) {
    if (detail) detail->clear();
    if (!g_lib.lastError) return kReasonUnknown;
    char text[256] = "";
    const int32_t code = g_lib.lastError(text, sizeof text);
    if (detail) *detail = QString::fromUtf8(text, qstrnlen(text, sizeof text));
    return code;
}

namespace {

// The reason is the calling thread's: read it before anything else calls the library.
bool withReason(bool ok, TImgLoadInfo &info) {
    info.Reason = TVelaImageLib::LastError(&info.ReasonDetail);
    if (info.Reason == TVelaImageLib::kReasonUnknown && ok) info.Reason = 0;
    return ok;
}

bool unexplained(TImgLoadInfo &info) {
    info.Reason = TVelaImageLib::kReasonUnknown;
    info.ReasonDetail.clear();
    return false;
}

}  // namespace

bool TVelaImageLib::LoadImgFile(TBitmap24 &bmp, const QString &file, TImgLoadInfo &info) {
    if (!g_lib.load) return unexplained(info);
    return withReason(g_lib.load(bmp.vela(), wide(file), &info.FrameIndex, &info.FrameCount,
                                 &info.SourceWidth, &info.SourceHeight, 1) != 0,
                      info);
}

bool TVelaImageLib::LoadImgFileByWH(TBitmap24 &bmp, const QString &file, int boundWidth,
                                    int boundHeight, TImgLoadInfo &info) {
    if (!g_lib.loadByWH) return unexplained(info);
    return withReason(g_lib.loadByWH(bmp.vela(), wide(file), boundWidth, boundHeight, &info.FrameIndex,
                                     &info.FrameCount, &info.SourceWidth, &info.SourceHeight) != 0,
                      info);
}

bool TVelaImageLib::ReadImageThumb(TBitmap24 &bmp, const QString &file, int boundWidth, int boundHeight) {
    if (!g_lib.readImageThumb) return false;
    return g_lib.readImageThumb(bmp.vela(), wide(file), boundWidth, boundHeight) != 0;
}

bool TVelaImageLib::SaveImgFile(const TBitmap24 &bmp, const QString &target, int quality,
                                const QString &source) {
    if (!g_lib.save) return false;
    return g_lib.save(bmp.vela(), wide(target), quality, source.isEmpty() ? nullptr : wide(source),
                      5, 0, 0) != 0;
}

bool TVelaImageLib::JpegLosslessRotate(const QString &file, int code) {
    return g_lib.rotate && g_lib.rotate(wide(file), code) != 0;
}

bool TVelaImageLib::IsHaveJpegExif(const QString &file) {
    return g_lib.hasExif && g_lib.hasExif(wide(file)) != 0;
}

bool TVelaImageLib::ReadParametersOfEXIF(QString &text, const QString &file, TExifGPS &gps) {
    text.clear();
    gps = TExifGPS();
    if (!g_lib.readExif || !g_lib.freeString) return false;
    VelaExifGPS raw{};
    char16_t *out = nullptr;
    const bool ok = g_lib.readExif(&out, wide(file), &raw) != 0;
    text = takeText(out);
    if (raw.valid) {
        // The library writes NUL-terminated text; never read past the fields.
        gps.Valid = true;
        gps.Latitude = QString::fromLatin1(raw.latitude, qstrnlen(raw.latitude, sizeof raw.latitude));
        gps.Longitude =
            QString::fromLatin1(raw.longitude, qstrnlen(raw.longitude, sizeof raw.longitude));
    }
    return ok;
}

bool TVelaImageLib::GetRawExifInfo(QString &text, const QString &file) {
    text.clear();
    if (!g_lib.rawExif || !g_lib.freeString) return false;
    char16_t *out = nullptr;
    const bool ok = g_lib.rawExif(&out, wide(file)) != 0;
    text = takeText(out);
    return ok;
}

VelaAnimation *TVelaImageLib::AnimOpen(const QString &file, int boundWidth, int boundHeight) {
    // A handle that can't be closed would leak: without the whole set, no playback.
    if (!g_lib.animOpen || !g_lib.animInfo || !g_lib.animNext || !g_lib.animRewind || !g_lib.animClose)
        return nullptr;
    return g_lib.animOpen(wide(file), boundWidth, boundHeight);
}

bool TVelaImageLib::AnimInfo(VelaAnimation *anim, TAnimInfo &info) {
    info = TAnimInfo();
    return anim && g_lib.animInfo &&
           g_lib.animInfo(anim, &info.FrameCount, &info.LoopCount, &info.SourceWidth, &info.SourceHeight) != 0;
}

bool TVelaImageLib::AnimNext(VelaAnimation *anim, TBitmap24 *bmp, int &index, int &delayMs) {
    int32_t i = 0, d = 0;
    if (!anim || !g_lib.animNext || !g_lib.animNext(anim, bmp ? bmp->vela() : nullptr, &i, &d)) return false;
    index = i;
    delayMs = d;
    return true;
}

bool TVelaImageLib::AnimRewind(VelaAnimation *anim) {
    return anim && g_lib.animRewind && g_lib.animRewind(anim) != 0;
}

void TVelaImageLib::AnimClose(VelaAnimation *anim) {
    if (anim && g_lib.animClose) g_lib.animClose(anim);
}
