#include "fileops/FileCommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMutexLocker>
#include <QWidget>

#include "app/PathBytes.h"
#include "app/QuickIni.h"
#include "app/ViewerSettings.h"
#include "browse/PictureLoader.h"
#include "browse/PictureTypes.h"
#include "browse/ViewerCore.h"
#include "controls/ImageCC.h"
#include "fileops/FileTransfer.h"
#include "fileops/MessageBoxes.h"
#include "fileops/SaveRules.h"
#include "fileops/Trash.h"
#include "imagelib/Bitmap24.h"
#include "imagelib/VelaImageLib.h"

namespace {

const QString kOverwriteWarning = QStringLiteral("警示：选择确定将保存覆盖原图，并无法恢复！");
const QString kTargetExists = QStringLiteral("该文件已存在，请确定是否覆盖？");
const QString kBlankPicture = QStringLiteral("无法保存空白图片！");
const QString kUnsupported = QStringLiteral("不支持保存的文件格式！");
const QString kSaveFailed = QStringLiteral("另存失败！");
const QString kSaveChanges = QStringLiteral("该图像已经修改，请确定是否保存或取消当前操作？");
const QString kDeleteForGood = QStringLiteral("即将彻底删除图片：%1\r\n\r\n请确定是否继续？");
const QString kMoveToTrash = QStringLiteral("确实要把此图片移到回收站吗？\r\n\r\n%1");
const QString kSaveFirst = QStringLiteral("请保存图片后再%1！");
const QString kChooseFolder = QStringLiteral("选择%1到：");
const QString kNameClash = QStringLiteral("目标文件夹中已存在同名文件：%1\r\n\r\n是否替换？");
const QString kTransferFailed = QStringLiteral("%1失败！");

QString lowerExtension(const QString &path) { return FileExtension(path).toString().toLower(); }

bool sets(const std::function<bool()> &f) { return f && f(); }

}  // namespace

TFileCommands::TFileCommands(TViewerCore *core, QWidget *window, QObject *parent)
    : QObject(parent),
      core_(core),
      window_(window),
      saveDialog_(std::make_unique<TQtSaveDialog>()),
      chooser_(std::make_unique<TQtFolderChooser>()) {}

TFileCommands::~TFileCommands() = default;

void TFileCommands::SetSaveDialog(std::unique_ptr<TSaveDialog> dialog) { saveDialog_ = std::move(dialog); }
void TFileCommands::SetFolderChooser(std::unique_ptr<TFolderChooser> chooser) { chooser_ = std::move(chooser); }

bool TFileCommands::unchanged(const QString &path, quint64 generation) const {
    return core_->Generation() == generation && core_->ShownPath() == path && core_->Settled();
}

void TFileCommands::focusWindow() {
    if (window_) window_->activateWindow();
}

// ----- saving -----

void TFileCommands::Save() {
    if (!core_->Modified() || !core_->Settled()) return;
    const QString path = core_->ShownPath();
    if (!IsSavableType(PictureTypeOf(path))) {
        SaveAs();
        return;
    }
    const quint64 generation = core_->Generation();
    if (MessageBoxes::Confirmation(window_, kOverwriteWarning) != MessageBoxes::mrOk) return;
    // A report of the folder may have put another picture on the canvas meanwhile.
    if (!unchanged(path, generation)) return;
    if (SavePictureToFile(path, path))
        core_->SetModified(false);
    else
        MessageBoxes::Information(window_, kSaveFailed);
    if (core_->Hooks().stripMarkFullRedraw) core_->Hooks().stripMarkFullRedraw();
}

void TFileCommands::SaveAs() {
    if (core_->Busy()) return;  // not the picture on screen yet
    TImageCC *canvas = core_->Canvas();
    int width = 0;
    {
        QMutexLocker lock(&canvas->PictureLock());
        width = canvas->Picture().width();
    }
    if (core_->FrameCount() != 0 && canvas->isVisible() && width != 0 && core_->Settled()) {
        SaveAsWithDialog(core_->ShownPath());
        return;
    }
    if (!saveAsVisible || saveAsVisible()) MessageBoxes::Information(window_, kBlankPicture);
}

int TFileCommands::SaveAsWithDialog(const QString &name) {
    const quint64 generation = core_->Generation();
    TSaveDialogRequest request;
    request.filterIndex = SaveRules::FilterIndexForName(name);
    request.level = QualityLevel;
    request.qualityEnabled = true;
    const QString bare = name.left(name.size() - FileExtension(name).size());
    request.proposedName = lastSaveName_.isEmpty()
                               ? bare
                               : FileTransfer::JoinPath(PathBytes::FolderOf(lastSaveName_),
                                                        FileTransfer::FileNameOf(name));
    if (fileDialogOpen) fileDialogOpen(true);
    const TSaveDialogAnswer answer = saveDialog_->Run(window_, request);
    if (fileDialogOpen) fileDialogOpen(false);
    if (answer.chosenName.isEmpty()) return srCancelled;
    const QString forced = SaveRules::ForceExtension(answer.chosenName, answer.filterIndex);
    if (forced.isEmpty()) return srCancelled;
    const QString target = PathBytes::Absolute(forced);
    lastSaveName_ = target;
    if (!unchanged(name, generation)) return srCancelled;

    if (PathBytes::Exists(target)) {
        if (MessageBoxes::Confirmation(window_, kTargetExists) != MessageBoxes::mrOk) return srCancelled;
        if (!unchanged(name, generation)) return srCancelled;
    }
    QualityLevel = answer.level;

    const int targetType = PictureTypeOf(target);
    const bool sameExtension = lowerExtension(target) == lowerExtension(name);
    if (!sameExtension || (core_->FrameCount() <= 1 && IsSavableType(targetType))) {
        if (!IsSavableType(targetType)) {
            MessageBoxes::Information(window_, kUnsupported);
            return srCancelled;  // nothing written: a caller leaving the picture stays
        }
        if (!SavePictureToFile(target, name)) {
            MessageBoxes::Information(window_, kSaveFailed);
            return srCancelled;
        }
        core_->SetModified(false);
        return srDone;
    }
    // Same extension and several frames (or a type the library can't write):
    // the file itself, all frames kept. Onto itself it is already there.
    if (!FileTransfer::CopyFile(name, target)) {
        MessageBoxes::Information(window_, kSaveFailed);
        return srCancelled;
    }
    core_->SetModified(false);
    return srDone;
}

int TFileCommands::AskSaveChanges() {
    if (!core_->Modified()) return srNothing;
    const QString path = core_->ShownPath();
    switch (MessageBoxes::Question(window_, kSaveChanges)) {
    case MessageBoxes::mrYes: {
        const int r = SaveAsWithDialog(path);
        if (r != srCancelled) core_->SetModified(false);
        return r;
    }
    case MessageBoxes::mrNo: core_->SetModified(false); return srNothing;
    default: return srCancelled;
    }
}

bool TFileCommands::SavePictureToFile(const QString &target, const QString &source) {
    const int type = PictureTypeOf(target);
    if (!IsSavableType(type) || !TVelaImageLib::IsBound()) return false;
    const int quality = SaveRules::QualityValue(type, QualityLevel);

    // Saving a JPEG with EXIF data over itself keeps its time, moved by one
    // two-second unit so that photo tools still see the file changed.
    bool keepTime = false;
    int64_t keptSeconds = 0;
    if (target == source && type == ptJpeg && TVelaImageLib::IsHaveJpegExif(target)) {
        const PathBytes::TFileStat st = PathBytes::Stat(target);
        if (st.exists) {
            const int64_t ns = st.modifiedNs;
            const int64_t seconds = ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
            keptSeconds = SaveRules::KeptModificationTime(seconds);
            keepTime = true;
        }
    }

    bool ok = false;
    TImageCC *canvas = core_->Canvas();
    if (core_->ShownType() == ptGif && core_->FrameCount() >= 2 && !core_->Modified()) {
        // The canvas holds whatever frame the player shows: frame 0 is decoded anew.
        TBitmap24 first;
        TImgLoadInfo info;
        info.FrameIndex = 0;
        ok = DecodePicture(first, core_->ShownPath(), QSize(), info) && !first.isEmpty() &&
             TVelaImageLib::SaveImgFile(first, target, quality, source);
    } else {
        // A picture decoded at screen size is written at its own (a modified
        // picture is never reduced: turning one decodes it in full first).
        if (core_->Reduced() && !core_->Modified()) core_->ReloadFullResolution();
        QMutexLocker lock(&canvas->PictureLock());
        const TBitmap24 &bmp = canvas->Picture();
        ok = !bmp.isEmpty() && TVelaImageLib::SaveImgFile(bmp, target, quality, source);
    }
    if (ok && keepTime) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(keptSeconds), 0}};
        ::utimensat(AT_FDCWD, PathBytes::ToBytes(target).constData(), times, 0);
    }
    return ok;
}

// ----- delete -----

bool TFileCommands::Delete(bool permanent) {
    if (sets(archiveMode) || !core_->Settled()) return false;
    const QString path = core_->ShownPath();
    const quint64 generation = core_->Generation();
    const QString text = (permanent ? kDeleteForGood : kMoveToTrash).arg(PathBytes::Readable(path));
    if (MessageBoxes::Confirmation(window_, text) != MessageBoxes::mrOk) {
        focusWindow();
        return false;
    }
    // The box named this picture: if another one is on screen now, nothing happens.
    if (!unchanged(path, generation)) return false;
    bool deleted;
    if (permanent)
        deleted = ::unlink(PathBytes::ToBytes(path).constData()) == 0;
    else
        deleted = Trash::MoveToTrash(path);
    // Deleted, or gone meanwhile by other hands: the list follows the folder.
    if (!PathBytes::Exists(path)) core_->PictureGone(path, true);
    focusWindow();
    return deleted;
}

// ----- copy and move -----

QString TFileCommands::BrowseForFolder(const QString &initial, const QString &title) {
    QString start = initial;
    if (start.isEmpty() && !SettingsFile.isEmpty()) {
        TmhQuickIni ini(SettingsFile);
        start = ini.ReadString(QString::fromLatin1(SettingsKeys::kSelPath),
                               QString::fromLatin1(SettingsKeys::kLastSel), QString());
    }
    if (!PathBytes::IsDir(start)) start.clear();  // a remembered folder that is gone: no preselection
    if (fileDialogOpen) fileDialogOpen(true);
    const QString chosen = chooser_->Choose(window_, title, start);
    if (fileDialogOpen) fileDialogOpen(false);
    if (chosen.isEmpty()) return {};
    if (!SettingsFile.isEmpty()) {
        TmhQuickIni ini(SettingsFile);
        ini.WriteString(QString::fromLatin1(SettingsKeys::kSelPath), QString::fromLatin1(SettingsKeys::kLastSel),
                        chosen);
    }
    return chosen;
}

bool TFileCommands::transfer(bool move) {
    const QString verb = move ? QStringLiteral("移动") : QStringLiteral("复制");
    if (core_->Modified()) {
        MessageBoxes::Information(window_, kSaveFirst.arg(verb));
        return false;
    }
    if (!core_->Settled()) return false;
    const QString path = core_->ShownPath();
    const quint64 generation = core_->Generation();
    const QString folder = BrowseForFolder(QString(), kChooseFolder.arg(verb));
    if (folder.isEmpty() || !unchanged(path, generation)) return false;

    const QString name = FileTransfer::FileNameOf(path);
    QString target = FileTransfer::JoinPath(folder, name);
    if (FileTransfer::SameFile(folder, PathBytes::FolderOf(path))) {
        // Its own folder: a move has nothing to do, a copy gets a name of its own
        // (copying a file onto itself would empty it).
        if (move) return false;
        target = FileTransfer::JoinPath(folder, FileTransfer::FreeCopyName(folder, name));
    } else if (PathBytes::Exists(target) || PathBytes::IsDir(target)) {
        if (FileTransfer::SameFile(target, path)) return false;  // a second name of this very file
        const int answer = MessageBoxes::Question(window_, kNameClash.arg(PathBytes::Readable(target)));
        if (answer != MessageBoxes::mrYes || !unchanged(path, generation)) return false;
    }
    const bool ok = move ? FileTransfer::MoveFile(path, target) : FileTransfer::CopyFile(path, target);
    if (!ok) {
        MessageBoxes::Information(window_, kTransferFailed.arg(verb));
        return false;
    }
    if (move && !PathBytes::Exists(path)) core_->PictureGone(path, true);
    return true;
}
