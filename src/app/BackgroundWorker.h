// TBackgroundWorker runs one job at a time on a thread of its own and hands its
// feedback, progress, synchronous calls and completion back to the interface
// thread through the Qt event queue, in the order the job produced them.
//
// The job itself receives a TWorkerJob: the state it shares with the worker.
// A job usually works on its owner's objects, so the worker never leaves a
// job running behind it: its destruction cancels the job and waits until it
// has ended (see ~TBackgroundWorker). Jobs check CancelPending often enough
// for that wait to be short.
#pragma once

#include <QObject>
#include <QThread>

#include <cstdint>
#include <functional>
#include <memory>

class TBackgroundWorker;
class TWorkerJobState;

// The job's view of its worker, valid on the worker thread for the whole job.
class TWorkerJob {
public:
    explicit TWorkerJob(std::shared_ptr<TWorkerJobState> state) : state_(std::move(state)) {}

    // True once cancellation was asked for (RequestCancel or the worker's destruction).
    bool CancelPending() const;
    // The job stops because of a cancellation: the job ends as cancelled.
    void ConfirmCancel();
    // OnWorkFeedback(id, value) on the interface thread; returns at once.
    void PostFeedback(int feedbackId, int feedbackValue);
    // The same, but waits until the interface thread has handled it.
    void PostFeedbackAndWait(int feedbackId, int feedbackValue);
    // OnWorkProgress(percent) on the interface thread; returns at once.
    void PostProgress(int percentDone);
    // The same, but waits until the interface thread has handled it.
    void PostProgressAndWait(int percentDone);
    // Runs `method` on the interface thread and waits until it has run. Returns
    // false (without running it) when the worker is being destroyed meanwhile.
    bool RunOnUiThread(const std::function<void()> &method);
    // True once the worker is being destroyed: nothing posted will be delivered.
    bool WorkerGone() const;

private:
    std::shared_ptr<TWorkerJobState> state_;
};

class TBackgroundWorker : public QObject {
    Q_OBJECT
public:
    using TWorkEvent = std::function<void(TWorkerJob &job)>;
    using TWorkCompleteEvent = std::function<void(TBackgroundWorker *worker, bool cancelled)>;
    using TWorkProgressEvent = std::function<void(TBackgroundWorker *worker, int percentDone)>;
    using TWorkFeedbackEvent =
        std::function<void(TBackgroundWorker *worker, int feedbackId, int feedbackValue)>;

    explicit TBackgroundWorker(QObject *parent = nullptr);
    // While a job runs: asks it to cancel, releases it from any wait for the
    // interface thread, and waits until its thread has ended. A thread can't be
    // killed safely on Linux, and one left running would go on working on
    // objects its owner is about to free. No OnWorkComplete follows.
    ~TBackgroundWorker() override;

    // Thread priority of the next job (best effort: Linux honours only lowering).
    QThread::Priority Priority = QThread::NormalPriority;
    TWorkEvent OnWork;
    TWorkCompleteEvent OnWorkComplete;
    TWorkProgressEvent OnWorkProgress;
    TWorkFeedbackEvent OnWorkFeedback;

    // Begins a job; does nothing when one is running. False when nothing started.
    bool Start();
    // From Start until the end-of-work delivery has been handled.
    bool IsBusy() const { return mailbox_ != nullptr; }
    // When busy, marks the job's cancellation as pending. Returns IsBusy().
    bool RequestCancel();
    bool CancelPending() const;
    // The last (or current) job accepted a cancellation or failed.
    bool Cancelled() const;
    // Worker-thread forms of the TWorkerJob calls; ignored on any other thread.
    // A job that may outlive its worker must use its TWorkerJob instead.
    void ConfirmCancel();
    void PostFeedback(int feedbackId, int feedbackValue);
    bool RunOnUiThread(const std::function<void()> &method);
    // On the interface thread: handles this worker's deliveries (and only
    // those) until the job has ended. Always returns false.
    bool WaitUntilDone();
    // The worker thread's kernel id, 0 when idle.
    quint64 ThreadId() const;

private:
    friend class TWorkerJobState;
    void finishJob(bool cancelled);
    bool onWorkerThread() const;

    QObject *mailbox_ = nullptr;  // exists exactly while a job runs
    std::shared_ptr<TWorkerJobState> job_;
    bool lastCancelled_ = false;
};
