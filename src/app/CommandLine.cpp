#include "app/CommandLine.h"

#include "app/StartState.h"

namespace {

bool same(const QString &a, const char *b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

TCommandLine ParseCommandLine(const QStringList &params) {
    TCommandLine cl;
    const auto param = [&params](int n) { return n <= params.size() ? params[n - 1] : QString(); };
    cl.CurrentPath = param(1);
    if (params.size() == 1 && same(params[0], "/uninstall")) {
        cl.Uninstall = true;
        return cl;
    }
    if (params.size() < 2 || !same(param(4) + param(5), "/fromZeriduv")) return cl;

    cl.StartMode = StartModes::kFromArchiver;
    if (same(param(2), "/config")) {
        cl.ListFilePath = param(3);
    } else if (same(param(2), "/h")) {
        bool ok = false;
        const int32_t handle = param(3).trimmed().toInt(&ok, 10);
        cl.ArchiverWindow = ok ? handle : 0;  // an unreadable handle means "no archiver"
    }
    return cl;
}
