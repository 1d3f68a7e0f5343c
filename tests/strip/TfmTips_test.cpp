// The one-time tips window: when it shows, that it shows only once, where it
// sits, and what closes it.
#include "strip/TfmTips.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "app/QuickIni.h"
#include "app/ViewerSettings.h"
#include "browse/Navigation.h"
#include "browse/TfmView.h"
#include "browse/ViewerCore.h"

namespace {

bool hideTipsStored(const QString &ini) {
    return TmhQuickIni(ini).ReadBool(QStringLiteral("Common"), QStringLiteral("HideTips"), false);
}

class TfmTipsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        TfmTips::ResetProcessState();
        window_.resize(1000, 700);
        window_.show();
    }
    void TearDown() override { TfmTips::ResetProcessState(); }
    QString ini() const { return tmp_.filePath("VelaGVZeriduv.ini"); }

    QTemporaryDir tmp_;
    QWidget window_;
};

TEST_F(TfmTipsTest, ShownOnceUnderItsConditions) {
    struct Case {
        const char *name;
        bool archiveMode;
        int count;
        bool hideTipsBefore;
        bool triedBefore;
        bool shown, hideTipsAfter, triedAfter;
    } cases[] = {
        {"archive list of two", true, 2, false, false, true, true, true},
        {"a single picture from the archiver does not use the tip up", true, 1, false, false, false, false, false},
        {"not in archive mode", false, 5, false, false, false, false, false},
        {"shown once per installation", true, 3, true, false, false, true, true},
        {"tried once per process", true, 3, false, true, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TfmTips::ResetProcessState();
        QFile::remove(ini());
        if (c.hideTipsBefore) TmhQuickIni(ini()).WriteBool(QStringLiteral("Common"), QStringLiteral("HideTips"), true);
        if (c.triedBefore) TfmTips::ShowTips(&window_, 2, true, tmp_.filePath("other.ini"));
        TfmTips::CloseTips();
        EXPECT_EQ(TfmTips::ShowTips(&window_, c.count, c.archiveMode, ini()), c.shown);
        EXPECT_EQ(TfmTips::Current() != nullptr, c.shown);
        EXPECT_EQ(hideTipsStored(ini()), c.hideTipsAfter);
        EXPECT_EQ(TfmTips::Tried(), c.triedAfter);
    }
}

TEST_F(TfmTipsTest, LooksAndSitsAsDesigned) {
    ASSERT_TRUE(TfmTips::ShowTips(&window_, 2, true, ini()));
    TfmTips *t = TfmTips::Current();
    EXPECT_EQ(t->size(), QSize(385, 44));
    // Centred, its bottom edge on the window's middle line, and it follows a resize.
    EXPECT_EQ(t->pos(), QPoint((1000 - 385) / 2, 350 - 44));
    window_.resize(800, 500);
    EXPECT_EQ(t->pos(), QPoint((800 - 385) / 2, 250 - 44));
    EXPECT_EQ(t->Label()->text(), QStringLiteral("Halo压缩可以支持连续看图了，马上点击下一张看看吧"));
    EXPECT_EQ(t->Label()->pos(), QPoint(27, 14));
    EXPECT_EQ(t->Label()->font().pixelSize(), 14);
    EXPECT_FALSE(t->isEnabled());
    EXPECT_TRUE(t->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(t->Alpha(), 200);
    EXPECT_TRUE(t->Timer1()->isActive());
    EXPECT_EQ(t->Timer1()->interval(), 5000);
    const QImage shot = t->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(6, 22)).red(), QColor(shot.pixel(6, 22)).blue());  // a grey, no tint
}

TEST_F(TfmTipsTest, ClosesOnItsTimerAndOnNavigation) {
    ASSERT_TRUE(TfmTips::ShowTips(&window_, 2, true, ini()));
    QPointer<TfmTips> t = TfmTips::Current();
    // The five seconds, without waiting for them.
    ASSERT_TRUE(QMetaObject::invokeMethod(t->Timer1(), "timeout"));
    EXPECT_EQ(TfmTips::Current(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return t.isNull(); }, 5000));

    // Navigation in the main window closes it (even with nothing to step to).
    TfmTips::ResetProcessState();
    TfmView view(nullptr, tmp_.filePath("view.ini"));
    ASSERT_TRUE(TfmTips::ShowTips(&view, 2, true, tmp_.filePath("view.ini")));
    view.Core()->Navigate(navNext);
    EXPECT_EQ(TfmTips::Current(), nullptr);
    view.Shutdown();
}

}  // namespace
