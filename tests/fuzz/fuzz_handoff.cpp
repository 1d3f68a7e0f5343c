// libFuzzer target: the hand-off record reader (ViewerHandoff::Decode) and
// what the running viewer does with an accepted record (ApplyHandoff).
// Any size but the record's is refused untouched; the input is also cut or
// zero-padded to a record. Checked:
//  - a record is refused untouched exactly when a path field has no zero unit
//    (a path filling its field may be the front of a longer one);
//  - the paths stop at their first zero unit and stay shorter than their field;
//  - writing the record again gives the input's bytes, except what followed
//    a path's first zero unit, which becomes zeros;
//  - the start state and the window are told what the record says.
#include <QtEndian>

#include "app/HandoffServer.h"
#include "app/StartState.h"
#include "app/ViewerHandoff.h"
#include "fuzz_check.h"

namespace {

void checkPath(const QString &path) {
    FUZZ_CHECK(path.size() < ViewerHandoff::kPathUnits);
    FUZZ_CHECK(!path.contains(QChar(0)));
}

// The record as Encode must give it back: each path field zero from its first zero unit on.
QByteArray canonical(QByteArray rec) {
    for (int field : {0, ViewerHandoff::kListPathOffset}) {
        bool ended = false;
        for (int i = 0; i < ViewerHandoff::kPathUnits; ++i) {
            char *u = rec.data() + field + 2 * i;
            if (!ended && u[0] == 0 && u[1] == 0) ended = true;
            if (ended) u[0] = u[1] = 0;
        }
    }
    return rec;
}

bool terminated(const char *field) {
    for (int i = 0; i < ViewerHandoff::kPathUnits; ++i)
        if (field[2 * i] == 0 && field[2 * i + 1] == 0) return true;
    return false;
}

void checkRecord(const QByteArray &rec) {
    TViewerHandoff h;
    h.CurrentPath = QStringLiteral("keep");
    const bool fits = terminated(rec.constData()) && terminated(rec.constData() + ViewerHandoff::kListPathOffset);
    FUZZ_CHECK(ViewerHandoff::Decode(rec.constData(), rec.size(), h) == fits);
    if (!fits) {
        FUZZ_CHECK(h.CurrentPath == QStringLiteral("keep") && h.StartMode == 2);
        return;
    }
    checkPath(h.CurrentPath);
    checkPath(h.ListFilePath);
    FUZZ_CHECK(h.StartMode == qFromLittleEndian<qint32>(rec.constData() + ViewerHandoff::kStartModeOffset));
    FUZZ_CHECK(h.ArchiverWindow == qFromLittleEndian<qint32>(rec.constData() + ViewerHandoff::kArchiverWindowOffset));
    FUZZ_CHECK(ViewerHandoff::Encode(h) == canonical(QByteArray(rec.constData(), rec.size())));

    // What the window is asked to do.
    TStartState state;
    QString opened, folder, name;
    int notices = 0, raised = 0;
    THandoffHooks hooks;
    hooks.openPath = [&](const QString &p) { opened = p; };
    hooks.openArchiveList = [&](const QString &f, const QString &n) {
        folder = f;
        name = n;
    };
    hooks.sendArchiverNotice = [&](int, int, const QString &p) {
        FUZZ_CHECK(p == h.CurrentPath);
        ++notices;
    };
    hooks.bringToForeground = [&] { ++raised; };
    ApplyHandoff(h, state, hooks);
    if (h.CurrentPath.isEmpty()) {
        FUZZ_CHECK(opened.isEmpty() && folder.isEmpty() && name.isEmpty() && notices == 0 && raised == 0);
        return;
    }
    FUZZ_CHECK(raised == 1 && state.StartMode == h.StartMode);
    if (!h.ListFilePath.isEmpty()) {
        // The list's picture: split at the last slash, folder keeping it.
        FUZZ_CHECK(folder + name == h.CurrentPath && !name.contains(u'/'));
        FUZZ_CHECK(folder.isEmpty() || folder.endsWith(u'/'));
        FUZZ_CHECK(state.ListFilePath == h.ListFilePath && opened.isEmpty() && notices == 0);
    } else {
        FUZZ_CHECK(opened == h.CurrentPath && state.ArchiverWindow == h.ArchiverWindow);
        FUZZ_CHECK(notices == (h.StartMode == 1 && h.ArchiverWindow != 0 ? 1 : 0));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray in = fuzz::view(data, size);
    TViewerHandoff untouched;
    untouched.CurrentPath = QStringLiteral("keep");
    if (size != size_t(ViewerHandoff::kSize)) {
        FUZZ_CHECK(!ViewerHandoff::Decode(in.constData(), in.size(), untouched));
        FUZZ_CHECK(untouched.CurrentPath == QStringLiteral("keep") && untouched.StartMode == 2);
        QByteArray rec = in.left(ViewerHandoff::kSize);
        rec.append(QByteArray(ViewerHandoff::kSize - rec.size(), '\0'));
        checkRecord(rec);
    } else {
        checkRecord(in);  // the fuzzer's own buffer: a read past the record is caught
    }
    return 0;
}
