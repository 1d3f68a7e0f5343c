#include "FlashHost.h"

#include <QFile>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>

namespace {

QByteArray resource(const QString &name) {
    QFile f(QStringLiteral(":/velaflash/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool traceOn() { return qEnvironmentVariableIsSet("VELA_FLASH_TRACE"); }

}  // namespace

void TRequestFilter::interceptRequest(QWebEngineUrlRequestInfo &info) {
    const QUrl url = info.requestUrl();
    if (host_->IsAllowed(url)) return;
    info.block(true);
    host_->NoteBlocked(url.toString());
}

TContainedPage::TContainedPage(TFlashHost *host, QObject *parent)
    : QWebEnginePage(host->Profile(), parent), host_(host) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &origin, Feature feature) {
                setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
}

bool TContainedPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) {
    // The host page loads once; the movie may not take the page anywhere.
    if (isMainFrame && url == host_->PageUrl() && !hostLoaded_) {
        hostLoaded_ = true;
        return true;
    }
    host_->NoteBlocked(QStringLiteral("navigation ") + url.toString());
    return false;
}

QWebEnginePage *TContainedPage::createWindow(WebWindowType) {
    host_->NoteBlocked(QStringLiteral("new window"));
    return nullptr;
}

void TContainedPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int line,
                                              const QString &source) {
    if (traceOn()) qInfo("velaflash: %s:%d: %s", qPrintable(source), line, qPrintable(message));
}

TFlashHost::TFlashHost(const QString &componentDir, QObject *parent)
    : QObject(parent), server_(componentDir + QStringLiteral("/ruffle")), filter_(this) {
    server_.AddDocument(QStringLiteral("index.html"), "text/html; charset=utf-8", resource("host.html"));
    server_.AddDocument(QStringLiteral("bridge.js"), "text/javascript", resource("bridge.js"));

    // No storage name: off the record, nothing is written to disk.
    profile_ = new QWebEngineProfile(this);
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->setSpellCheckEnabled(false);
    profile_->setUrlRequestInterceptor(&filter_);
    connect(profile_, &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest *d) {
        NoteBlocked(QStringLiteral("download ") + d->url().toString());
        d->cancel();
    });
    QWebEngineSettings *s = profile_->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);  // the player is a script
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    s->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    s->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
}

TFlashHost::~TFlashHost() {
    // The profile goes before the filter it points to.
    profile_->setUrlRequestInterceptor(nullptr);
}

bool TFlashHost::Start() { return server_.Start(); }

QUrl TFlashHost::PageUrl() const { return QUrl(server_.Base() + QStringLiteral("index.html")); }

bool TFlashHost::IsAllowed(const QUrl &url) const {
    if (server_.IsOwnUrl(url)) return true;
    // Objects the page made itself from its own origin (worker code, decoded media).
    if (url.scheme() == QLatin1String("blob")) {
        const QUrl inner(url.path());
        return inner.scheme() == QLatin1String("http") && inner.host() == QLatin1String("127.0.0.1") &&
               inner.port() == server_.Port();
    }
    return url.scheme() == QLatin1String("data");
}

void TFlashHost::NoteBlocked(const QString &what) {
    if (traceOn()) qInfo("velaflash: blocked %s", qPrintable(what));
    QMutexLocker l(&lock_);
    blocked_ << what;
}

QStringList TFlashHost::Blocked() const {
    QMutexLocker l(&lock_);
    return blocked_;
}
