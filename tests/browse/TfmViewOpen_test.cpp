// The main window's open paths: the command line's path at the first
// activation, a path handed over by another start, closing and shutdown.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "ViewerTestSupport.h"
#include "browse/DeferredActions.h"
#include "browse/TfmView.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"

using namespace viewer_test;

namespace {

const auto *const kCodec = testing::AddGlobalTestEnvironment(new CodecEnvironment);
constexpr int kWaitMs = 20000;

class TfmViewOpenTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        ASSERT_TRUE(QDir(tmp_.path()).mkdir("pics"));
        ASSERT_TRUE(WritePicture(at("pics/a.png"), 40, 30, Qt::red));
        ASSERT_TRUE(WritePicture(at("pics/b.png"), 40, 30, Qt::blue));
        view_ = std::make_unique<TfmView>(nullptr, at("VelaGVZeriduv.ini"));
    }
    void TearDown() override {
        view_->Shutdown();
        view_.reset();
        BindCodec();  // the window's shutdown unbinds it; the other tests need it
    }
    QString at(const QString &name) const { return tmp_.filePath(name); }
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(!view_->Core()->Busy(), kWaitMs); }

    QTemporaryDir tmp_;
    std::unique_ptr<TfmView> view_;
};

TEST_F(TfmViewOpenTest, CommandLinePictureIsShownInItsFolder) {
    view_->OpenRequest(at("pics/b.png"));  // before the window is shown, as at start-up
    view_->ShowAsStored();
    settle();
    EXPECT_EQ(view_->windowTitle(), QStringLiteral("b.png - Halo压缩图片查看器"));
    EXPECT_EQ(view_->Core()->Counter(), QStringLiteral(" 2 / 2 "));
}

TEST_F(TfmViewOpenTest, CommandLineFolderShowsItsFirstPicture) {
    view_->OpenRequest(at("pics"));
    view_->ShowAsStored();
    settle();
    EXPECT_EQ(view_->windowTitle(), QStringLiteral("a.png - Halo压缩图片查看器"));
}

TEST_F(TfmViewOpenTest, NoPathAsksForAPictureOnceTheWindowIsUp) {
    view_->OpenRequest(QString());
    TDeferredActions *timer1 = view_->Panel()->Timer1();
    EXPECT_TRUE(timer1->Pending());
    EXPECT_EQ(timer1->Tag(), TDeferredActions::daOpenDialog);
    timer1->Start(TDeferredActions::daNothing);  // no modal dialog in a test
}

TEST_F(TfmViewOpenTest, HandedOverPathOpensThroughOpenPath) {
    view_->ShowAsStored();
    view_->OpenPath(at("pics"));  // a folder: its first picture
    settle();
    EXPECT_EQ(view_->Core()->ShownPath(), at("pics/a.png"));
    view_->OpenPath(at("pics/b.png"));  // already listed: only the index moves
    settle();
    EXPECT_EQ(view_->Core()->ShownPath(), at("pics/b.png"));
    EXPECT_EQ(view_->RequestedPath(), at("pics/b.png"));
}

TEST_F(TfmViewOpenTest, CloseStopsLoadingAndShutdownEndsTheWorkers) {
    ASSERT_TRUE(WritePicture(at("pics/big.jpg"), 3000, 2000, Qt::green));
    view_->ShowAsStored();
    QSignalSpy closed(view_.get(), &TfmView::Closed);
    view_->OpenPath(at("pics/big.jpg"));
    view_->close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(view_->Core()->Closing());
    view_->Shutdown();
    EXPECT_FALSE(view_->Core()->Busy());
}

}  // namespace
