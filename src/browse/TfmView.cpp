#include "browse/TfmView.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#include "app/AppFolders.h"
#include "app/HandoffServer.h"
#include "app/StartState.h"
#include "browse/ArchiveMode.h"
#include "browse/ArchiveSource.h"
#include "browse/DeferredActions.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"
#include "controls/ImageCC.h"
#include "fileops/PropertyPanel.h"
#include "fileops/Wallpaper.h"
#include "fileops/FileCommands.h"
#include "controls/ImageCC.h"
#include "flash/FrameFlash.h"
#include "imagelib/VelaImageLib.h"
#include "net/UsageReport.h"
#include "slideshow/TfmSlideShow.h"
#include "strip/TfmTips.h"
#include "strip/StripDock.h"
#include "strip/StripPlan.h"
#include "strip/ViewBanner.h"
#include "view/Foreground.h"
#include "view/PictureTransforms.h"
#include "view/RotateCommands.h"
#include "view/FramePlayer.h"
#include "view/ViewerInput.h"
#include "view/ViewerMouse.h"
#include "view/WindowModes.h"
#include "view/ZoomCommands.h"

namespace {

QList<QRect> availableScreens() {
    QList<QRect> r;
    for (QScreen *s : QGuiApplication::screens()) r.append(s->availableGeometry());
    return r;
}

QRect primaryScreen() {
    QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 1920, 1080);
}

}  // namespace

QString TfmView::AppCaption() { return QStringLiteral("Halo压缩图片查看器"); }

TfmView::TfmView(QWidget *parent, const QString &settingsFile)
    : QMainWindow(parent),
      settingsFile_(settingsFile.isEmpty() ? AppFolders::SettingsFilePath() : settingsFile) {
    setWindowTitle(AppCaption());
    settings_ = ViewerSettings::ReadMainWindow(settingsFile_, QSize(kCreatedWidth, kCreatedHeight),
                                               primaryScreen(), availableScreens());
    resize(settings_.Bounds.size());
    move(settings_.Bounds.topLeft());

    panel_ = new TViewerPanel(this);
    // The picture area over the thumbnail strip.
    auto *central = new QWidget(this);
    auto *box = new QVBoxLayout(central);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(panel_, 1);
    strip_ = new TfrmViewBanner(panel_, central);
    box->addWidget(strip_);
    setCentralWidget(central);
    stripDock_ = new TStripDock(strip_, panel_, box, this);
    attachStrip();
    panel_->setFocus();
    Core()->SetWrapAround(settings_.Cycview);
    Core()->SetFullMemoryBudget(qint64(settings_.FullMemMB) << 20);
    panel_->Input()->WheelAct = settings_.WheelAct;
    panel_->Mouse()->DblAct = settings_.DblAct;
    panel_->SetSettingsFile(settingsFile_);
    // Set before the first show, so the window appears on top with "总在最前" checked.
    panel_->Modes()->SetAlwaysOnTop(settings_.AlwaysOnTop);
    panel_->Input()->openDialog = [this] { OpenDialog(); };
    panel_->Timer1()->openDialog = [this] { OpenDialog(); };

    propertyPanel_ = new TPropertyPanel(Core(), this);
    addDockWidget(Qt::RightDockWidgetArea, propertyPanel_);
    // The wheel over the panel acts as over the picture, by the view panel's own handler and clock.
    propertyPanel_->forwardWheel = [this](QWheelEvent *e) {
        e->setAccepted(false);
        QCoreApplication::sendEvent(panel_, e);
        return e->isAccepted();
    };
    connect(propertyPanel_, &TPropertyPanel::ShownChanged, this, [this](bool shown) { settings_.ViewExif = shown; });
    propertyPanel_->SetShown(settings_.ViewExif);
    Core()->Hooks().propertyPanelRefresh = [this] { propertyPanel_->Refresh(); };
    wallpaper_ = new TWallpaper(Core(), this, this);

    // The panel's and the wallpaper's commands; the others go on to whoever set the hook before.
    TLaterHooks &later = Later();
    later.propertyPanelVisible = [this] { return propertyPanel_->IsShown(); };
    later.laterCommand = [this, next = later.laterCommand](TLaterCommand c) {
        switch (c) {
        case TLaterCommand::PropertyPanel: ToggleProperties(); break;
        // Full screen hides it for good: it stays hidden after leaving full screen.
        case TLaterCommand::HidePropertyPanel: propertyPanel_->SetShown(false); break;
        case TLaterCommand::WallpaperCentre: SetWallpaper(wsCenter); break;
        case TLaterCommand::WallpaperTile: SetWallpaper(wsTile); break;
        case TLaterCommand::WallpaperStretch: SetWallpaper(wsStretch); break;
        default:
            if (next) next(c);
            break;
        }
    };
    // F12 and the menu's "幻灯片": the slideshow takes its command and passes the others on.
    later.laterCommand = [this, others = later.laterCommand](TLaterCommand c) {
        if (c == TLaterCommand::Slideshow)
            StartSlideshow();
        else if (others)
            others(c);
    };

    fileCommands_ = new TFileCommands(Core(), this, this);
    fileCommands_->QualityLevel = settings_.Quality;
    fileCommands_->SettingsFile = settingsFile_;
    fileCommands_->fileDialogOpen = [this](bool open) { fileDialogs_ += open ? 1 : -1; };
    fileCommands_->archiveMode = [this] { return Later().ArchiveMode(); };
    Core()->Hooks().confirmLeaveModified = [this] {
        return fileCommands_->AskSaveChanges() != TFileCommands::srCancelled;
    };
    // The file commands of the keys and menus; the other later commands go on
    // to whatever part set the hook before.
    later.laterCommand = [this, next = later.laterCommand](TLaterCommand command) {
        switch (command) {
        case TLaterCommand::Save: fileCommands_->Save(); break;
        case TLaterCommand::SaveAs: fileCommands_->SaveAs(); break;
        case TLaterCommand::CopyTo: fileCommands_->CopyTo(); break;
        case TLaterCommand::MoveTo: fileCommands_->MoveTo(); break;
        case TLaterCommand::MoveToTrash: fileCommands_->Delete(false); break;
        case TLaterCommand::DeleteForGood: fileCommands_->Delete(true); break;
        default:
            if (next) next(command);
            break;
        }
    };

    archive_ = new TArchiveMode(Core(), this);
    Core()->SetArchiveSource(archive_);
    // Turns change only the view and delete does nothing while pictures come from the archiver.
    later.archiveMode = [this] { return archive_->Active(); };
    Core()->Hooks().clearArchiveListFile = [this] { archive_->Clear(); };
    Core()->Hooks().closeTips = [] { TfmTips::CloseTips(); };
    panel_->Timer1()->leaveArchive = [this] { archive_->Leave(); };
    connect(Core(), &TViewerCore::ArchiverGone, this,
            [this] { panel_->Timer1()->Start(TDeferredActions::daLeaveArchive); });
    archive_->showTips = [this](int count) {
        TfmTips::ShowTips(this, count, archive_->Active(), settingsFile_);
    };
    later.laterCommand = [this, next = later.laterCommand](TLaterCommand c) {
        if (c == TLaterCommand::PlaceTips)
            TfmTips::PlaceTips(this);
        else if (next)
            next(c);
    };
    // Started by the archiver with its handle and no list: it learns the path shown.
    const TStartState &state = StartState();
    if (state.StartMode == StartModes::kFromArchiver && state.ArchiverWindow != 0 &&
        state.ListFilePath.isEmpty())
        TArchiveMode::SendNoticeAsync(ArchiverNotice::kFetch, 0, state.CurrentPath);
    framePlayer_ = new TFramePlayer(Core(), panel_->Zoom(), panel_);
    Core()->Hooks().framePlayerVisible = [this](bool visible) { framePlayer_->SetBarVisible(visible); };
    framePlayer_->stripHeight = [this] { return Later().StripHeight(); };
    attachFlash();
}

// The Flash frame and its player cost nothing until the first movie: the
// frame is made then, and the player component is loaded by the frame.
void TfmView::attachFlash() {
    Core()->Hooks().showFlash = [this](const QString &path) { showFlash(path); };
    Core()->Hooks().stopFlash = [this] { stopFlash(); };
    TZoomCommands *zoom = panel_->Zoom();
    zoom->flashVisible = [this] { return flash_ && flash_->isVisible(); };
    zoom->flashCommand = [this](int tag) {
        if (!flash_) return;
        flash_->SizingCommand(tag);
        flash_->FocusPlayer(true);
    };
    zoom->flashFocus = [this] {
        if (flash_) flash_->FocusPlayer(true);
    };
}

void TfmView::showFlash(const QString &path) {
    if (!flash_) {
        flash_ = new TFrameFlash(panel_, flashFactory_);
        flash_->Active = true;
        // "退出" and a double-click on the frame run the view's double-click routine.
        flash_->exitRequested = [this] { panel_->Mouse()->DoubleClick(dsExitItem); };
        flash_->doubleClicked = [this] { panel_->Mouse()->DoubleClick(dsFlash); };
    }
    TImageCC *canvas = panel_->Canvas();
    flash_->setGeometry(panel_->rect());
    if (!flash_->PlayMovie(path, true)) {
        canvas->SetMessage(QStringLiteral("无法播放 Flash 动画（没有 Flash 播放组件）"));
        return;
    }
    flash_->raise();
    canvas->Clear();
    canvas->hide();
    framePlayer_->SetBarVisible(false);
    flash_->FocusPlayer(true);
}

void TfmView::stopFlash() {
    if (!flash_ || !flash_->isVisible()) return;
    flash_->StopAndShow(false);
    panel_->Canvas()->show();
}

void TfmView::ToggleProperties() { propertyPanel_->Toggle(); }

void TfmView::SetWallpaper(int tag) { wallpaper_->Set(tag); }

TfmView::~TfmView() = default;

void TfmView::attachStrip() {
    TViewerHooks &h = Core()->Hooks();
    // stripDrawing stays empty: the strip never needs navigation held back.
    // Its drawing jobs are keyed by the entry they draw and a job whose entry
    // left the strip gives up, so stepping on while they run is safe.
    h.stripDeleteEnabled = [this](bool on) { strip_->SetDeleteEnabled(on); };
    h.stripMarkFullRedraw = [this] { strip_->MarkFullRedraw(); };
    h.stripRebuild = [this] { strip_->MarkFullRedraw(); };
    h.stripSelect = [this](int index) { strip_->ShowStrip(index); };
    strip_->popupMenu = [this](QPoint at) { panel_->PopMenuAll()->popup(at); };

    TLaterHooks &later = panel_->Later();
    later.deleteEnabled = [this] { return strip_->DeleteEnabled() && !Core()->ShownPath().isEmpty(); };
    later.stripHeight = [] { return int(StripPlan::kBarHeight); };
    // The strip's share of the later commands; the rest go on to whoever had the hook.
    later.laterCommand = [this, rest = later.laterCommand](TLaterCommand c) {
        switch (c) {
        case TLaterCommand::ShowStrip: stripDock_->Show(); return;
        case TLaterCommand::HideStrip: stripDock_->Hide(); return;
        case TLaterCommand::RestoreStrip: stripDock_->Restore(); return;
        case TLaterCommand::RefreshStripCurrent: strip_->RefreshCentre(); return;
        default:
            if (rest) rest(c);
        }
    };
    // The strip's buttons for commands done elsewhere run the same later commands as their keys.
    strip_->deleteFile = [this] { panel_->Later().Run(TLaterCommand::MoveToTrash); };
    strip_->slideshow = [this] { panel_->Later().Run(TLaterCommand::Slideshow); };
    strip_->rotateLeft = [this] { panel_->Rotate()->NRotate270Click(PictureTransforms::rtLeft90); };
    strip_->rotateRight = [this] { panel_->Rotate()->NRotate270Click(PictureTransforms::rtRight90); };
    // Archive mode: a neighbour is drawn once the archiver has extracted it
    // (it extracts ahead on its own), never waited for and never asked for, so
    // a lazy archiver is not made to work for the strip; until then the slot
    // shows the placeholder and looks again shortly (while still wanted).
    strip_->fetchEntry = [this](const QString &entry, QString *file) {
        TArchiveSource *src = panel_->Core()->ArchiveSource();
        if (!src || !src->Active()) return TfrmViewBanner::fetchReady;
        const TArchiveFetch f = src->Fetch(panel_->Core()->List().IndexOf(entry), false, false);
        switch (f.Status) {
        case TArchiveFetch::fsReady:
        case TArchiveFetch::fsFailed:  // an empty file: drawn as the placeholder
            *file = f.Path;
            return TfrmViewBanner::fetchReady;
        case TArchiveFetch::fsGone:
            return TfrmViewBanner::fetchGone;
        default:
            // Owned by the strip, so one still pending goes with it.
            auto *again = new QTimer(strip_);
            again->setSingleShot(true);
            connect(again, &QTimer::timeout, strip_, [this, again, entry] {
                again->deleteLater();
                strip_->EntryAvailable(entry);
            });
            again->start(300);
            return TfrmViewBanner::fetchNotYet;
        }
    };
}

void TfmView::StartUsageReport(const TUsageReportConfig &config) {
    if (!usageReport_) usageReport_ = std::make_unique<TUsageReport>();
    usageReport_->Start(config);
}

TViewerCore *TfmView::Core() const { return panel_->Core(); }

TLaterHooks &TfmView::Later() { return panel_->Later(); }

bool TfmView::IsModified() const { return Core()->Modified(); }

void TfmView::SetModified(bool on) { Core()->SetModified(on); }

void TfmView::ShowAsStored() {
    if (settings_.Maxed)
        showMaximized();
    else
        show();
}

void TfmView::AttachHandoffServer(THandoffServer *server) {
    handoff_ = server;
    if (!server) return;
    THandoffHooks h;
    h.isModified = [this] { return IsModified(); };
    h.isFileDialogOpen = [this] { return IsFileDialogOpen(); };
    h.closeMainWindow = [this] { close(); };
    h.openPath = [this](const QString &path) { OpenPath(path); };
    h.openArchiveList = [this](const QString &folder, const QString &name) {
        OpenArchiveList(folder, name);
    };
    h.sendArchiverNotice = [](int command, int index, const QString &path) {
        TArchiveMode::SendNoticeAsync(command, index, path);
    };
    h.bringToForeground = [this] { BringToForeground(); };
    h.slideshowMessage = [this](int id) {
        if (!TfmSlideShow::Running()) return false;
        // Posted, as a window message is: the answer doesn't wait for what the slideshow does.
        QMetaObject::invokeMethod(this, [id] { TfmSlideShow::DeliverMessage(id); }, Qt::QueuedConnection);
        return true;
    };
    server->SetHooks(std::move(h));
}

void TfmView::OpenRequest(const QString &path) {
    requestedPath_ = path;
    if (path.isEmpty()) {
        // Nothing to show: the open dialog, once the window is up.
        panel_->Timer1()->Start(TDeferredActions::daOpenDialog);
        return;
    }
    const QString listFile = StartState().ListFilePath;
    // A list that is refused leaves no half mode: the picture opens in its folder.
    if (!listFile.isEmpty() && archive_->Open(path, listFile)) return;
    Core()->OpenRequest(path, false, TViewerCore::okFile);
}

void TfmView::OpenPath(const QString &path) {
    requestedPath_ = path;
    Core()->OpenPath(path);
}

void TfmView::OpenArchiveList(const QString &folder, const QString &name) {
    // The split of the hand-off is at the last "/"; the list knows whether the
    // item lies in a subfolder of the archive, so the mode splits again.
    const QString path = folder + name;
    requestedPath_ = path;
    if (!archive_->Open(path, StartState().ListFilePath)) OpenPath(path);
}

void TfmView::BringToForeground() { panel_->Foreground()->Bring(); }

void TfmView::OpenDialog() {
    TFileDialogScope scope(*this);
    panel_->OpenDialog();
}

void TfmView::StartSlideshow() {
    // While the folder is listed the list may hold only the requested picture:
    // the slideshow starts once the viewer has settled.
    if (Core()->Busy()) return;
    const TPictureList &list = Core()->List();
    const QStringList paths = list.Paths();
    // The picture on screen starts the show; archive viewing mode passes its
    // fetch once it exists (mode 2).
    TfmSlideShow::StartSlideShow(this, paths, std::max(0, list.Index()), TfmSlideShow::smNormal);
    panel_->setFocus();
}

void TfmView::closeEvent(QCloseEvent *event) {
    const TViewerHooks &hooks = Core()->Hooks();
    if (hooks.confirmLeaveModified && !hooks.confirmLeaveModified()) {
        event->ignore();
        return;
    }
    closing_ = true;
    Core()->SetClosing(true);
    if (hooks.changeNotifyOff) hooks.changeNotifyOff();
    // A viewer on its way out takes no more requests: the next start serves itself.
    if (handoff_) handoff_->Close();
    // A report still waiting for its server must not hold the program.
    if (usageReport_) usageReport_->Stop();
    event->accept();
    hide();
    emit Closed();
}

void TfmView::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    if (handoff_) handoff_->Close();

    TShutdownSettings s;
    s.ViewExif = settings_.ViewExif;
    // Minimised keeps the state it had before; full screen stores the window
    // as it was before full screen.
    s.Maxed = panel_->Modes()->StoredMaximised();
    s.NormalBounds = panel_->Modes()->NormalBounds();
    settings_.Quality = fileCommands_->QualityLevel;
    s.Quality = settings_.Quality;
    ViewerSettings::WriteShutdown(settingsFile_, s);

    // The workers and the strip's drawing jobs end (a decode still running is
    // told to abort) before the library goes.
    strip_->Shutdown();
    panel_->Shutdown();
    TVelaImageLib::Unbind();
    if (usageReport_) usageReport_->Finish();
}
