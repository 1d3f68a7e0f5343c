#include "browse/TfmView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "app/AppFolders.h"
#include "app/HandoffServer.h"
#include "imagelib/VelaImageLib.h"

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
}

TfmView::~TfmView() = default;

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
    h.openPath = [this](const QString &path) { OpenRequest(path); };
    h.openArchiveList = [this](const QString &folder, const QString &name) {
        OpenArchiveList(folder, name);
    };
    h.bringToForeground = [this] { BringToForeground(); };
    server->SetHooks(std::move(h));
}

void TfmView::OpenRequest(const QString &path) {
    requestedPath_ = path;
    setWindowTitle(path.isEmpty() ? AppCaption() : path + QStringLiteral(" - ") + AppCaption());
}

void TfmView::OpenArchiveList(const QString &folder, const QString &name) {
    OpenRequest(folder + name);
}

void TfmView::BringToForeground() {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

void TfmView::closeEvent(QCloseEvent *event) {
    closing_ = true;
    // A viewer on its way out takes no more requests: the next start serves itself.
    if (handoff_) handoff_->Close();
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
    // Minimised keeps the state it had before: only maximised or full screen count.
    s.Maxed = (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0;
    s.NormalBounds = QRect(pos(), size());
    s.Quality = settings_.Quality;
    ViewerSettings::WriteShutdown(settingsFile_, s);

    TVelaImageLib::Unbind();
}
