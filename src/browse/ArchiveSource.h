// What the viewer core asks of archive viewing mode: whether the picture list
// holds names inside an archive, and the fetch of an item (extracted by the
// archiver on request, waited for when asked). The core knows nothing else
// about archives; browse/ArchiveMode implements this.
#pragma once

#include <QString>

#include <functional>

struct TArchiveFetch {
    enum TStatus {
        fsReady,    // the file is there: decode `Path`
        fsFailed,   // the archiver could not extract it (corrupt, encrypted, too large)
        fsMissing,  // not extracted (not asked for, or not within the wait)
        fsGone,     // the archiver no longer answers: archive mode has to end
        fsStopped,  // the caller's stop ended the wait
    };
    TStatus Status = fsMissing;
    QString Path;  // extraction folder + name (empty when the index is not in the list)
};

class TArchiveSource {
public:
    virtual ~TArchiveSource() = default;
    // True while the picture list holds names relative to the extraction folder.
    virtual bool Active() const = 0;
    // The path of a list entry on disk (extraction folder + entry while active).
    virtual QString FullPath(const QString &entry) const = 0;
    // Item fetch of list entry `index`: with `request` the archiver is asked to
    // extract it; with `wait` the call waits (up to 30 s) for the file to
    // appear, ending early when `stop` answers true, the window closes or the
    // archiver goes away. Without `wait` it only looks: it never blocks, so
    // the strip's drawing threads and the preloader use it that way.
    virtual TArchiveFetch Fetch(int index, bool request, bool wait = false,
                                const std::function<bool()> &stop = {}) = 0;
};
