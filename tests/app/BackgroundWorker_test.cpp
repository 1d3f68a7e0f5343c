#include "app/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTest>

#include <atomic>
#include <future>
#include <stdexcept>
#include <vector>

namespace {

// Lets a job block until the test opens it; shared so a detached job keeps it alive.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
};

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
        gate->opened.wait();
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
    w.OnWork = [gate](TWorkerJob &) { gate->opened.wait(); };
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

TEST(BackgroundWorker, DestroyedWhileRunningCancelsAndNeverCompletes) {
    Record r;
    auto seenCancel = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> endedF = ended->get_future();
    {
        TBackgroundWorker w;
        watch(w, r);
        auto started = std::make_shared<Gate>();
        w.OnWork = [seenCancel, ended, started](TWorkerJob &job) {
            started->open.set_value();
            while (!job.CancelPending()) std::this_thread::yield();
            seenCancel->store(true);
            job.PostFeedback(9, 9);  // nobody listens any more: silently dropped
            ended->set_value();
        };
        ASSERT_TRUE(w.Start());
        started->opened.wait();
    }
    endedF.wait();
    QCoreApplication::processEvents();
    EXPECT_TRUE(seenCancel->load());
    EXPECT_EQ(r.completions, 0);
    EXPECT_TRUE(r.feedback.empty());
}

TEST(BackgroundWorker, JobIgnoringCancellationIsDetachedAndEndsOnItsOwn) {
    Record r;
    auto gate = std::make_shared<Gate>();
    struct Outcome {
        std::promise<void> done;
        bool detached = false;
        bool ran = true;
    };
    auto out = std::make_shared<Outcome>();
    std::future<void> doneF = out->done.get_future();
    {
        TBackgroundWorker w;
        w.DetachTimeoutMs = 20;
        watch(w, r);
        w.OnWork = [gate, out](TWorkerJob &job) {
            gate->opened.wait();  // ignores cancellation until the test opens the gate
            out->detached = job.Detached();
            out->ran = job.RunOnUiThread([] { ADD_FAILURE() << "ran after the worker was gone"; });
            job.PostProgress(10);
            out->done.set_value();
        };
        ASSERT_TRUE(w.Start());
    }  // returns after the bounded wait although the job is still blocked
    gate->open.set_value();
    doneF.wait();
    QCoreApplication::processEvents();
    EXPECT_TRUE(out->detached);
    EXPECT_FALSE(out->ran);
    EXPECT_EQ(r.completions, 0);
}

}  // namespace
