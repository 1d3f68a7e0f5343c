#include "flash/FlashComponent.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

#include "flash/FlashPlayer.h"

namespace {

constexpr const char *kPluginFile = "libVelaFlash.so";

struct TState {
    QString folder;
    bool tried = false;
    IFlashPlayerFactory *factory = nullptr;
    QObject *root = nullptr;
    QPluginLoader *loader = nullptr;  // kept, never unloaded
    QString error;
};

TState &state() {
    static TState s;
    return s;
}

}  // namespace

namespace FlashComponent {

QString Folder() {
    const TState &s = state();
    if (!s.folder.isEmpty()) return s.folder;
    // Beside the program in the build tree; with the private libraries once installed.
    const QString dir = QCoreApplication::applicationDirPath();
    const QString beside = dir + QStringLiteral("/velaflash");
#ifdef VELA_LIBRARY_DIR_FROM_BIN
    if (!QFileInfo::exists(beside))
        return QDir::cleanPath(dir + QStringLiteral("/" VELA_LIBRARY_DIR_FROM_BIN "/velaflash"));
#endif
    return beside;
}

void SetFolder(const QString &folder) {
    TState &s = state();
    if (s.tried && s.factory) return;  // a loaded component stays
    s.folder = folder;
    s.tried = false;
}

bool Available() {
    TState &s = state();
    if (s.tried) return s.factory != nullptr;
    s.tried = true;
    const QString file = Folder() + u'/' + QLatin1String(kPluginFile);
    if (!QFileInfo::exists(file)) {
        s.error = QStringLiteral("no Flash component at ") + file;
        return false;
    }
    // Never unloaded: the web engine cannot be started twice in one process.
    s.loader = new QPluginLoader(file);
    QObject *root = s.loader->instance();
    s.factory = root ? qobject_cast<IFlashPlayerFactory *>(root) : nullptr;
    if (s.factory) s.root = root;
    if (!s.factory) s.error = root ? QStringLiteral("not a Flash component: ") + file : s.loader->errorString();
    return s.factory != nullptr;
}

QString Error() { return state().error; }

QObject *Root() { return state().root; }

std::unique_ptr<IFlashPlayer> CreatePlayer(QWidget *parent) {
    if (!Available()) return nullptr;
    return std::unique_ptr<IFlashPlayer>(state().factory->CreatePlayer(parent, Folder()));
}

}  // namespace FlashComponent
