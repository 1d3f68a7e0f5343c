// TfmView: the viewer's main window. It coordinates; the behaviour lives in
// the classes it calls (settings in app/ViewerSettings, bounds in
// app/WindowBounds, the single-instance channel in app/HandoffServer, the
// picture pipeline and the view panel in browse/ViewerCore and
// browse/ViewerPanel, the viewing commands in view/).
#pragma once

#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>

#include "app/ViewerSettings.h"
#include "view/LaterCommands.h"

class TFileCommands;
class TArchiveMode;
class THandoffServer;
class TPropertyPanel;
class TWallpaper;
class IFlashPlayer;
class TFrameFlash;
class TFramePlayer;
class TUsageReport;
struct TUsageReportConfig;
class TViewerCore;
class TViewerPanel;
class TfrmViewBanner;
class TStripDock;

class TfmView : public QMainWindow {
    Q_OBJECT
public:
    // The window's size as created, before the stored bounds apply.
    static constexpr int kCreatedWidth = 960;
    static constexpr int kCreatedHeight = 680;

    // Reads the main-window settings from `settingsFile` (default: the
    // viewer's settings file) and places the window; it is not shown yet.
    explicit TfmView(QWidget *parent = nullptr, const QString &settingsFile = QString());
    ~TfmView() override;

    // Shows the window maximised when "Maxed" was stored, else at its bounds.
    void ShowAsStored();

    // Routes the single-instance channel's requests to this window.
    void AttachHandoffServer(THandoffServer *server);

    // ----- opening -----
    // The path of the command line, at the first activation: a picture or a
    // folder is opened (the picture is decoded while its folder is listed);
    // an empty path runs the open dialog once the window is up. With the
    // archiver's list file (start state) the archive's list is read first.
    void OpenRequest(const QString &path);
    // A path handed over by another start, a drop or the dialog: a picture in
    // its folder, anything else as a folder.
    void OpenPath(const QString &path);
    // A list file was handed over with the path `folder` + `name`: archive
    // viewing mode starts when the list is accepted, else the path opens as
    // an ordinary file.
    void OpenArchiveList(const QString &folder, const QString &name);
    // Restores a minimised window and brings it to the front (once in 700 ms).
    void BringToForeground();
    const QString &RequestedPath() const { return requestedPath_; }
    // Runs the open dialog "打开图片".
    void OpenDialog();
    // The full-screen slideshow of the picture list from the current entry
    // (F12, the strip's slideshow button); returns when the user leaves it.
    void StartSlideshow();

    TViewerPanel *Panel() const { return panel_; }
    // The thumbnail strip under the picture (over it in full screen).
    TfrmViewBanner *Strip() const { return strip_; }
    TStripDock *StripDock() const { return stripDock_; }
    TViewerCore *Core() const;
    // The commands whose work is done by other parts (save, delete, slideshow,
    // property panel, wallpaper, strip, tips): `Later().laterCommand` runs them.
    TLaterHooks &Later();
    // Save, save as, the save-changes prompt, delete, copy and move.
    TFileCommands *FileCommands() const { return fileCommands_; }
    TFramePlayer *FramePlayer() const { return framePlayer_; }
    // The Flash frame, made when the first movie is shown (null before).
    TFrameFlash *FlashFrame() const { return flash_; }
    // Where the Flash frame gets its player (default: the optional component).
    void SetFlashPlayerFactory(std::function<std::unique_ptr<IFlashPlayer>(QWidget *)> factory) {
        flashFactory_ = std::move(factory);
    }

    // ----- file information and wallpaper -----
    // "EXIF" (F9, the menus' "EXIF", the panel's "X"): shows or hides the
    // properties panel; its state is kept in the ViewExif setting.
    void ToggleProperties();
    TPropertyPanel *PropertyPanel() const { return propertyPanel_; }
    // "设为壁纸": the menu item's tag (0 centre, 1 tile, 2 stretch).
    void SetWallpaper(int tag);
    TWallpaper *Wallpaper() const { return wallpaper_; }
    TArchiveMode *Archive() const { return archive_; }

    // Unsaved changes of the shown picture (rotation, flip).
    bool IsModified() const;
    void SetModified(bool on);
    // True while the open or save dialog is up: hand-offs are refused then.
    bool IsFileDialogOpen() const { return fileDialogs_ > 0; }
    // Keeps IsFileDialogOpen() true for its lifetime; wrap every file dialog in one.
    class TFileDialogScope {
    public:
        explicit TFileDialogScope(TfmView &v) : v_(v) { ++v_.fileDialogs_; }
        ~TFileDialogScope() { --v_.fileDialogs_; }
        TFileDialogScope(const TFileDialogScope &) = delete;
        TFileDialogScope &operator=(const TFileDialogScope &) = delete;

    private:
        TfmView &v_;
    };

    // The settings read at creation; the viewer keeps its in-memory choices here
    // (e.g. Quality) so that shutdown writes them back.
    TMainWindowSettings &Settings() { return settings_; }
    const QString &SettingsFile() const { return settingsFile_; }
    bool Closing() const { return closing_; }

    // Starts the once-per-start usage report (when the configuration enables
    // it); closing the window stops it.
    void StartUsageReport(const TUsageReportConfig &config);
    TUsageReport *UsageReport() const { return usageReport_.get(); }

    // After the message loop: writes the window's settings, stops the
    // single-instance channel, unbinds the image library and ends the usage
    // report (waiting a moment at most). Runs once.
    void Shutdown();

    static QString AppCaption();

signals:
    // The window accepted a close: the message loop should end.
    void Closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void attachStrip();
    void attachFlash();
    void showFlash(const QString &path);
    void stopFlash();

    QString settingsFile_;
    TMainWindowSettings settings_;
    THandoffServer *handoff_ = nullptr;
    TViewerPanel *panel_ = nullptr;
    TPropertyPanel *propertyPanel_ = nullptr;
    TWallpaper *wallpaper_ = nullptr;
    TFileCommands *fileCommands_ = nullptr;
    TArchiveMode *archive_ = nullptr;
    TfrmViewBanner *strip_ = nullptr;
    TStripDock *stripDock_ = nullptr;
    TFramePlayer *framePlayer_ = nullptr;  // ImagePlayer, over the view panel
    TFrameFlash *flash_ = nullptr;
    std::function<std::unique_ptr<IFlashPlayer>(QWidget *)> flashFactory_;
    QString requestedPath_;
    int fileDialogs_ = 0;
    bool closing_ = false;
    bool shutDown_ = false;
    std::unique_ptr<TUsageReport> usageReport_;
};
