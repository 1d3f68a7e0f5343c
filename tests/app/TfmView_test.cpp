#include "browse/TfmView.h"
#include "fileops/FileCommands.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/HandoffServer.h"
#include "app/QuickIni.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"
#include "view/ViewerMenus.h"
#include "view/WindowModes.h"
#include "imagelib/Md5.h"
#include "imagelib/VelaImageLib.h"
#include "support/ChannelClient.h"

namespace {

class TfmViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        ini_ = tmp_.filePath(QStringLiteral("VelaGVZeriduv.ini"));
    }
    void store(const char *key, int value) {
        TmhQuickIni ini(ini_);
        ini.WriteInteger(QStringLiteral("Glance"), QLatin1String(key), value);
    }
    int stored(const char *key) const {
        return TmhQuickIni(ini_).ReadInteger(QStringLiteral("Glance"), QLatin1String(key), -1);
    }
    QTemporaryDir tmp_;
    QString ini_;
};

TEST_F(TfmViewTest, CaptionAndStoredBounds) {
    store("Left", 30);
    store("Top", 40);
    store("Width", 500);
    store("Height", 400);
    TfmView view(nullptr, ini_);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Halo压缩图片查看器"));
    EXPECT_EQ(view.pos(), QPoint(30, 40));
    EXPECT_EQ(view.size(), QSize(500, 400));
    EXPECT_FALSE(view.Settings().Maxed);
}

TEST_F(TfmViewTest, StoredMaxedShowsMaximised) {
    store("Maxed", 1);
    TfmView view(nullptr, ini_);
    view.ShowAsStored();
    EXPECT_TRUE(view.windowState() & Qt::WindowMaximized);
}

TEST_F(TfmViewTest, ShutdownWritesTheWindowAndUnbindsTheLibrary) {
    TMD5Digest d{};
    ASSERT_TRUE(MD5OfFile(VELA_STUB_LIB, d));
    TfmView view(nullptr, ini_);
    ASSERT_EQ(TVelaImageLib::Bind(QStringLiteral(VELA_STUB_LIB), LibraryFileDigest(d), &view),
              TVelaImageLib::BindResult::Bound);
    // The save dialog's level, as the user last left it, is what shutdown stores.
    view.FileCommands()->QualityLevel = 5;
    view.move(50, 60);
    view.resize(600, 450);
    view.Shutdown();
    EXPECT_FALSE(TVelaImageLib::IsBound());
    EXPECT_EQ(stored("Left"), 50);
    EXPECT_EQ(stored("Top"), 60);
    EXPECT_EQ(stored("Width"), 600);
    EXPECT_EQ(stored("Height"), 450);
    EXPECT_EQ(stored("Maxed"), 0);
    EXPECT_EQ(stored("ViewExif"), 0);
    EXPECT_EQ(stored("Quality"), 5);
}

TEST_F(TfmViewTest, MaximisedShutdownKeepsTheNormalBounds) {
    store("Width", 555);
    TfmView view(nullptr, ini_);
    view.showMaximized();
    view.Shutdown();
    EXPECT_EQ(stored("Maxed"), 1);
    EXPECT_EQ(stored("Width"), 555);
}

TEST_F(TfmViewTest, QuittingFromFullScreenStoresTheWindowAsItWasBefore) {
    TfmView view(nullptr, ini_);
    view.move(60, 40);
    view.resize(700, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.Panel()->Modes()->EnterFullScreen();
    ASSERT_TRUE(view.windowState() & Qt::WindowFullScreen);
    view.Shutdown();
    EXPECT_EQ(stored("Maxed"), 0);
    EXPECT_EQ(stored("Left"), 60);
    EXPECT_EQ(stored("Top"), 40);
    EXPECT_EQ(stored("Width"), 700);
    EXPECT_EQ(stored("Height"), 500);
}

TEST_F(TfmViewTest, QuittingFromFullScreenOfAMaximisedWindowStoresMaximised) {
    TfmView view(nullptr, ini_);
    view.showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isMaximized(); }, 5000));
    view.Panel()->Modes()->EnterFullScreen();
    view.Shutdown();
    EXPECT_EQ(stored("Maxed"), 1);
}

TEST_F(TfmViewTest, StoredAlwaysOnTopIsCheckedAndAppliedAtTheFirstShow) {
    store("bTop", 1);
    TfmView view(nullptr, ini_);
    view.ShowAsStored();
    EXPECT_TRUE(view.windowFlags() & Qt::WindowStaysOnTopHint);
    TViewerMenus *menus = view.Panel()->Menus();
    menus->PopMenuAllPopup();
    EXPECT_TRUE(menus->MenuTop->isChecked());
    menus->MenuTop->trigger();
    EXPECT_FALSE(view.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(stored("bTop"), 0);
}

TEST_F(TfmViewTest, HandOffReachesTheWindowUnlessItIsBusy) {
    const QString socket = tmp_.filePath(QStringLiteral("sock"));
    THandoffServer server;
    server.LatchMs = 0;  // this test is about the window's rules, not the latch
    ASSERT_TRUE(server.Listen(socket));
    TfmView view(nullptr, ini_);
    view.AttachHandoffServer(&server);
    // Paths that are there: a path that is not changes nothing in the window.
    const QString one = tmp_.filePath(QStringLiteral("one.jpg"));
    for (const char *name : {"one.jpg", "two.jpg", "three.jpg"})
        ASSERT_TRUE(QFile(tmp_.filePath(QLatin1String(name))).open(QIODevice::WriteOnly));
    const auto handoff = [&](const char *name) {
        const QString path = tmp_.filePath(QLatin1String(name));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !server.LatchSet(); }, 5000));
        LocalChannel::TFrame f;
        f.Id = HandoffIds::kViewerHandoff;
        f.Payload = ViewerHandoff::Encode(TViewerHandoff{path, QString(), 2, 0});
        return SendFromHelperThread(socket, f);
    };

    EXPECT_EQ(handoff("one.jpg"), 1);
    EXPECT_EQ(view.RequestedPath(), one);
    EXPECT_EQ(view.Core()->RequestedPath(), one);
    // Its load ends (and clears the modified flag) before the flag is set below.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.Core()->Busy(); }, 20000));

    view.SetModified(true);
    EXPECT_EQ(handoff("two.jpg"), 0);
    view.SetModified(false);
    {
        TfmView::TFileDialogScope dialog(view);
        EXPECT_TRUE(view.IsFileDialogOpen());
        EXPECT_EQ(handoff("three.jpg"), 0);
    }
    EXPECT_FALSE(view.IsFileDialogOpen());
    EXPECT_EQ(view.RequestedPath(), one);
    EXPECT_EQ(view.Core()->RequestedPath(), one);

    // The close message closes the window, which stops taking requests.
    view.show();
    QSignalSpy closed(&view, &TfmView::Closed);
    LocalChannel::TFrame close;
    close.Id = LocalChannel::kCloseMessage;
    EXPECT_EQ(SendFromHelperThread(socket, close), 1);
    EXPECT_TRUE(closed.count() == 1 || closed.wait(5000));
    EXPECT_TRUE(view.Closing());
    EXPECT_FALSE(view.isVisible());
    EXPECT_FALSE(server.IsListening());
}

}  // namespace
