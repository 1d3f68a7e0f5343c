// libFuzzer target: the command line (ParseCommandLine) on arbitrary argument
// vectors: the input split at NUL bytes, each part decoded as the program's
// arguments are. Checked: the path is the first parameter; the uninstall and
// archive forms are taken only as described; what is read fits the hand-off
// record that a second start sends (paths cut to the field, nothing else lost).
#include <QList>

#include "app/CommandLine.h"
#include "app/ViewerHandoff.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    QStringList params;
    if (size > 0) {
        for (const QByteArray &part : fuzz::view(data, size).split('\0')) params.append(QString::fromLocal8Bit(part));
    }
    const TCommandLine cl = ParseCommandLine(params);

    FUZZ_CHECK(cl.CurrentPath == (params.isEmpty() ? QString() : params[0]));
    if (cl.Uninstall) {
        FUZZ_CHECK(params.size() == 1 && params[0].compare(QLatin1String("/uninstall"), Qt::CaseInsensitive) == 0);
        FUZZ_CHECK(cl.StartMode == 2 && cl.ListFilePath.isEmpty() && cl.ArchiverWindow == 0);
    }
    FUZZ_CHECK(cl.StartMode == 1 || cl.StartMode == 2);
    if (cl.StartMode == 2) FUZZ_CHECK(cl.ListFilePath.isEmpty() && cl.ArchiverWindow == 0);
    if (cl.StartMode == 1) {
        FUZZ_CHECK(params.size() >= 4);
        const QString marker = params[3] + (params.size() > 4 ? params[4] : QString());
        FUZZ_CHECK(marker.compare(QLatin1String("/fromZeriduv"), Qt::CaseInsensitive) == 0);
    }
    if (!cl.ListFilePath.isEmpty())
        FUZZ_CHECK(params[1].compare(QLatin1String("/config"), Qt::CaseInsensitive) == 0 && cl.ListFilePath == params[2]);
    if (cl.ArchiverWindow != 0)
        FUZZ_CHECK(params[1].compare(QLatin1String("/h"), Qt::CaseInsensitive) == 0);

    TViewerHandoff rec;
    rec.CurrentPath = cl.CurrentPath;
    rec.ListFilePath = cl.ListFilePath;
    rec.StartMode = cl.StartMode;
    rec.ArchiverWindow = cl.ArchiverWindow;
    TViewerHandoff back;
    const QByteArray bytes = ViewerHandoff::Encode(rec);
    FUZZ_CHECK(bytes.size() == ViewerHandoff::kSize);
    FUZZ_CHECK(ViewerHandoff::Decode(bytes.constData(), bytes.size(), back));
    const auto fit = [](const QString &s) {
        const QString cut = s.left(ViewerHandoff::kPathUnits);
        const qsizetype zero = cut.indexOf(QChar(0));
        return zero < 0 ? cut : cut.left(zero);
    };
    FUZZ_CHECK(back.CurrentPath == fit(cl.CurrentPath) && back.ListFilePath == fit(cl.ListFilePath));
    FUZZ_CHECK(back.StartMode == cl.StartMode && back.ArchiverWindow == cl.ArchiverWindow);
    return 0;
}
