// The seven sizing commands of the "查看" submenu: zoom in and out, best fit,
// fit to screen, actual size, fit width and fit height. One handler serves
// them all by the item's tag; reduced decodes are replaced by the full picture
// when the view needs real pixels.
#pragma once

#include <QObject>
#include <functional>

class QAction;
class QActionGroup;
class QMenu;
class QWidget;
class TImageCC;
class TViewerCore;

class TZoomCommands : public QObject {
    Q_OBJECT

public:
    enum TSizeTag : int {
        tagFitScreen = 7,  // "最佳显示": best fit
        tagZoomIn = 8,     // "放大"
        tagZoomOut = 9,    // "缩小"
        tagOrigin = 10,    // "原始大小": actual size
        tagFitMax = 11,    // "适应屏幕": fit to screen
        tagFitW = 12,      // "适应宽度"
        tagFitH = 13,      // "适应高度"
    };

    TZoomCommands(TImageCC *canvas, TViewerCore *core, QWidget *menuParent);

    // The "查看" submenu; its seven items are radio items of one group.
    QMenu *ViewMenu() const { return viewMenu_; }
    QAction *MenuZoomIn = nullptr;
    QAction *MenuZoomOut = nullptr;
    QAction *MenuFitScreen = nullptr;
    QAction *MenuFitMax = nullptr;
    QAction *MenuOrigin = nullptr;
    QAction *MenuFitW = nullptr;
    QAction *MenuFitH = nullptr;
    QAction *ItemByTag(int tag) const;

    // NFitScreenClick: runs the command of the item's tag.
    void NFitScreenClick(QAction *sender);
    void RunCommand(int tag);
    // Replaces a reduced decode by the full picture unless the style is best
    // fit or fit to screen, keeping a free zoom's size on screen.
    void EnsureFullResolution(bool refreshCaption);
    // N28Click: checks the item of the current view style.
    void N28Click();
    // A context menu opens: the zoom items follow CanZoomIn / CanZoomOut.
    void UpdateZoomEnabled();
    // The zoom keys act only while their item is enabled (as last computed).
    void ZoomKey(bool zoomIn);
    // The mouse wheel zooms without that test.
    void WheelZoom(bool zoomIn);

    // The Flash frame, when one exists: visible, and its fit/zoom commands.
    std::function<bool()> flashVisible;
    std::function<void(int tag)> flashCommand;
    std::function<void()> flashFocus;

private:
    TImageCC *canvas_;
    TViewerCore *core_;
    QMenu *viewMenu_;
    QActionGroup *group_;
};
