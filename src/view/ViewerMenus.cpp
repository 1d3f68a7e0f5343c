#include "view/ViewerMenus.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include "app/QuickIni.h"
#include "app/ViewerSettings.h"
#include "browse/DeferredActions.h"
#include "browse/Navigation.h"
#include "browse/ViewerCore.h"
#include "controls/ImageCC.h"
#include "shell/FileAssociations.h"
#include "view/LaterCommands.h"
#include "view/RotateCommands.h"
#include "view/ViewerInput.h"
#include "view/ViewerMouse.h"
#include "view/WindowModes.h"
#include "view/ZoomCommands.h"

namespace {

QString caption(const char *text, const char *label) {
    QString s = QString::fromUtf8(text);
    if (label && *label) s += u'\t' + QString::fromLatin1(label);
    return s;
}

void setText(QAction *a, const char *text, const char *label) { a->setText(caption(text, label)); }

}  // namespace

TViewerMenus::TViewerMenus(const TParts &parts, QObject *parent) : QObject(parent), p_(parts) {
    runAssociation = [](int tag) { FileAssociations::RunCommand(tag); };
    buildShared();
    buildFull();
    buildShort();
    connect(full_, &QMenu::aboutToShow, this, &TViewerMenus::PopMenuAllPopup);
    connect(short_, &QMenu::aboutToShow, this, &TViewerMenus::PopMenuAllPopup);
}

QAction *TViewerMenus::add(QMenu *menu, const char *text, const char *label, std::function<void()> run) {
    QAction *a = menu ? menu->addAction(caption(text, label)) : new QAction(caption(text, label), this);
    connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
    return a;
}

QAction *TViewerMenus::addLater(QMenu *menu, const char *text, const char *label, int command) {
    return add(menu, text, label, [this, command] { p_.later->Run(TLaterCommand(command)); });
}

// The items that both menus carry, made once.
void TViewerMenus::buildShared() {
    rotateMenu_ = new QMenu(QStringLiteral("旋转"), p_.menuParent);
    struct Rot {
        const char *text;
        int tag;
        const char *label;
    };
    const Rot rots[] = {{"逆时针90°", 1, "Ctrl+L"},
                        {"顺时针90°", 3, "Ctrl+R"},
                        {"180°旋转", 2, "Shift+3"},
                        {"左右翻转", 4, "Shift+4"},
                        {"上下翻转", 5, "Shift+5"}};
    for (const Rot &r : rots) {
        const int tag = r.tag;
        MenuRotate[tag] = add(rotateMenu_, r.text, r.label, [this, tag] { p_.rotate->NRotate270Click(tag); });
        MenuRotate[tag]->setData(tag);
    }
    N17 = rotateMenu_->menuAction();

    MenuSave = addLater(nullptr, "保存", "Ctrl+S", int(TLaterCommand::Save));
    MenuSaveAs = addLater(nullptr, "另存为", "Ctrl+Alt+S", int(TLaterCommand::SaveAs));
    MenuCopyTo = addLater(nullptr, "复制到", "Ctrl+Alt+C", int(TLaterCommand::CopyTo));
    MenuMoveTo = addLater(nullptr, "移动到", "Ctrl+Alt+M", int(TLaterCommand::MoveTo));
    MenuRecycle = addLater(nullptr, "移到回收站", "Del", int(TLaterCommand::MoveToTrash));
    MenuDelete = addLater(nullptr, "彻底删除", "Shift+Del", int(TLaterCommand::DeleteForGood));
}

void TViewerMenus::buildFull() {
    full_ = new QMenu(p_.menuParent);
    add(full_, "打开图片", "Ctrl+O", [this] { p_.timer1->Start(TDeferredActions::daOpenDialog); });
    full_->addSeparator();
    struct Nav {
        const char *text;
        const char *label;
        int tag;
    };
    const Nav navs[] = {{"第一张", "Home", navFirst},
                        {"上一张", "PgUp", navPrevious},
                        {"下一张", "PgDn", navNext},
                        {"最后一张", "End", navLast}};
    for (const Nav &n : navs) {
        const int tag = n.tag;
        add(full_, n.text, n.label, [this, tag] { p_.core->Navigate(tag); });
    }
    full_->addSeparator();
    full_->addMenu(p_.zoom->ViewMenu());
    full_->addAction(N17);
    MenuFullScreen = add(full_, "全屏", "Ctrl+F", [this] { p_.modes->MenuFullScreenClick(); });
    FullScreenSeparator = full_->addSeparator();
    full_->addAction(MenuSave);
    full_->addAction(MenuSaveAs);
    QMenu *file = full_->addMenu(QStringLiteral("文件"));
    file->addAction(MenuCopyTo);
    file->addAction(MenuMoveTo);
    file->addAction(MenuRecycle);
    file->addAction(MenuDelete);
    QMenu *wallpaper = full_->addMenu(QStringLiteral("设为壁纸"));
    MenuWallpaper[0] = addLater(wallpaper, "居中", nullptr, int(TLaterCommand::WallpaperCentre));
    MenuWallpaper[1] = addLater(wallpaper, "平铺", nullptr, int(TLaterCommand::WallpaperTile));
    MenuWallpaper[2] = addLater(wallpaper, "拉伸", nullptr, int(TLaterCommand::WallpaperStretch));
    MenuSlideshow = addLater(full_, "幻灯片", "F12", int(TLaterCommand::Slideshow));
    full_->addSeparator();
    MenuExif = addLater(full_, "EXIF", "F9", int(TLaterCommand::PropertyPanel));
    MenuExif->setCheckable(true);

    QMenu *settings = full_->addMenu(QStringLiteral("设置"));
    MenuSettings = settings->menuAction();
    auto *wheel = new QActionGroup(this);
    NAcdSee = add(settings, "鼠标滚轮切换图片(ACDSee)", nullptr, [this] { NAcdSeeClick(0); });
    NPicasa = add(settings, "鼠标滚轮缩放图片(Picasa)", nullptr, [this] { NAcdSeeClick(1); });
    settings->addSeparator();
    auto *dbl = new QActionGroup(this);
    N50 = add(settings, "鼠标双击退出", nullptr, [this] { N50Click(0); });
    N51 = add(settings, "鼠标双击切换全屏模式", nullptr, [this] { N50Click(1); });
    N52 = add(settings, "鼠标双击不做操作", nullptr, [this] { N50Click(2); });
    int tag = 0;
    for (QAction *a : {NAcdSee, NPicasa}) {
        a->setCheckable(true);
        a->setData(tag++);
        wheel->addAction(a);
    }
    tag = 0;
    for (QAction *a : {N50, N51, N52}) {
        a->setCheckable(true);
        a->setData(tag++);
        dbl->addAction(a);
    }
    settings->addSeparator();
    NCycView = add(settings, "循环浏览", nullptr, [this] { NCycViewClick(); });
    NCycView->setCheckable(true);
    MenuTop = add(settings, "总在最前", nullptr, [this] { p_.modes->MenuTopClick(); });
    MenuTop->setCheckable(true);

    QMenu *assoc = full_->addMenu(QStringLiteral("文件关联"));
    const char *assocs[] = {"关联常用图片格式", "关联常用图片+RAW", "关联所有支持图片", "取消所有关联"};
    for (int i = 0; i < 4; ++i) {
        MenuAssociation[i] = add(assoc, assocs[i], nullptr, [this, i] {
            if (runAssociation) runAssociation(i);
        });
        MenuAssociation[i]->setData(i);
    }
    MenuAbout = add(full_, "关于", "F1", [this] {
        if (about) about();
    });
    full_->addSeparator();
    MenuExit = add(full_, "退出", "Esc", [this] { p_.mouse->DoubleClick(dsExitItem); });
}

void TViewerMenus::buildShort() {
    short_ = new QMenu(p_.menuParent);
    add(short_, "上一张", "PgUp", [this] { p_.core->Navigate(navPrevious); });
    add(short_, "下一张", "PgDn", [this] { p_.core->Navigate(navNext); });
    short_->addSeparator();
    short_->addMenu(p_.zoom->ViewMenu());
    short_->addAction(N17);
    ShortFullScreen = add(short_, "全屏", "Ctrl+F", [this] { p_.modes->MenuFullScreenClick(); });
    short_->addSeparator();
    for (QAction *a : {MenuSave, MenuSaveAs, MenuCopyTo, MenuMoveTo, MenuRecycle, MenuDelete}) short_->addAction(a);
    short_->addSeparator();
    ShortExif = addLater(short_, "EXIF", "F9", int(TLaterCommand::PropertyPanel));
    ShortExif->setCheckable(true);
    short_->addSeparator();
    ShortExit = add(short_, "退出", "Esc", [this] { p_.mouse->DoubleClick(dsExitItem); });
}

bool TViewerMenus::SaveAsAvailable() const {
    const bool flash = p_.zoom->flashVisible && p_.zoom->flashVisible();
    return p_.canvas->isVisible() && !flash;
}

void TViewerMenus::PopMenuAllPopup() {
    if (p_.core->Hooks().closeTips) p_.core->Hooks().closeTips();
    const bool deletable = p_.input->deleteEnabled ? p_.input->deleteEnabled() : !p_.core->ShownPath().isEmpty();
    for (QAction *a : {MenuMoveTo, MenuRecycle, MenuDelete}) a->setVisible(deletable);

    const bool full = p_.modes->FullScreen();
    setText(ShortFullScreen, full ? "退出全屏" : "全屏", "Ctrl+F");
    setText(ShortExit, full ? "退出全屏" : "退出", "Esc");
    setText(MenuExit, full ? "退出全屏" : "退出", "Esc");
    for (QAction *a : {MenuFullScreen, FullScreenSeparator, MenuExif, MenuAbout, MenuSettings}) a->setVisible(!full);
    const bool panel = p_.later->PropertyPanelVisible();
    MenuExif->setChecked(panel);
    ShortExif->setChecked(panel);

    N17->setVisible(p_.core->FrameCount() == 1);
    MenuSave->setVisible(p_.core->Modified());
    MenuSaveAs->setVisible(SaveAsAvailable());

    (p_.input->WheelAct == 1 ? NPicasa : NAcdSee)->setChecked(true);
    const int dbl = p_.mouse->DblAct;
    (dbl == 0 ? N50 : dbl == 2 ? N52 : N51)->setChecked(true);
    NCycView->setChecked(p_.core->WrapAround());
    MenuTop->setChecked(p_.modes->AlwaysOnTop());
    p_.zoom->UpdateZoomEnabled();
}

void TViewerMenus::writeHabit(const char *section, const char *key, int value) {
    if (settingsFile_.isEmpty()) return;
    TmhQuickIni ini(settingsFile_);
    ini.WriteInteger(QString::fromLatin1(section), QString::fromLatin1(key), value);
}

void TViewerMenus::NAcdSeeClick(int wheelAct) {
    p_.input->WheelAct = wheelAct;
    writeHabit(SettingsKeys::kCommon, SettingsKeys::kWheelAct, wheelAct);
}

void TViewerMenus::N50Click(int dblAct) {
    p_.mouse->DblAct = dblAct;
    writeHabit(SettingsKeys::kCommon, SettingsKeys::kDblAct, dblAct);
}

void TViewerMenus::NCycViewClick() {
    const bool on = !p_.core->WrapAround();
    p_.core->SetWrapAround(on);
    writeHabit(SettingsKeys::kBrowser, SettingsKeys::kCycview, on ? 1 : 0);
}
