// The main window's open paths: the command line's path at the first
// activation, a path handed over by another start, closing and shutdown.
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

#include "ViewerTestSupport.h"
#include "app/HandoffServer.h"
#include "app/PathBytes.h"
#include "app/ViewerHandoff.h"
#include "browse/DeferredActions.h"
#include "browse/Navigation.h"
#include "browse/TfmView.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"
#include "controls/ImageCC.h"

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
        if (view_) view_->Shutdown();
        view_.reset();
        BindCodec();  // the window's shutdown unbinds it; the other tests need it
    }
    QString at(const QString &name) const { return tmp_.filePath(name); }
    void settle() { EXPECT_TRUE(QTest::qWaitFor([&] { return !view_->Core()->Busy(); }, kWaitMs)); }

    QTemporaryDir tmp_;
    THandoffServer server_;  // outlives the window, which may hold it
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

// A path handed over that is not there (deleted meanwhile, mistyped) leaves
// the list, its position and the picture as they were: navigation goes on.
TEST_F(TfmViewOpenTest, HandedOverPictureThatIsGoneChangesNothing) {
    THandoffServer &server = server_;
    view_->AttachHandoffServer(&server);
    view_->ShowAsStored();
    view_->OpenPath(at("pics/b.png"));
    settle();
    QSignalSpy started(view_->Core(), &TViewerCore::LoadStarted);
    LocalChannel::TFrame f;
    f.Id = HandoffIds::kViewerHandoff;
    for (const char *gone : {"pics/gone.png", "gone/pics"}) {
        SCOPED_TRACE(gone);
        f.Payload = ViewerHandoff::Encode(TViewerHandoff{at(QLatin1String(gone)), QString(), 2, 0});
        server.LatchMs = 0;
        EXPECT_EQ(server.HandleFrame(f), 1);
        settle();
        EXPECT_EQ(view_->Core()->List().Paths(), (QStringList{at("pics/a.png"), at("pics/b.png")}));
        EXPECT_EQ(view_->Core()->List().Index(), 1);
        EXPECT_EQ(view_->Core()->ShownPath(), at("pics/b.png"));
        EXPECT_EQ(view_->Core()->Counter(), QStringLiteral(" 2 / 2 "));
        EXPECT_FALSE(view_->Core()->Canvas()->Picture().isEmpty());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !server.LatchSet(); }, kWaitMs));
    }
    EXPECT_EQ(started.count(), 0);
    view_->Core()->Navigate(navPrevious);
    settle();
    EXPECT_EQ(view_->Core()->ShownPath(), at("pics/a.png"));
}

// Closing while a decode runs: after the shutdown nothing of the load reaches
// the window and every thread the viewer started has ended.
TEST_F(TfmViewOpenTest, CloseStopsLoadingAndShutdownEndsTheWorkers) {
    ASSERT_TRUE(WritePicture(at("pics/big.jpg"), 3000, 2000, Qt::green));
    view_->ShowAsStored();
    QSignalSpy closed(view_.get(), &TfmView::Closed);
    QSignalSpy completed(view_->Core(), &TViewerCore::LoadCompleted);
    view_->OpenPath(at("pics/big.jpg"));
    ASSERT_FALSE(ThreadsNamed("vela-worker").isEmpty());  // the decode runs
    view_->close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(view_->Core()->Closing());
    view_->Shutdown();
    EXPECT_EQ(ThreadsNamed("vela-").join(u' ').toStdString(), "");
    QCoreApplication::processEvents();  // anything still queued for the window
    EXPECT_EQ(completed.count(), 0);
    EXPECT_EQ(view_->windowTitle(), TfmView::AppCaption());
}

// A folder of 100,000 files takes seconds to list. Closing the window meanwhile
// must stop the listing, and the window's end must wait for it: a listing left
// running would write into the viewer after it was freed.
TEST_F(TfmViewOpenTest, ClosingDuringTheListingOfAHugeFolder) {
    const QString huge = at("huge");
    ASSERT_TRUE(QDir().mkdir(huge));
    const QByteArray folder = QFile::encodeName(huge);
    for (int i = 0; i < 100000; ++i) {
        const QByteArray name = folder + "/p" + QByteArray::number(i) + ".jpg";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << name.constData();
        ::close(fd);
    }
    view_->ShowAsStored();
    QSignalSpy rebuilt(view_->Core(), &TViewerCore::ListRebuilt);
    view_->OpenPath(huge);
    ASSERT_EQ(ThreadsNamed("vela-worker").size(), 1);  // the listing runs
    view_->close();
    view_->Shutdown();
    view_.reset();
    EXPECT_EQ(ThreadsNamed("vela-").join(u' ').toStdString(), "");
    EXPECT_EQ(rebuilt.count(), 0);
    // Were it still running, let it end here, where the sanitizers see what it does.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ThreadsNamed("vela-").isEmpty(); }, 120000));
}

// A picture whose name is GBK ("你好.png") between two others, one of them
// named as Qt's own decoding names the GBK one (four U+FFFD): each way of
// opening it must show its own pixels, not that neighbour's.
class NonUtf8NameTest : public TfmViewOpenTest {
protected:
    void SetUp() override {
        TfmViewOpenTest::SetUp();
        ASSERT_TRUE(QDir(tmp_.path()).mkdir("gbk"));
        gbk_ = at("gbk/") + PathBytes::FromBytes("\xC4\xE3\xBA\xC3.png");
        ASSERT_TRUE(WritePicture(at("gbk/a.png"), 40, 30, Qt::red));
        ASSERT_TRUE(WritePicture(gbk_, 40, 30, Qt::green));
        ASSERT_TRUE(WritePicture(at("gbk/") + QString(4, QChar::ReplacementCharacter) + QStringLiteral(".png"), 40, 30,
                                 Qt::blue));
        view_->ShowAsStored();
    }
    void TearDown() override {
        TfmViewOpenTest::TearDown();
        ::unlink(PathBytes::ToBytes(gbk_).constData());  // QTemporaryDir removes by lossy names
    }
    QColor shownColour() const {
        const TBitmap24 &p = view_->Panel()->Canvas()->Picture();
        return PixelOf(p, p.width() / 2, p.height() / 2);
    }
    void expectGbkShown() {
        EXPECT_EQ(view_->Core()->ShownPath(), gbk_);
        EXPECT_EQ(view_->windowTitle(), QStringLiteral("你好.png - Halo压缩图片查看器"));
        EXPECT_TRUE(Near(shownColour(), Qt::green)) << shownColour().name().toStdString();
    }

    QString gbk_;
};

TEST_F(NonUtf8NameTest, OpensFromTheCommandLineAndByStepping) {
    view_->OpenRequest(gbk_);
    settle();
    expectGbkShown();
    EXPECT_TRUE(view_->Core()->Counter().endsWith(QStringLiteral(" / 3 "))) << view_->Core()->Counter().toStdString();

    // From the first picture on, stepping reaches it, and every picture shows its own colour.
    view_->Core()->Navigate(navFirst);
    settle();
    int seen = 0;
    for (int step = 0; step < 3; ++step) {
        const QString shown = view_->Core()->ShownPath();
        if (shown == gbk_) {
            expectGbkShown();
            ++seen;
        } else {
            const QColor want = shown.endsWith(QStringLiteral("/a.png")) ? QColor(Qt::red) : QColor(Qt::blue);
            EXPECT_TRUE(Near(shownColour(), want)) << shown.toStdString();
        }
        view_->Core()->Navigate(navNext);
        settle();
    }
    EXPECT_EQ(seen, 1);
}

TEST_F(NonUtf8NameTest, OpensFromAHandOffRecordAndADrop) {
    view_->OpenPath(at("gbk/a.png"));
    settle();
    TViewerHandoff sent;
    sent.CurrentPath = gbk_;
    TViewerHandoff received;
    ASSERT_TRUE(ViewerHandoff::Decode(ViewerHandoff::Encode(sent).constData(), ViewerHandoff::kSize, received));
    view_->OpenPath(received.CurrentPath);
    settle();
    expectGbkShown();

    view_->OpenPath(at("gbk/a.png"));
    settle();
    // A file manager's drop: the name's bytes percent-encoded.
    const QUrl dropped = QUrl::fromEncoded("file://" + PathBytes::ToBytes(gbk_).toPercentEncoding("/"));
    EXPECT_TRUE(view_->Panel()->DropUrls({dropped}));
    settle();
    expectGbkShown();
}

}  // namespace
