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
    const int result = RUN_ALL_TESTS();
    // What the last test left queued (deferred deletes, queued calls, timers of
    // objects already gone) runs or is freed before the program ends, so the
    // sanitizer's leak check reports only what is really lost.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
