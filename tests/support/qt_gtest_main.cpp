// Entry point of the widget tests: GoogleTest inside a QApplication, so tests
// can create widgets and wait with a running event loop. Wait with
// EXPECT_TRUE(QSignalSpy::wait(ms)) or EXPECT_TRUE(QTest::qWaitFor(pred, ms)):
// QTRY_* and QVERIFY report to QTest's log, which nothing reads here, so a
// wait that runs out through them fails nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <unistd.h>

namespace {

// Whether a thread that Qt started (a QThread: the pools' threads, named
// "Thread (pooled)" or renamed by their jobs) is still running.
bool qtThreadsRunning() {
    const QString self = QString::number(gettid());
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tasks) {
        if (tid == self) continue;
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (!comm.open(QIODevice::ReadOnly)) continue;  // already gone
        const QByteArray name = comm.readAll().trimmed();
        if (name.startsWith("Thread (pooled") || name.startsWith("vela-strip") || name == "QThread") return true;
    }
    return false;
}

// A QThread ends in two steps: wait() returns once its function has, and the
// thread then frees its own per-thread record (152 bytes) on the way out. A
// program that ends in between has that record reported as lost by the leak
// checker, at random and more often on a busy machine. So the pools' threads
// are ended and the program waits until they are really gone.
void endQtThreads() {
    QThreadPool::globalInstance()->waitForDone();  // also ends its idle threads
    const QDeadlineTimer deadline(10000);
    while (qtThreadsRunning() && !deadline.hasExpired()) QThread::msleep(2);
}

}  // namespace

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
    endQtThreads();
    return result;
}
