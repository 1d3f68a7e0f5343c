// The sizing commands on the real viewer panel: which commands replace a
// reduced decode by the full picture, the "查看" checks, the zoom keys' enabled
// state and the wheel.
#include <gtest/gtest.h>

#include <QAction>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "../browse/ViewerTestSupport.h"
#include "browse/Navigation.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"
#include "controls/ImageCC.h"
#include "view/ViewerInput.h"
#include "view/ZoomCommands.h"

using namespace viewer_test;

namespace {

const auto *const kCodec = testing::AddGlobalTestEnvironment(new CodecEnvironment);
constexpr int kWaitMs = 30000;

class ZoomTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new QTemporaryDir;
        ASSERT_TRUE(folder_->isValid());
        // A 24-megapixel photo-sized JPEG: red, green, blue thirds.
        ASSERT_TRUE(WritePicture(folder_->filePath("big.jpg"), 6000, 4000, Qt::red, Qt::green, Qt::blue));
        ASSERT_TRUE(WritePicture(folder_->filePath("small1.png"), 60, 40, Qt::yellow));
        ASSERT_TRUE(WritePicture(folder_->filePath("small2.png"), 60, 40, Qt::cyan));
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        window_->resize(1000, 700);
        panel_ = new TViewerPanel(window_.get());
        panel_->setGeometry(0, 0, 1000, 700);
        window_->show();
        // The offscreen screen is 800 x 600; decode as on a common desktop screen.
        panel_->Core()->SetDecodeBound(QSize(1920, 1080));
    }
    void TearDown() override {
        panel_->Shutdown();
        window_.reset();
    }
    void open(const QString &name) {
        core()->OpenPath(folder_->filePath(name));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !core()->Busy(); }, kWaitMs));
    }
    TViewerCore *core() const { return panel_->Core(); }
    TImageCC *canvas() const { return panel_->Canvas(); }
    TZoomCommands *zoom() const { return panel_->Zoom(); }

    static QTemporaryDir *folder_;
    std::unique_ptr<QWidget> window_;
    TViewerPanel *panel_ = nullptr;
};

QTemporaryDir *ZoomTest::folder_ = nullptr;

TEST_F(ZoomTest, ActualSizeReloadsTheFullPictureAndBestFitKeepsTheReducedOne) {
    open("big.jpg");
    const QSize bound = core()->DecodeBound();
    ASSERT_TRUE(core()->Reduced());
    EXPECT_EQ(core()->SourceWidth(), 6000);
    EXPECT_EQ(core()->SourceHeight(), 4000);
    const int reducedWidth = canvas()->Picture().width();
    EXPECT_LT(reducedWidth, 6000);
    EXPECT_LE(reducedWidth, bound.width());
    EXPECT_LE(canvas()->Picture().height(), bound.height());
    EXPECT_EQ(canvas()->SrcImgWidth(), 6000);

    // "最佳显示" is the style already in use: the reduced decode stays.
    zoom()->NFitScreenClick(zoom()->MenuFitScreen);
    EXPECT_TRUE(core()->Reduced());
    EXPECT_EQ(canvas()->Picture().width(), reducedWidth);

    // "原始大小": the full picture, shown at 6000 x 4000.
    zoom()->NFitScreenClick(zoom()->MenuOrigin);
    EXPECT_FALSE(core()->Reduced());
    EXPECT_EQ(canvas()->ViewStyle(), ccvsPicSize);
    EXPECT_EQ(canvas()->Picture().width(), 6000);
    EXPECT_EQ(canvas()->Picture().height(), 4000);
    EXPECT_EQ(canvas()->DisplayRect().size(), QSize(6000, 4000));
    EXPECT_DOUBLE_EQ(canvas()->Zoom(), 1.0);
    EXPECT_TRUE(Near(PixelOf(canvas()->Picture(), 5990, 2000), Qt::blue, 16));
    EXPECT_EQ(canvas()->UpdateCount(), 0);

    // Back to "最佳显示": fitted again, the full picture is kept (no new decode).
    zoom()->NFitScreenClick(zoom()->MenuFitScreen);
    EXPECT_EQ(canvas()->ViewStyle(), ccvsBest);
    EXPECT_EQ(canvas()->Picture().width(), 6000);
    EXPECT_LE(canvas()->DisplayRect().width(), 1000);
}

struct ReloadCase {
    const char *name;
    int tag;
    bool reloads;
    TImageCCViewStyle style;
};

void PrintTo(const ReloadCase &c, std::ostream *os) { *os << c.name; }

class ZoomReloadTest : public ZoomTest, public testing::WithParamInterface<ReloadCase> {};

TEST_P(ZoomReloadTest, ReducedDecodeIsReplacedOnlyWhenRealPixelsAreNeeded) {
    const ReloadCase &c = GetParam();
    open("big.jpg");
    ASSERT_TRUE(core()->Reduced());
    zoom()->RunCommand(c.tag);
    EXPECT_EQ(canvas()->ViewStyle(), c.style);
    EXPECT_EQ(core()->Reduced(), !c.reloads);
    EXPECT_EQ(canvas()->Picture().width() == 6000, c.reloads);
    // The zoom reads relative to the source either way, so the picture's size
    // on screen agrees with it whichever decode is held.
    EXPECT_NEAR(canvas()->DisplayRect().width(), canvas()->Zoom() * 6000, 6000 * 0.001 + 1);
    EXPECT_EQ(canvas()->UpdateCount(), 0);
}

const ReloadCase kReloadCases[] = {
    {"best_fit_keeps", TZoomCommands::tagFitScreen, false, ccvsBest},
    {"fit_screen_keeps", TZoomCommands::tagFitMax, false, ccvsFitScreen},
    {"actual_size_reloads", TZoomCommands::tagOrigin, true, ccvsPicSize},
    {"fit_width_reloads", TZoomCommands::tagFitW, true, ccvsFitWidth},
    {"fit_height_reloads", TZoomCommands::tagFitH, true, ccvsFitHeight},
    {"zoom_in_reloads", TZoomCommands::tagZoomIn, true, ccvsFree},
    {"zoom_out_reloads", TZoomCommands::tagZoomOut, true, ccvsFree},
};

INSTANTIATE_TEST_SUITE_P(Commands, ZoomReloadTest, testing::ValuesIn(kReloadCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(ZoomTest, ZoomOutKeepsTheSizeOnScreenAcrossTheReload) {
    open("big.jpg");
    const int fitted = canvas()->DisplayRect().width();
    zoom()->RunCommand(TZoomCommands::tagZoomOut);
    ASSERT_FALSE(core()->Reduced());
    // One step down from the fitted size, not a jump to the full picture's scale.
    EXPECT_LT(canvas()->DisplayRect().width(), fitted);
    EXPECT_GT(canvas()->DisplayRect().width(), fitted / 3);
}

TEST_F(ZoomTest, NextPictureDecodesForTheStyleInUse) {
    open("small1.png");
    zoom()->RunCommand(TZoomCommands::tagOrigin);
    open("big.jpg");  // actual size persists: decoded in full at once
    EXPECT_FALSE(core()->Reduced());
    EXPECT_EQ(canvas()->Picture().width(), 6000);
    EXPECT_EQ(canvas()->ViewStyle(), ccvsPicSize);
}

TEST_F(ZoomTest, ViewMenuChecksTheItemOfTheStyle) {
    open("small1.png");
    struct Row {
        TImageCCViewStyle style;
        QAction *checked;
    };
    const Row rows[] = {
        {ccvsBest, zoom()->MenuFitScreen}, {ccvsFitScreen, zoom()->MenuFitMax},
        {ccvsFitWidth, zoom()->MenuFitW},   {ccvsFitHeight, zoom()->MenuFitH},
        {ccvsPicSize, zoom()->MenuOrigin},  {ccvsStretch, zoom()->MenuOrigin},  // left alone
    };
    for (const Row &r : rows) {
        canvas()->SetViewStyle(r.style);
        zoom()->N28Click();
        EXPECT_TRUE(r.checked->isChecked()) << int(r.style);
    }
    // A free zoom checks "放大" unless one of the two zoom items is checked already.
    canvas()->SetViewStyle(ccvsFree);
    zoom()->N28Click();
    EXPECT_TRUE(zoom()->MenuZoomIn->isChecked());
    zoom()->MenuZoomOut->setChecked(true);
    zoom()->N28Click();
    EXPECT_TRUE(zoom()->MenuZoomOut->isChecked());
    // The items carry the tags of the commands.
    EXPECT_EQ(zoom()->ItemByTag(10), zoom()->MenuOrigin);
    EXPECT_EQ(zoom()->MenuFitH->data().toInt(), 13);
}

TEST_F(ZoomTest, ZoomKeysFollowTheEnabledStateOfThePopupAndTheWheelDoesNot) {
    open("small1.png");
    TViewerInput *input = panel_->Input();
    for (int i = 0; i < 30 && canvas()->CanZoomIn(); ++i) zoom()->RunCommand(TZoomCommands::tagZoomIn);
    ASSERT_DOUBLE_EQ(canvas()->Zoom(), 10.0);
    // Enabled state as computed when the menu last opened: still enabled, so the key acts (and stays at 1000 %).
    EXPECT_TRUE(input->KeyDown(Qt::Key_Equal, Qt::NoModifier));
    EXPECT_DOUBLE_EQ(canvas()->Zoom(), 10.0);
    zoom()->UpdateZoomEnabled();
    EXPECT_FALSE(zoom()->MenuZoomIn->isEnabled());
    EXPECT_TRUE(zoom()->MenuZoomOut->isEnabled());

    // With "放大" disabled, the key does nothing; "缩小" works.
    canvas()->SetZoom(5.0);
    EXPECT_TRUE(input->KeyDown(Qt::Key_Plus, Qt::KeypadModifier));
    EXPECT_DOUBLE_EQ(canvas()->Zoom(), 5.0);
    EXPECT_TRUE(input->KeyDown(Qt::Key_Minus, Qt::NoModifier));
    EXPECT_DOUBLE_EQ(canvas()->Zoom(), 4.0);

    // Ctrl+wheel zooms without that test; from 1000 % it stays there.
    EXPECT_TRUE(input->Wheel(120, Qt::ControlModifier, 1000));
    EXPECT_DOUBLE_EQ(canvas()->Zoom(), 5.0);
    canvas()->SetZoom(10.0);
    EXPECT_TRUE(input->Wheel(120, Qt::ControlModifier, 2000));
    EXPECT_DOUBLE_EQ(canvas()->Zoom(), 10.0);
}

TEST_F(ZoomTest, WheelStepsPicturesAndIgnoresNotchesCloserThan20ms) {
    open("small1.png");
    TViewerInput *input = panel_->Input();
    input->Wheel(-120, Qt::NoModifier, 1000);  // down: next
    input->Wheel(-120, Qt::NoModifier, 1010);  // 10 ms later: ignored
    EXPECT_TRUE(QTest::qWaitFor([&] { return !core()->Busy(); }, kWaitMs));
    EXPECT_EQ(core()->List().Index(), 2);  // big.jpg, small1.png, small2.png
    // Small touchpad steps add up to one notch.
    for (int t = 0; t < 4; ++t) input->Wheel(30, Qt::NoModifier, 2000 + 100 * t);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !core()->Busy(); }, kWaitMs));
    EXPECT_EQ(core()->List().Index(), 1);
    // Shift+wheel does nothing.
    EXPECT_FALSE(input->Wheel(-120, Qt::ShiftModifier, 5000));
}

}  // namespace
