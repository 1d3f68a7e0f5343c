// The two context menus of the main window and the rules they follow each time
// they open (PopMenuAllPopup).
//
// PopMenuAll, the full menu (the strip's menu button):
//   打开图片 | 第一张 上一张 下一张 最后一张 | 查看 > 旋转 > 全屏 | 保存 另存为
//   文件 > (复制到 移动到 移到回收站 彻底删除) 设为壁纸 > (居中 平铺 拉伸) 幻灯片 |
//   EXIF 设置 > (the wheel and double-click habits, 循环浏览, 总在最前)
//   文件关联 > (four commands) 关于 | 退出
// bsSkinPopupMenu1, the short menu (a right click on the picture):
//   上一张 下一张 | 查看 > 旋转 > 全屏 | 保存 另存为 复制到 移动到 移到回收站 彻底删除 |
//   EXIF | 退出
// The "查看" and "旋转" submenus and the file items are shared by both.
// Key labels after a tab are shown only: keys go through the key table.
#pragma once

#include <QObject>
#include <functional>

class QAction;
class QActionGroup;
class QMenu;
class QWidget;
class TDeferredActions;
class TImageCC;
class TRotateCommands;
class TViewerCore;
class TViewerInput;
class TViewerMouse;
class TWindowModes;
class TZoomCommands;
struct TLaterHooks;

class TViewerMenus : public QObject {
    Q_OBJECT

public:
    struct TParts {
        QWidget *menuParent;
        TImageCC *canvas;
        TViewerCore *core;
        TZoomCommands *zoom;
        TRotateCommands *rotate;
        TWindowModes *modes;
        TViewerInput *input;
        TViewerMouse *mouse;
        TDeferredActions *timer1;
        TLaterHooks *later;
    };
    explicit TViewerMenus(const TParts &parts, QObject *parent = nullptr);

    QMenu *PopMenuAll() const { return full_; }
    QMenu *ShortMenu() const { return short_; }

    // Where the habits are written (empty: nowhere).
    void SetSettingsFile(const QString &file) { settingsFile_ = file; }
    // The about box ("关于", F1).
    std::function<void()> about;
    // "文件关联": runs the association command of a tag (default: the real one).
    std::function<void(int tag)> runAssociation;

    // PopMenuAllPopup: brings both menus up to date.
    void PopMenuAllPopup();
    // "另存为" can act: the canvas shows the picture (not a Flash movie). The
    // keyboard and the menu ask the same question.
    bool SaveAsAvailable() const;

    // The items the rules of PopMenuAllPopup touch.
    QAction *MenuFullScreen = nullptr;   // full menu "全屏"
    QAction *FullScreenSeparator = nullptr;
    QAction *MenuExit = nullptr;         // full menu "退出"
    QAction *ShortFullScreen = nullptr;  // short menu "全屏" / "退出全屏"
    QAction *ShortExit = nullptr;        // short menu "退出" / "退出全屏"
    QAction *MenuExif = nullptr;         // full menu "EXIF"
    QAction *ShortExif = nullptr;
    QAction *MenuAbout = nullptr;
    QAction *MenuSettings = nullptr;     // the "设置" submenu's item
    QAction *N17 = nullptr;              // the "旋转" submenu's item
    QAction *MenuRotate[6] = {};         // by tag 1..5
    QAction *MenuSave = nullptr;
    QAction *MenuSaveAs = nullptr;
    QAction *MenuCopyTo = nullptr;
    QAction *MenuMoveTo = nullptr;
    QAction *MenuRecycle = nullptr;
    QAction *MenuDelete = nullptr;
    QAction *MenuSlideshow = nullptr;
    QAction *MenuWallpaper[3] = {};      // 居中, 平铺, 拉伸
    QAction *MenuAssociation[4] = {};    // tags 0..3
    QAction *NAcdSee = nullptr;          // WheelAct 0
    QAction *NPicasa = nullptr;          // WheelAct 1
    QAction *N50 = nullptr;              // DblAct 0
    QAction *N51 = nullptr;              // DblAct 1
    QAction *N52 = nullptr;              // DblAct 2
    QAction *NCycView = nullptr;
    QAction *MenuTop = nullptr;

    // The habit handlers (also used by tests): set the value and write it.
    void NAcdSeeClick(int wheelAct);
    void N50Click(int dblAct);
    void NCycViewClick();

private:
    QAction *add(QMenu *menu, const char *caption, const char *label, std::function<void()> run);
    QAction *addLater(QMenu *menu, const char *caption, const char *label, int command);
    void buildFull();
    void buildShort();
    void buildShared();
    void writeHabit(const char *section, const char *key, int value);

    TParts p_;
    QString settingsFile_;
    QMenu *full_ = nullptr;
    QMenu *short_ = nullptr;
    QMenu *rotateMenu_ = nullptr;
};
