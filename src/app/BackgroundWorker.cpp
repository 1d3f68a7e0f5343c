#include "app/BackgroundWorker.h"

#include <QCoreApplication>
#include <QEvent>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// One delivery to the interface thread. All deliveries of a job go to the same
// receiver from the same thread, and Qt's posted-event queue is FIFO per
// receiver: feedback, progress and the end of work arrive in the order made.
class TDeliveryEvent : public QEvent {
public:
    static QEvent::Type type() {
        static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
        return t;
    }
    explicit TDeliveryEvent(std::function<void()> fn) : QEvent(type()), fn_(std::move(fn)) {}
    void run() { fn_(); }

private:
    std::function<void()> fn_;
};

// The receiver of one job's deliveries; exists exactly while the job runs.
class TWorkerMailbox : public QObject {
public:
    using QObject::QObject;
    bool event(QEvent *e) override {
        if (e->type() == TDeliveryEvent::type()) {
            static_cast<TDeliveryEvent *>(e)->run();
            return true;
        }
        return QObject::event(e);
    }
};

// Linux ignores the priority of normal threads, but a thread may lower its own
// nice value; raising it needs privileges and is silently skipped.
void applyPriority(QThread::Priority p) {
    int nice = 0;
    switch (p) {
    case QThread::IdlePriority: nice = 19; break;
    case QThread::LowestPriority: nice = 10; break;
    case QThread::LowPriority: nice = 5; break;
    case QThread::HighPriority: nice = -5; break;
    case QThread::HighestPriority: nice = -10; break;
    case QThread::TimeCriticalPriority: nice = -15; break;
    default: return;
    }
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
}

}  // namespace

// State shared by the worker (interface thread) and its job (worker thread).
// Deliveries still queued when the worker goes hold it too.
class TWorkerJobState {
public:
    std::mutex mu;
    std::condition_variable cv;
    // Set to null (under mu) when the job ended or the worker was destroyed;
    // nothing is posted after that.
    QObject *mailbox = nullptr;
    TBackgroundWorker *worker = nullptr;  // used only by deliveries, on the interface thread
    TBackgroundWorker::TWorkEvent work;
    QThread::Priority priority = QThread::NormalPriority;
    std::thread thread;
    std::thread::id threadId;
    quint64 kernelTid = 0;
    bool resumed = false;
    bool workerGone = false;
    quint64 posted = 0;  // deliveries posted so far; WaitUntilDone waits on it
    std::atomic<bool> cancelPending{false};
    std::atomic<bool> cancelled{false};

    bool onThread() const { return std::this_thread::get_id() == threadId; }

    // Posts `fn` to the interface thread. False when nobody listens any more.
    bool post(std::function<void()> fn) {
        std::lock_guard lk(mu);
        return postLocked(std::move(fn));
    }
    bool postLocked(std::function<void()> fn) {
        if (!mailbox) return false;
        QCoreApplication::postEvent(mailbox, new TDeliveryEvent(std::move(fn)));
        ++posted;
        cv.notify_all();
        return true;
    }

    // Posts `fn` and blocks until the interface thread ran it (or the worker is gone).
    bool postAndWait(std::function<void()> fn, std::shared_ptr<TWorkerJobState> self) {
        auto done = std::make_shared<bool>(false);
        std::unique_lock lk(mu);
        const bool ok = postLocked([fn = std::move(fn), done, self] {
            fn();
            std::lock_guard lk2(self->mu);
            *done = true;
            self->cv.notify_all();
        });
        if (!ok) return false;
        cv.wait(lk, [&] { return *done || workerGone; });
        return *done;
    }

    void confirmCancel() {
        cancelled = true;
        cancelPending = false;
    }

    static void body(std::shared_ptr<TWorkerJobState> st) {
        // Tells the job apart in top -H, a debugger and the tests; named before
        // Start returns.
        pthread_setname_np(pthread_self(), "vela-worker");
        {
            // Created "suspended": publish who we are, then wait for Start to resume us.
            std::unique_lock lk(st->mu);
            st->threadId = std::this_thread::get_id();
            st->kernelTid = static_cast<quint64>(gettid());
            st->cv.notify_all();
            st->cv.wait(lk, [&] { return st->resumed; });
        }
        applyPriority(st->priority);
        {
            TWorkerJob job(st);
            try {
                if (st->work) st->work(job);
            } catch (...) {
                // A failing job ends as cancelled; nothing is shown to the user.
                st->confirmCancel();
            }
        }
        std::lock_guard lk(st->mu);
        TBackgroundWorker *w = st->worker;
        const bool cancelled = st->cancelled;
        st->postLocked([w, cancelled] { w->finishJob(cancelled); });
    }
};

// ---- TWorkerJob -------------------------------------------------------------

bool TWorkerJob::CancelPending() const { return state_->cancelPending; }

void TWorkerJob::ConfirmCancel() {
    if (state_->onThread()) state_->confirmCancel();
}

void TWorkerJob::PostFeedback(int feedbackId, int feedbackValue) {
    if (!state_->onThread()) return;
    TWorkerJobState *st = state_.get();
    st->post([st, feedbackId, feedbackValue] {
        TBackgroundWorker *w = st->worker;
        if (w->OnWorkFeedback) w->OnWorkFeedback(w, feedbackId, feedbackValue);
    });
}

void TWorkerJob::PostFeedbackAndWait(int feedbackId, int feedbackValue) {
    if (!state_->onThread()) return;
    TWorkerJobState *st = state_.get();
    st->postAndWait(
        [st, feedbackId, feedbackValue] {
            TBackgroundWorker *w = st->worker;
            if (w->OnWorkFeedback) w->OnWorkFeedback(w, feedbackId, feedbackValue);
        },
        state_);
}

void TWorkerJob::PostProgress(int percentDone) {
    if (!state_->onThread()) return;
    TWorkerJobState *st = state_.get();
    st->post([st, percentDone] {
        TBackgroundWorker *w = st->worker;
        if (w->OnWorkProgress) w->OnWorkProgress(w, percentDone);
    });
}

void TWorkerJob::PostProgressAndWait(int percentDone) {
    if (!state_->onThread()) return;
    TWorkerJobState *st = state_.get();
    st->postAndWait(
        [st, percentDone] {
            TBackgroundWorker *w = st->worker;
            if (w->OnWorkProgress) w->OnWorkProgress(w, percentDone);
        },
        state_);
}

bool TWorkerJob::RunOnUiThread(const std::function<void()> &method) {
    if (!state_->onThread()) return false;
    return state_->postAndWait(
        [method] {
            if (method) method();
        },
        state_);
}

bool TWorkerJob::WorkerGone() const {
    std::lock_guard lk(state_->mu);
    return state_->workerGone;
}

// ---- TBackgroundWorker ------------------------------------------------------

TBackgroundWorker::TBackgroundWorker(QObject *parent) : QObject(parent) {}

TBackgroundWorker::~TBackgroundWorker() {
    if (!job_) return;
    std::shared_ptr<TWorkerJobState> st = std::move(job_);
    {
        std::lock_guard lk(st->mu);
        st->workerGone = true;
        st->cancelPending = true;
        st->mailbox = nullptr;  // from here on the job posts nothing
        st->cv.notify_all();    // wakes a job blocked in RunOnUiThread
    }
    st->thread.join();
    delete mailbox_;  // drops deliveries still queued
    mailbox_ = nullptr;
}

bool TBackgroundWorker::Start() {
    if (IsBusy()) return false;
    auto st = std::make_shared<TWorkerJobState>();
    st->worker = this;
    st->work = OnWork;
    st->priority = Priority;
    auto *box = new TWorkerMailbox(this);
    st->mailbox = box;
    try {
        st->thread = std::thread(&TWorkerJobState::body, st);
    } catch (...) {
        delete box;
        return false;
    }
    mailbox_ = box;
    job_ = st;
    std::unique_lock lk(st->mu);
    st->cv.wait(lk, [&] { return st->kernelTid != 0; });
    st->resumed = true;
    st->cv.notify_all();
    return true;
}

bool TBackgroundWorker::RequestCancel() {
    if (IsBusy()) job_->cancelPending = true;
    return IsBusy();
}

bool TBackgroundWorker::CancelPending() const { return job_ && job_->cancelPending; }

bool TBackgroundWorker::Cancelled() const { return job_ ? job_->cancelled.load() : lastCancelled_; }

bool TBackgroundWorker::onWorkerThread() const { return job_ && job_->onThread(); }

void TBackgroundWorker::ConfirmCancel() {
    if (onWorkerThread()) job_->confirmCancel();
}

void TBackgroundWorker::PostFeedback(int feedbackId, int feedbackValue) {
    if (onWorkerThread()) TWorkerJob(job_).PostFeedback(feedbackId, feedbackValue);
}

bool TBackgroundWorker::RunOnUiThread(const std::function<void()> &method) {
    return onWorkerThread() && TWorkerJob(job_).RunOnUiThread(method);
}

bool TBackgroundWorker::WaitUntilDone() {
    while (IsBusy()) {
        std::shared_ptr<TWorkerJobState> st = job_;
        quint64 before;
        {
            std::lock_guard lk(st->mu);
            before = st->posted;
        }
        QCoreApplication::sendPostedEvents(mailbox_, 0);
        if (!IsBusy() || job_ != st) break;
        std::unique_lock lk(st->mu);
        st->cv.wait(lk, [&] { return st->posted != before; });
    }
    return false;
}

quint64 TBackgroundWorker::ThreadId() const {
    if (!job_) return 0;
    std::lock_guard lk(job_->mu);
    return job_->kernelTid;
}

void TBackgroundWorker::finishJob(bool cancelled) {
    std::shared_ptr<TWorkerJobState> st = std::move(job_);
    {
        std::lock_guard lk(st->mu);
        st->mailbox = nullptr;
    }
    st->thread.join();  // the thread has posted its last delivery and is returning
    lastCancelled_ = cancelled;
    mailbox_->deleteLater();
    mailbox_ = nullptr;  // IsBusy() is false from here: OnWorkComplete may Start again
    if (OnWorkComplete) OnWorkComplete(this, cancelled);
}
