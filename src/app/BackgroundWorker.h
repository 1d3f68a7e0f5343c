// TBackgroundWorker runs one job at a time on a thread of its own and hands its
// feedback, progress, synchronous calls and completion back to the interface
// thread through the Qt event queue, in the order the job produced them.
//
// The job itself receives a TWorkerJob: the state it shares with the worker.
// That state outlives the worker, so a job that is still running when its
// worker is destroyed keeps working on valid memory and simply finds that
// nobody listens any more (see ~TBackgroundWorker).
#pragma once

#include <QObject>
#include <QThread>

#include <cstdint>
#include <functional>
#include <memory>

class TBackgroundWorker;
class TWorkerJobState;

// The job's view of its worker, valid on the worker thread for the whole job,
// even after the worker object has been destroyed.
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
    // false (without running it) when the worker was destroyed meanwhile.
    bool RunOnUiThread(const std::function<void()> &method);
    // True when the worker object is gone: nothing posted will be delivered.
    bool Detached() const;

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
    // While a job runs: asks it to cancel, waits up to DetachTimeoutMs for it to
    // end and otherwise leaves the thread to finish on its own. A thread can't
    // be killed safely on Linux; the detached job frees only its own state and
    // no OnWorkComplete follows.
    ~TBackgroundWorker() override;

    // Thread priority of the next job (best effort: Linux honours only lowering).
    QThread::Priority Priority = QThread::NormalPriority;
    TWorkEvent OnWork;
    TWorkCompleteEvent OnWorkComplete;
    TWorkProgressEvent OnWorkProgress;
    TWorkFeedbackEvent OnWorkFeedback;
    // How long the destructor waits for a running job before detaching it.
    int DetachTimeoutMs = 3000;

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
