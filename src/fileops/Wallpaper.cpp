#include "fileops/Wallpaper.h"

#include <QDir>
#include <QMutexLocker>
#include <QWidget>

#include "app/AppFolders.h"
#include "app/CommandRunner.h"
#include "app/PathBytes.h"
#include "browse/PictureTypes.h"
#include "browse/ViewerCore.h"
#include "controls/ImageCC.h"
#include "controls/Resample.h"
#include "fileops/MessageBoxes.h"
#include "imagelib/Bitmap24.h"
#include "imagelib/VelaImageLib.h"

namespace Wallpaper {

qint64 RoundHalfEven(qint64 n, qint64 d) {
    const qint64 q = n / d, r = n % d;
    if (2 * r > d || (2 * r == d && (q & 1))) return q + 1;
    return q;
}

QSize TargetSize(int style, QSize picture, QSize screen) {
    // 64-bit products: 65535 x 65535 pictures on 8K screens stay exact.
    const qint64 w = picture.width(), h = picture.height();
    const qint64 W = screen.width(), H = screen.height();
    if (w < 0 || h < 0 || W < 0 || H < 0) return picture;
    // W/H >= w/h compared by cross-multiplying, so no screen of height 0 divides.
    const bool screenWider = W * h >= w * H;
    if (((style % 3) + 3) % 3 == wsStretch) {
        if (h == 0 || H == 0 || w == 0) return picture;
        if (screenWider) return QSize(int(W), int(RoundHalfEven(W * h, w)));
        return QSize(int(RoundHalfEven(H * w, h)), int(H));
    }
    if (h == 0) return QSize(0, 0);
    if (screenWider && H < h) return QSize(int(RoundHalfEven(H * w, h)), int(H));
    if (!screenWider && W < w) return QSize(int(W), int(RoundHalfEven(W * h, w)));
    return picture;
}

QString NothingToSetText() { return QStringLiteral("当前没有可设为壁纸的图片。"); }

QString UnsupportedDesktopText() {
    return QStringLiteral("无法设置当前桌面的壁纸：不认识这个桌面环境，也没有找到 feh 或 xwallpaper。");
}

QString FailedText() { return QStringLiteral("设置壁纸失败，壁纸没有改变。"); }

}  // namespace Wallpaper

TWallpaper::TWallpaper(TViewerCore *core, QWidget *window, QObject *parent)
    : QObject(parent), core_(core), window_(window) {}

QString TWallpaper::FilePath() const {
    const QString folder = folder_.isEmpty() ? AppFolders::CacheFolder() : folder_;
    return folder + (folder.endsWith(u'/') ? QString() : QStringLiteral("/")) +
           QString::fromLatin1(Wallpaper::kFileName);
}

void TWallpaper::Set(int tag) {
    const int style = ((tag % 3) + 3) % 3;
    // While a picture is listed or decoded the current entry may be one the
    // user has not seen yet: the command waits for the picture to be shown.
    if (core_->Busy()) return;
    const QString shown = core_->ShownPath();
    const int type = core_->ShownType();
    // A Flash movie is not a picture the desktop can show.
    if (!core_->Settled() || type == ptSwf) {
        MessageBoxes::Information(window_, Wallpaper::NothingToSetText());
        return;
    }
    QString file;
    if (type == ptGif && core_->FrameCount() >= 2) {
        // The desktop may animate it: the GIF itself, not one frame of it.
        if (!PathBytes::IsFile(shown)) {
            MessageBoxes::Information(window_, Wallpaper::FailedText());
            return;
        }
        file = shown;
    } else {
        file = FilePath();
        bool nothing = false;
        if (!writePicture(style, file, &nothing)) {
            MessageBoxes::Information(window_, nothing ? Wallpaper::NothingToSetText() : Wallpaper::FailedText());
            return;
        }
    }
    const TDesktopKind desktop = fixedDesktop_ ? desktop_ : WallpaperDesktop::DetectFromEnvironment();
    tell(WallpaperDesktop::Apply(desktop, file, style, TCommandRunner::Current()));
}

bool TWallpaper::writePicture(int style, const QString &target, bool *nothing) {
    const QSize screen = core_->ScreenBound();
    TBitmap24 out;
    // A reduced decode fits the screen; stretching it to cover the screen
    // would enlarge a reduced copy. Unless the picture was changed in memory,
    // the file is decoded again at the size the wallpaper needs.
    if (style == wsStretch && core_->Reduced() && !core_->Modified()) {
        const QSize want = Wallpaper::TargetSize(style, QSize(core_->SourceWidth(), core_->SourceHeight()), screen);
        TBitmap24 decoded;
        TImgLoadInfo info;
        info.FrameIndex = core_->FrameIndex();
        if (want.width() > 0 && want.height() > 0 &&
            TVelaImageLib::LoadImgFileByWH(decoded, core_->ShownPath(), want.width(), want.height(), info) &&
            !decoded.isEmpty()) {
            const QSize got(decoded.width(), decoded.height());
            if (got == want)
                out.assign(decoded.image());
            else if (!ResampleBitmap(out, decoded, want.width(), want.height(), vrfStand))
                return false;
        }
    }
    if (out.isEmpty()) {
        TImageCC *canvas = core_->Canvas();
        QMutexLocker lock(&canvas->PictureLock());
        const TBitmap24 &pic = canvas->Picture();
        // A failed decode or an emptied canvas must never become an empty wallpaper.
        if (pic.isEmpty() || pic.width() <= 0 || pic.height() <= 0) {
            *nothing = true;
            return false;
        }
        const QSize size(pic.width(), pic.height());
        const QSize t = Wallpaper::TargetSize(style, size, screen);
        if (t == size || t.width() <= 0 || t.height() <= 0)
            out.assign(pic.image());
        else if (!ResampleBitmap(out, pic, t.width(), t.height(), vrfStand))
            return false;
    }
    if (out.isEmpty()) return false;
    QDir().mkpath(PathBytes::FolderOf(target));
    // The library writes a temporary file beside it and renames it over the
    // old one: the desktop never reads half a picture.
    return TVelaImageLib::SaveImgFile(out, target, 0, QString());
}

void TWallpaper::tell(TWallpaperResult result) {
    switch (result) {
    case TWallpaperResult::Done: break;
    case TWallpaperResult::Failed: MessageBoxes::Information(window_, Wallpaper::FailedText()); break;
    case TWallpaperResult::Unsupported:
        MessageBoxes::Information(window_, Wallpaper::UnsupportedDesktopText());
        break;
    }
}
