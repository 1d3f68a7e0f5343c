// The component's entry: the factory the viewer finds through the plugin
// loader. The shared host (server, profile) starts with the first player.
#include <QObject>
#include <QStringList>
#include <QtPlugin>
#include <memory>

#include "FlashHost.h"
#include "RufflePlayer.h"
#include "flash/FlashPlayer.h"

class TFlashPlugin : public QObject, public IFlashPlayerFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VelaFlashPlayerFactory_iid)
    Q_INTERFACES(IFlashPlayerFactory)
    // For tests and tracing: what the server was asked, and what was refused.
    Q_PROPERTY(QStringList serverLog READ serverLog)
    Q_PROPERTY(QStringList blocked READ blocked)
    Q_PROPERTY(QString origin READ origin)

public:
    IFlashPlayer *CreatePlayer(QWidget *parent, const QString &componentDir) override {
        if (!host_) {
            useSoftwareCompositing();
            host_ = std::make_unique<TFlashHost>(componentDir);
            if (!host_->Start()) {
                host_.reset();
                return nullptr;
            }
        }
        return new TRufflePlayer(host_.get(), parent);
    }

    QStringList serverLog() const { return host_ ? host_->Server().Log() : QStringList(); }
    QStringList blocked() const { return host_ ? host_->Blocked() : QStringList(); }
    QString origin() const { return host_ ? host_->Server().Origin() : QString(); }

private:
    // The viewer sets up no shared GL context (it would cost every start-up
    // what only a movie needs), so the web engine's GPU compositing has nothing
    // to hand its frames to: it draws in software. Said before the engine
    // starts, which is on the first profile.
    static void useSoftwareCompositing() {
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        if (flags.contains("--disable-gpu")) return;
        if (!flags.isEmpty()) flags += ' ';
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + "--disable-gpu");
    }

    std::unique_ptr<TFlashHost> host_;
};

#include "FlashPlugin.moc"
