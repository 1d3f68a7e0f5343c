// The two context menus: their items, the rules applied each time they open,
// the habits written at once, and items that run the commands of other parts.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "../browse/ViewerTestSupport.h"
#include "app/QuickIni.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"
#include "controls/ImageCC.h"
#include "view/LaterCommands.h"
#include "view/ViewerInput.h"
#include "view/ViewerMenus.h"
#include "view/ViewerMouse.h"
#include "view/WindowModes.h"
#include "view/ZoomCommands.h"

using namespace viewer_test;

namespace {

const auto *const kCodec = testing::AddGlobalTestEnvironment(new CodecEnvironment);
constexpr int kWaitMs = 20000;

QString captionOf(const QAction *a) { return a->text().section(u'\t', 0, 0); }

// The captions of a menu, submenus as "name>" followed by their items in brackets.
QString outline(const QMenu *menu) {
    QStringList parts;
    for (QAction *a : menu->actions()) {
        if (a->isSeparator()) {
            parts << QStringLiteral("|");
        } else if (a->menu()) {
            parts << captionOf(a) + QStringLiteral(">(") + outline(a->menu()) + u')';
        } else {
            parts << captionOf(a);
        }
    }
    return parts.join(u' ');
}

class ViewerMenusTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        ini_ = tmp_.filePath(QStringLiteral("v.ini"));
        for (const char *n : {"a.png", "b.png"}) ASSERT_TRUE(WritePicture(at(n), 40, 30, Qt::red));
        window_ = std::make_unique<QWidget>();
        window_->resize(600, 400);
        panel_ = new TViewerPanel(window_.get());
        panel_->setGeometry(0, 0, 600, 400);
        panel_->SetSettingsFile(ini_);
        panel_->Later().laterCommand = [this](TLaterCommand c) {
            if (c != TLaterCommand::PlaceTips) later_.append(c);
        };
        window_->show();
    }
    void TearDown() override {
        panel_->Shutdown();
        window_.reset();
    }
    QString at(const QString &name) const { return tmp_.filePath(name); }
    void open(const QString &path) {
        core()->OpenPath(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !core()->Busy(); }, kWaitMs));
    }
    TViewerCore *core() const { return panel_->Core(); }
    TViewerMenus *menus() const { return panel_->Menus(); }
    int stored(const char *section, const char *key) const {
        return TmhQuickIni(ini_).ReadInteger(QLatin1String(section), QLatin1String(key), -1);
    }

    QTemporaryDir tmp_;
    QString ini_;
    std::unique_ptr<QWidget> window_;
    TViewerPanel *panel_ = nullptr;
    QList<TLaterCommand> later_;
};

TEST_F(ViewerMenusTest, ItemsOfBothMenus) {
    const QString view = QStringLiteral("查看>(放大 缩小 最佳显示 适应屏幕 原始大小 适应宽度 适应高度)");
    const QString rotate = QStringLiteral("旋转>(逆时针90° 顺时针90° 180°旋转 左右翻转 上下翻转)");
    EXPECT_EQ(outline(panel_->PopMenuAll()),
              QStringLiteral("打开图片 | 第一张 上一张 下一张 最后一张 | ") + view + u' ' + rotate +
                  QStringLiteral(" 全屏 | 保存 另存为 文件>(复制到 移动到 移到回收站 彻底删除) "
                                 "设为壁纸>(居中 平铺 拉伸) 幻灯片 | EXIF "
                                 "设置>(鼠标滚轮切换图片(ACDSee) 鼠标滚轮缩放图片(Picasa) | 鼠标双击退出 "
                                 "鼠标双击切换全屏模式 鼠标双击不做操作 | 循环浏览 总在最前) "
                                 "文件关联>(关联常用图片格式 关联常用图片+RAW 关联所有支持图片 取消所有关联) 关于 | 退出"));
    EXPECT_EQ(outline(panel_->ShortMenu()),
              QStringLiteral("上一张 下一张 | ") + view + u' ' + rotate +
                  QStringLiteral(" 全屏 | 保存 另存为 复制到 移动到 移到回收站 彻底删除 | EXIF | 退出"));
    // Shortcut labels are shown (the keys themselves go through the key table).
    EXPECT_EQ(menus()->MenuRotate[3]->text(), QStringLiteral("顺时针90°\tCtrl+R"));
    EXPECT_EQ(menus()->MenuRotate[2]->text(), QStringLiteral("180°旋转\tShift+3"));
    EXPECT_TRUE(menus()->MenuRotate[1]->shortcut().isEmpty());
}

struct PopupCase {
    const char *name;
    bool fullScreen, modified, animated, deletable, flash, panelShown;
};
void PrintTo(const PopupCase &c, std::ostream *os) { *os << c.name; }

class PopupRulesTest : public ViewerMenusTest, public testing::WithParamInterface<PopupCase> {};

TEST_P(PopupRulesTest, VisibleCheckedAndCaptions) {
    const PopupCase &c = GetParam();
    if (c.animated) {
        ASSERT_TRUE(WriteAnimatedGif(at("anim.gif"), {"red", "blue"}, {10, 10}));
        open(at("anim.gif"));
    } else {
        open(at("a.png"));
    }
    core()->SetModified(c.modified);
    panel_->Later().deleteEnabled = [&] { return c.deletable; };
    panel_->Later().propertyPanelVisible = [&] { return c.panelShown; };
    panel_->Zoom()->flashVisible = [&] { return c.flash; };
    if (c.fullScreen) panel_->Modes()->EnterFullScreen();
    menus()->PopMenuAllPopup();
    TViewerMenus *m = menus();

    for (QAction *a : {m->MenuMoveTo, m->MenuRecycle, m->MenuDelete}) EXPECT_EQ(a->isVisible(), c.deletable);
    EXPECT_TRUE(m->MenuCopyTo->isVisible());
    const QString fs = c.fullScreen ? QStringLiteral("退出全屏") : QStringLiteral("全屏");
    EXPECT_EQ(captionOf(m->ShortFullScreen), fs);
    EXPECT_EQ(captionOf(m->ShortExit), c.fullScreen ? QStringLiteral("退出全屏") : QStringLiteral("退出"));
    for (QAction *a : {m->MenuFullScreen, m->FullScreenSeparator, m->MenuExif, m->MenuAbout, m->MenuSettings})
        EXPECT_EQ(a->isVisible(), !c.fullScreen);
    EXPECT_EQ(m->MenuExif->isChecked(), c.panelShown);
    EXPECT_EQ(m->ShortExif->isChecked(), c.panelShown);
    EXPECT_TRUE(m->ShortExif->isVisible());
    EXPECT_EQ(m->N17->isVisible(), !c.animated);
    EXPECT_EQ(m->MenuSave->isVisible(), c.modified);
    EXPECT_EQ(m->MenuSaveAs->isVisible(), !c.flash);
    EXPECT_EQ(m->SaveAsAvailable(), !c.flash);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PopupRulesTest,
    testing::Values(PopupCase{"plain", false, false, false, true, false, false},
                    PopupCase{"full_screen", true, false, false, true, false, true},
                    PopupCase{"modified", false, true, false, true, false, false},
                    PopupCase{"animated", false, false, true, true, false, false},
                    PopupCase{"archive_no_delete", false, false, false, false, false, true},
                    PopupCase{"flash", false, false, false, true, true, false},
                    PopupCase{"full_screen_modified_no_delete", true, true, false, false, false, false}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(ViewerMenusTest, HabitsAreCheckedFromTheSettingsAndWrittenAtOnce) {
    TViewerMenus *m = menus();
    panel_->Mouse()->DblAct = 5;  // anything but 0 and 2 is "full screen"
    m->PopMenuAllPopup();
    EXPECT_TRUE(m->NAcdSee->isChecked());
    EXPECT_TRUE(m->N51->isChecked());
    EXPECT_TRUE(m->NCycView->isChecked());

    m->NPicasa->trigger();
    EXPECT_EQ(panel_->Input()->WheelAct, 1);
    EXPECT_EQ(stored("Common", "WheelAct"), 1);
    m->N50->trigger();
    EXPECT_EQ(panel_->Mouse()->DblAct, 0);
    EXPECT_EQ(stored("Common", "DblAct"), 0);
    m->N52->trigger();
    EXPECT_EQ(stored("Common", "DblAct"), 2);
    m->NCycView->trigger();
    EXPECT_FALSE(core()->WrapAround());
    EXPECT_EQ(stored("Browser", "Cycview"), 0);
    m->PopMenuAllPopup();
    EXPECT_TRUE(m->NPicasa->isChecked());
    EXPECT_TRUE(m->N52->isChecked());
    EXPECT_FALSE(m->NCycView->isChecked());
}

TEST_F(ViewerMenusTest, ItemsOfOtherPartsRunTheirCommand) {
    open(at("a.png"));
    TViewerMenus *m = menus();
    const std::pair<QAction *, TLaterCommand> items[] = {
        {m->MenuSave, TLaterCommand::Save},
        {m->MenuSaveAs, TLaterCommand::SaveAs},
        {m->MenuCopyTo, TLaterCommand::CopyTo},
        {m->MenuMoveTo, TLaterCommand::MoveTo},
        {m->MenuRecycle, TLaterCommand::MoveToTrash},
        {m->MenuDelete, TLaterCommand::DeleteForGood},
        {m->MenuSlideshow, TLaterCommand::Slideshow},
        {m->MenuExif, TLaterCommand::PropertyPanel},
        {m->ShortExif, TLaterCommand::PropertyPanel},
        {m->MenuWallpaper[0], TLaterCommand::WallpaperCentre},
        {m->MenuWallpaper[1], TLaterCommand::WallpaperTile},
        {m->MenuWallpaper[2], TLaterCommand::WallpaperStretch},
    };
    for (const auto &[item, command] : items) {
        later_.clear();
        item->trigger();
        EXPECT_EQ(later_, QList<TLaterCommand>{command}) << captionOf(item).toStdString();
    }
    QList<int> tags;
    m->runAssociation = [&](int tag) { tags << tag; };
    for (QAction *a : m->MenuAssociation) a->trigger();
    EXPECT_EQ(tags, (QList<int>{0, 1, 2, 3}));
}

TEST_F(ViewerMenusTest, ExitItemLeavesFullScreenElseClosesAndRotateItemsTurn) {
    open(at("a.png"));
    menus()->MenuRotate[1]->trigger();
    EXPECT_EQ(panel_->Canvas()->Picture().image().size(), QSize(30, 40));
    EXPECT_TRUE(core()->Modified());
    menus()->ShortFullScreen->trigger();
    EXPECT_TRUE(panel_->Modes()->FullScreen());
    menus()->ShortExit->trigger();
    EXPECT_FALSE(panel_->Modes()->FullScreen());
    EXPECT_TRUE(window_->isVisible());
    menus()->MenuExit->trigger();
    EXPECT_FALSE(window_->isVisible());
}

}  // namespace
