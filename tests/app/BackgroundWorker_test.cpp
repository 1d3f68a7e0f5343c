#include "app/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTest>

#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Every wait of these tests ends: a test that fails must not hang the run.
constexpr auto kWait = std::chrono::seconds(20);

// Lets a job block until the test opens it (or kWait has passed).
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    bool wait() const { return opened.wait_for(kWait) == std::future_status::ready; }
};

// Waits on the job's thread until `done` holds; false after kWait.
template <typename Pred>
bool spinUntil(Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

bool threadAlive(quint64 kernelTid) {
    return QFileInfo::exists(QStringLiteral("/proc/self/task/%1").arg(kernelTid));
}

struct Record {
    std::vector<int> feedback;
    int completions = 0;
    bool cancelled = false;
    bool feedbackAfterComplete = false;
};

void watch(TBackgroundWorker &w, Record &r) {
    w.OnWorkFeedback = [&r](TBackgroundWorker *, int id, int value) {
        if (r.completions) r.feedbackAfterComplete = true;
        r.feedback.push_back(id * 1000 + value);
    };
    w.OnWorkComplete = [&r](TBackgroundWorker *worker, bool cancelled) {
        EXPECT_FALSE(worker->IsBusy());
        ++r.completions;
        r.cancelled = cancelled;
    };
}

TEST(BackgroundWorker, DeliversFeedbackInOrderThenCompletesOnce) {
    TBackgroundWorker w;
    Record r;
    watch(w, r);
    w.OnWork = [](TWorkerJob &job) {
        for (int i = 0; i < 200; ++i) job.PostFeedback(i % 7, i);
    };
    ASSERT_TRUE(w.Start());
    EXPECT_TRUE(w.IsBusy());
    EXPECT_NE(w.ThreadId(), 0u);
    EXPECT_FALSE(w.WaitUntilDone());
    EXPECT_FALSE(w.IsBusy());
    EXPECT_EQ(w.ThreadId(), 0u);
    ASSERT_EQ(r.feedback.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(r.feedback[i], (i % 7) * 1000 + i);
    EXPECT_FALSE(r.feedbackAfterComplete);
    EXPECT_EQ(r.completions, 1);
    EXPECT_FALSE(r.cancelled);
}

TEST(BackgroundWorker, DeliversThroughTheEventLoopToo) {
    TBackgroundWorker w;
    Record r;
    watch(w, r);
    w.OnWork = [](TWorkerJob &job) { job.PostFeedback(1, 2); };
    ASSERT_TRUE(w.Start());
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.completions == 1; }));
    EXPECT_EQ(r.feedback, std::vector<int>{1002});
}

TEST(BackgroundWorker, ThrowingWorkEndsCancelledExactlyOnce) {
    TBackgroundWorker w;
    Record r;
    watch(w, r);
    w.OnWork = [](TWorkerJob &) { throw std::runtime_error("decoder failed"); };
    ASSERT_TRUE(w.Start());
    w.WaitUntilDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(r.completions, 1);
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(w.Cancelled());
}

TEST(BackgroundWorker, CancellationIsRequestedThenConfirmedByTheJob) {
    TBackgroundWorker w;
    Record r;
    watch(w, r);
    auto gate = std::make_shared<Gate>();
    w.OnWork = [gate](TWorkerJob &job) {
        EXPECT_TRUE(gate->wait());
        if (job.CancelPending()) job.ConfirmCancel();
        job.PostFeedback(job.CancelPending() ? 1 : 0, 0);
    };
    EXPECT_FALSE(w.RequestCancel());  // idle: nothing to cancel, nothing set
    EXPECT_FALSE(w.CancelPending());

    ASSERT_TRUE(w.Start());
    EXPECT_TRUE(w.RequestCancel());
    EXPECT_TRUE(w.CancelPending());
    // Start while busy neither starts nor resets the flags.
    EXPECT_FALSE(w.Start());
    EXPECT_TRUE(w.CancelPending());
    // Confirming belongs to the job's thread: from here it does nothing.
    w.ConfirmCancel();
    EXPECT_FALSE(w.Cancelled());
    EXPECT_TRUE(w.CancelPending());

    gate->open.set_value();
    w.WaitUntilDone();
    EXPECT_EQ(r.completions, 1);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.feedback, std::vector<int>{0});  // cancel pending cleared by the confirmation

    // The next Start clears the cancelled flag.
    w.OnWork = [](TWorkerJob &) {};
    ASSERT_TRUE(w.Start());
    w.WaitUntilDone();
    EXPECT_FALSE(r.cancelled);
    EXPECT_FALSE(w.Cancelled());
}

TEST(BackgroundWorker, FeedbackFromTheInterfaceThreadIsIgnored) {
    TBackgroundWorker w;
    Record r;
    watch(w, r);
    auto gate = std::make_shared<Gate>();
    w.OnWork = [gate](TWorkerJob &) { EXPECT_TRUE(gate->wait()); };
    ASSERT_TRUE(w.Start());
    w.PostFeedback(5, 5);
    EXPECT_FALSE(w.RunOnUiThread([] { ADD_FAILURE() << "ran from the wrong thread"; }));
    gate->open.set_value();
    w.WaitUntilDone();
    EXPECT_TRUE(r.feedback.empty());
    EXPECT_EQ(r.completions, 1);
}

TEST(BackgroundWorker, RunOnUiThreadBlocksTheJobUntilTheMethodRan) {
    TBackgroundWorker w;
    Record r;
    watch(w, r);
    QThread *uiThread = QThread::currentThread();
    std::atomic<int> value{0};
    bool ranOnUi = false;
    w.OnWork = [&](TWorkerJob &job) {
        EXPECT_TRUE(job.RunOnUiThread([&] {
            ranOnUi = QThread::currentThread() == uiThread;
            value = 1;
        }));
        // The method has run by the time RunOnUiThread returns.
        job.PostFeedback(value.load(), 0);
        job.PostFeedbackAndWait(2, 0);
        job.PostProgressAndWait(50);
    };
    std::vector<int> progress;
    w.OnWorkProgress = [&](TBackgroundWorker *, int pct) { progress.push_back(pct); };
    ASSERT_TRUE(w.Start());
    w.WaitUntilDone();
    EXPECT_TRUE(ranOnUi);
    EXPECT_EQ(r.feedback, (std::vector<int>{1000, 2000}));
    EXPECT_EQ(progress, std::vector<int>{50});
}

TEST(BackgroundWorker, NewJobMayStartFromOnWorkComplete) {
    TBackgroundWorker w;
    int jobs = 0;
    int completions = 0;
    w.OnWork = [&](TWorkerJob &) { ++jobs; };
    w.OnWorkComplete = [&](TBackgroundWorker *worker, bool) {
        if (++completions == 1) {
            EXPECT_TRUE(worker->Start());
        }
    };
    ASSERT_TRUE(w.Start());
    w.WaitUntilDone();  // the first job
    EXPECT_TRUE(w.IsBusy());
    w.WaitUntilDone();  // the second, started from the completion
    EXPECT_EQ(jobs, 2);
    EXPECT_EQ(completions, 2);
}

// The destructor asks the job to cancel and returns only once the job and its
// thread have ended; nothing the job posts afterwards is delivered.
TEST(BackgroundWorker, DestroyedWhileRunningCancelsWaitsAndNeverCompletes) {
    Record r;
    std::atomic<bool> seenCancel{false};
    std::atomic<bool> ended{false};
    quint64 tid = 0;
    {
        TBackgroundWorker w;
        watch(w, r);
        Gate started;
        w.OnWork = [&](TWorkerJob &job) {
            started.open.set_value();
            seenCancel = spinUntil([&] { return job.CancelPending(); });
            job.PostFeedback(9, 9);  // nobody listens any more: silently dropped
            ended = true;
        };
        ASSERT_TRUE(w.Start());
        tid = w.ThreadId();
        ASSERT_TRUE(started.wait());
        ASSERT_TRUE(threadAlive(tid));
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(seenCancel);
    EXPECT_FALSE(threadAlive(tid));
    QCoreApplication::processEvents();
    EXPECT_EQ(r.completions, 0);
    EXPECT_TRUE(r.feedback.empty());
}

// A job may take its time to notice the cancellation (a long step of work):
// the worker still waits for it, however long, rather than leave it running
// on objects its owner frees next. Here the step outlasts the three seconds
// an earlier version waited before it let the thread go.
TEST(BackgroundWorker, DestructionWaitsForASlowJobAndReleasesItsWaits) {
    Record r;
    struct Outcome {
        std::atomic<bool> gone{false};
        std::atomic<bool> ran{true};
        std::atomic<bool> ended{false};
    } out;
    quint64 tid = 0;
    {
        TBackgroundWorker w;
        watch(w, r);
        Gate started;
        w.OnWork = [&](TWorkerJob &job) {
            started.open.set_value();
            EXPECT_TRUE(spinUntil([&] { return job.CancelPending(); }));
            // Waiting for the interface thread while its worker is destroyed
            // must not deadlock: the call returns without running the method.
            out.ran = job.RunOnUiThread([] { ADD_FAILURE() << "ran after the worker was gone"; });
            out.gone = job.WorkerGone();
            std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // the slow step
            job.PostProgress(10);
            out.ended = true;
        };
        ASSERT_TRUE(w.Start());
        tid = w.ThreadId();
        ASSERT_TRUE(started.wait());
    }
    EXPECT_TRUE(out.ended);
    EXPECT_FALSE(threadAlive(tid));
    EXPECT_TRUE(out.gone);
    EXPECT_FALSE(out.ran);
    QCoreApplication::processEvents();
    EXPECT_EQ(r.completions, 0);
}

}  // namespace
