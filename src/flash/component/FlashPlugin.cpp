// The component's entry: the factory the viewer finds through the plugin
// loader. The shared host (server, profile) starts with the first player.
#include <QCoreApplication>
#include <QObject>
#include <QOpenGLContext>
#include <QStringList>
#include <QtPlugin>
#include <memory>

#include "FlashHost.h"
#include "RufflePlayer.h"
#include "flash/FlashPlayer.h"

// Qt Gui's process-wide share context (exported, declared in a private header).
QOpenGLContext *qt_gl_global_share_context();
void qt_gl_set_global_share_context(QOpenGLContext *context);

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
            provideShareContext();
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
    // The web view draws through GL contexts that share with one context of
    // the process; Qt makes it at start-up when asked to before the
    // application exists, which would bring up OpenGL (tens of megabytes and
    // milliseconds) for every start of the viewer. It is made here instead,
    // on the first movie and before the web engine starts.
    static void provideShareContext() {
        if (qt_gl_global_share_context()) return;
        auto *context = new QOpenGLContext(QCoreApplication::instance());
        if (!context->create()) {
            delete context;
            return;
        }
        qt_gl_set_global_share_context(context);
        // Read by the web engine as "a share context was asked for".
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }

    std::unique_ptr<TFlashHost> host_;
};

#include "FlashPlugin.moc"
