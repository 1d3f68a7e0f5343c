#include "browse/ArchiveMode.h"

#include <QFile>
#include <QMutexLocker>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <unistd.h>

#include "app/PathBytes.h"
#include "app/StartState.h"
#include "app/Trace.h"
#include "browse/ViewerCore.h"

TArchiveMode::TArchiveMode(TViewerCore *core, QObject *parent) : QObject(parent), core_(core) {}

bool TArchiveMode::Open(const QString &currentPath, const QString &listFile) {
    const TArchiveList list = ArchiveListFile::Read(listFile);
    if (!list.Accepted) {
        Trace(QStringLiteral("list file refused (%1): %2").arg(list.Rejection, listFile));
        deactivate();
        return false;
    }
    QString folder, name;
    ArchiveListFile::SplitCurrentPath(currentPath, list, folder, name);
    {
        QMutexLocker lock(&mutex_);
        active_ = true;
        folder_ = folder;
        handle_ = list.Handle;
        archiveIndex_.clear();
        for (int i = 0; i < list.Names.size(); ++i) archiveIndex_.insert(list.Names[i], list.Indices[i]);
    }
    TStartState &state = StartState();
    state.ListFilePath = listFile;
    // The archiver's close request is matched against the handle of its list.
    state.ArchiverWindow = list.Handle;
    state.ArchiverGone = false;

    core_->List().Assign(list.Names, -1);
    core_->OpenRequest(name, false, TViewerCore::okFile);
    if (showTips) showTips(int(list.Names.size()));
    return true;
}

void TArchiveMode::deactivate() {
    {
        QMutexLocker lock(&mutex_);
        if (!active_) {
            StartState().ListFilePath.clear();
            return;
        }
        active_ = false;
        archiveIndex_.clear();
    }
    TStartState &state = StartState();
    state.ListFilePath.clear();
    state.ArchiverGone = false;
    state.StartMode = StartModes::kOrdinary;
    state.ArchiverWindow = 0;
}

void TArchiveMode::Clear() { deactivate(); }

void TArchiveMode::Leave() {
    if (!Active()) return;
    QStringList paths = core_->List().Paths();
    int index = core_->List().Index();
    for (int i = int(paths.size()) - 1; i >= 0; --i) {
        const TArchiveFetch f = FetchName(paths[i], false, false);
        if (f.Status == TArchiveFetch::fsReady) {
            paths[i] = f.Path;
        } else {
            paths.removeAt(i);
            if (i < index) --index;
        }
    }
    deactivate();
    index = qBound(0, index, qMax(0, int(paths.size()) - 1));
    core_->List().Assign(paths, paths.isEmpty() ? -1 : index);
    if (!paths.isEmpty()) {
        if (core_->Hooks().stripMarkFullRedraw) core_->Hooks().stripMarkFullRedraw();
        core_->StartLoad();
    } else {
        core_->RefreshTitle();
    }
}

void TArchiveMode::SendNoticeAsync(int32_t command, int32_t index, const QString &path) {
    const int32_t handle = StartState().ArchiverWindow;
    if (handle == 0) return;
    ArchiverNotice::TRecord rec{int32_t(getpid()), path, index};
    (void)QtConcurrent::run([handle, command, rec] {
        if (ArchiverNotice::Send(handle, command, rec) < 1) StartState().ArchiverGone = true;
    });
}

bool TArchiveMode::Active() const {
    QMutexLocker lock(&mutex_);
    return active_;
}

QString TArchiveMode::FullPath(const QString &entry) const {
    QMutexLocker lock(&mutex_);
    return active_ ? folder_ + entry : entry;
}

QString TArchiveMode::Folder() const {
    QMutexLocker lock(&mutex_);
    return folder_;
}

int32_t TArchiveMode::Handle() const {
    QMutexLocker lock(&mutex_);
    return handle_;
}

int TArchiveMode::ArchiveIndexOf(const QString &name) const {
    QMutexLocker lock(&mutex_);
    return archiveIndex_.value(name, -1);
}

TArchiveFetch TArchiveMode::Fetch(int index, bool request, bool wait, const std::function<bool()> &stop) {
    const QString name = core_->List().At(index);
    if (name.isEmpty()) return {};
    return FetchName(name, request, wait, stop);
}

TArchiveFetch TArchiveMode::FetchName(const QString &name, bool request, bool wait,
                                      const std::function<bool()> &stop) {
    QString folder;
    int32_t handle;
    int archiveIndex;
    {
        QMutexLocker lock(&mutex_);
        if (!active_) return {};
        folder = folder_;
        handle = handle_;
        archiveIndex = archiveIndex_.value(name, -1);
    }
    TArchiveFetch out;
    out.Path = folder + name;
    const auto stopped = [this, &stop] { return (stop && stop()) || core_->Closing(); };
    // Written by the archiver under a hidden name and renamed into place, so
    // a file that is there is whole; an empty one is its mark for an entry it
    // could not extract.
    const auto look = [&out] {
        const PathBytes::TFileStat st = PathBytes::Stat(out.Path);
        if (!st.isFile) return false;
        QFile f;
        if (!PathBytes::OpenForReading(f, out.Path)) return false;
        out.Status = st.size == 0 ? TArchiveFetch::fsFailed : TArchiveFetch::fsReady;
        return true;
    };

    if (request) {
        // A name the archive does not list, or a path the record would cut, is
        // never asked for: the archiver would write another file.
        if (archiveIndex < 0 || !ArchiverNotice::Fits(out.Path)) {
            if (!look()) out.Status = TArchiveFetch::fsMissing;
            return out;
        }
        const ArchiverNotice::TRecord rec{int32_t(getpid()), out.Path, archiveIndex};
        const int r = send ? send(handle, ArchiverNotice::kFetch, rec, stopped)
                           : ArchiverNotice::Send(handle, ArchiverNotice::kFetch, rec, stopped);
        if (r < 1) {
            if (stopped()) {
                out.Status = TArchiveFetch::fsStopped;
                return out;
            }
            StartState().ArchiverGone = true;
            out.Status = TArchiveFetch::fsGone;
            return out;
        }
    }
    if (look()) return out;
    if (!wait) return out;  // fsMissing

    constexpr int kSliceMs = 5;
    for (int tick = 1; tick <= WaitTicks; ++tick) {
        for (int slept = 0; slept < TickMs; slept += kSliceMs) {
            if (stopped()) {
                ++stoppedWaits_;
                out.Status = TArchiveFetch::fsStopped;
                return out;
            }
            QThread::msleep(kSliceMs);
        }
        if (look()) return out;
        // An archiver that died after it answered never delivers the file.
        if (request && tick % kLifeCheckTicks == 0 && !(alive ? alive(handle) : ArchiverNotice::Listening(handle))) {
            StartState().ArchiverGone = true;
            out.Status = TArchiveFetch::fsGone;
            return out;
        }
    }
    out.Status = TArchiveFetch::fsMissing;
    return out;
}
