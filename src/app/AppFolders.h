// The viewer's configuration and cache folders, worked out once per process.
//
// Configuration: $XDG_CONFIG_HOME (default ~/.config) + "Zeriduv/Vela/",
// created with its parents and proven writable by creating and deleting a
// temporary file; otherwise the executable's folder. Cache: the configuration
// folder + "Cache/". Both end with "/".
#pragma once

#include <QString>

namespace AppFolders {

QString ConfigFolder();
QString CacheFolder();
// The viewer's settings file, "VelaGVZeriduv.ini" in the configuration folder.
QString SettingsFilePath();

// The uncached rules, for tests: `configHome` is the XDG configuration base
// (empty: $HOME/.config), `exeFolder` the fallback.
QString ResolveConfigFolder(const QString &configHome, const QString &exeFolder);
QString ResolveCacheFolder(const QString &configFolder);

}  // namespace AppFolders
