#include "app/AppFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryFile>

namespace {

QString withSlash(QString s) {
    if (!s.endsWith(QLatin1Char('/'))) s += QLatin1Char('/');
    return s;
}

// True when a file can be created in `folder` and removed again.
bool canWriteIn(const QString &folder) {
    QTemporaryFile probe(withSlash(folder) + QStringLiteral("probe-XXXXXX"));
    if (!probe.open()) return false;
    probe.close();
    return probe.remove();
}

}  // namespace

namespace AppFolders {

QString ResolveConfigFolder(const QString &configHome, const QString &exeFolder) {
    QString base = configHome;
    // The XDG rules ignore a relative value.
    if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    const QString folder = withSlash(base) + QStringLiteral("Zeriduv/Vela");
    if (QDir().mkpath(folder) && canWriteIn(folder)) return withSlash(folder);
    return withSlash(exeFolder);
}

QString ResolveCacheFolder(const QString &configFolder) {
    const QString folder = withSlash(configFolder) + QStringLiteral("Cache");
    QDir().mkpath(folder);
    return withSlash(folder);
}

QString ConfigFolder() {
    static const QString folder = ResolveConfigFolder(
        qEnvironmentVariable("XDG_CONFIG_HOME"), QCoreApplication::applicationDirPath());
    return folder;
}

QString CacheFolder() {
    static const QString folder = ResolveCacheFolder(ConfigFolder());
    return folder;
}

QString SettingsFilePath() { return ConfigFolder() + QStringLiteral("VelaGVZeriduv.ini"); }

}  // namespace AppFolders
