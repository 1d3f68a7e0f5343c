// Entry point of the widget tests: GoogleTest inside a QApplication, so tests
// can create widgets and wait with a running event loop. Wait with
// EXPECT_TRUE(QSignalSpy::wait(ms)) or EXPECT_TRUE(QTest::qWaitFor(pred, ms)):
// QTRY_* and QVERIFY report to QTest's log, which nothing reads here, so a
// wait that runs out through them fails nothing.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
