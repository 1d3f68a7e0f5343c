#include "browse/PictureLoader.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

#include "app/PathBytes.h"
#include "app/Trace.h"

bool DecodePicture(TBitmap24 &bmp, const QString &path, QSize bound, TImgLoadInfo &info) {
    if (bound.isEmpty()) return TVelaImageLib::LoadImgFile(bmp, path, info);
    return TVelaImageLib::LoadImgFileByWH(bmp, path, bound.width(), bound.height(), info);
}

TPreloader::TPreloader()
    : thread_([this] {
          pthread_setname_np(pthread_self(), "vela-preload");  // tells it apart in top -H, gdb and tests
          run();
      }) {}

TPreloader::~TPreloader() {
    {
        std::lock_guard lk(mu_);
        stop_ = true;
        pendingPath_.clear();
    }
    cv_.notify_all();
    thread_.join();
}

TPreloader::Stamp TPreloader::stampOf(const QString &path) {
    const PathBytes::TFileStat st = PathBytes::Stat(path);
    Stamp s;
    if (st.isFile) {
        s.size = st.size;
        s.modifiedNs = st.modifiedNs;
    }
    return s;
}

void TPreloader::Request(const QString &path, QSize bound) {
    {
        std::lock_guard lk(mu_);
        if (path == donePath_ && bound == doneBound_ && doneOk_) return;  // already there
        if (path == busyPath_ && bound == busyBound_) return;             // on its way
        pendingPath_ = path;
        pendingBound_ = bound;
    }
    cv_.notify_all();
}

void TPreloader::Clear() {
    std::unique_ptr<TBitmap24> old;
    {
        std::lock_guard lk(mu_);
        pendingPath_.clear();
        donePath_.clear();
        doneOk_ = false;
        old = std::move(done_);
    }
}

void TPreloader::SetBackground() {
    std::lock_guard lk(mu_);
    background_ = true;
}

int TPreloader::Hits() const {
    std::lock_guard lk(mu_);
    return hits_;
}

bool TPreloader::Ready(const QString &path) const {
    std::lock_guard lk(mu_);
    return doneOk_ && donePath_ == path;
}

bool TPreloader::Take(const QString &path, QSize bound, TBitmap24 &bmp, TImgLoadInfo &info) {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return stop_ || busyPath_ != path || busyBound_ != bound; });
    if (!doneOk_ || !done_ || donePath_ != path || doneBound_ != bound) return false;
    if (!(stampOf(path) == doneStamp_)) return false;
    // Handed over whole: the canvas's former pixels go with the spent result.
    bmp.swap(*done_);
    info = doneInfo_;
    ++hits_;
    // Handed out once: the former pixels are freed rather than kept, outside the lock.
    std::unique_ptr<TBitmap24> spent = std::move(done_);
    donePath_.clear();
    doneOk_ = false;
    lk.unlock();
    spent.reset();
    return true;
}

void TPreloader::run() {
    std::unique_lock lk(mu_);
    for (;;) {
        cv_.wait(lk, [&] { return stop_ || !pendingPath_.isEmpty(); });
        if (stop_) return;
        busyPath_ = pendingPath_;
        busyBound_ = pendingBound_;
        pendingPath_.clear();
        // The previous result goes before the next decode allocates: at most one
        // preloaded picture is held at a time.
        std::unique_ptr<TBitmap24> old = std::move(done_);
        donePath_.clear();
        doneOk_ = false;
        const QString path = busyPath_;
        const QSize bound = busyBound_;
        const bool nice = background_ && !niced_;
        niced_ = niced_ || nice;
        lk.unlock();
        // Linux keeps a nice value per thread; it is never raised back.
        if (nice) setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
        old.reset();

        const Stamp stamp = stampOf(path);
        auto bmp = std::make_unique<TBitmap24>();
        TImgLoadInfo info;
        TraceStage("look-ahead decode begins");
        timespec cpu0{}, cpu1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
        const bool ok = stamp.size >= 0 && DecodePicture(*bmp, path, bound, info);
        TraceStage("look-ahead decode ends");
        if (TraceEnabled()) {
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
            Trace(QStringLiteral("look-ahead decode used %1 ms of processor time")
                      .arg(double(cpu1.tv_sec - cpu0.tv_sec) * 1e3 + double(cpu1.tv_nsec - cpu0.tv_nsec) / 1e6, 0, 'f', 1));
        }

        lk.lock();
        busyPath_.clear();
        busyBound_ = QSize();
        if (ok) {
            done_ = std::move(bmp);
            donePath_ = path;
            doneBound_ = bound;
            doneStamp_ = stamp;
            doneInfo_ = info;
            doneOk_ = true;
        }
        cv_.notify_all();
    }
}
