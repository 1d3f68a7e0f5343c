// What every player of the component shares: the loopback server, an
// off-the-record web profile whose request filter lets through only that
// server's own addresses, and the host page it serves.
#pragma once

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

#include "LoopbackServer.h"

class QWebEngineProfile;

class TFlashHost;

// Blocks every request that is not for the loopback server's token paths.
class TRequestFilter : public QWebEngineUrlRequestInterceptor {
public:
    explicit TRequestFilter(TFlashHost *host) : host_(host) {}
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    TFlashHost *host_;
};

// A page that goes nowhere but the host page and opens nothing.
class TContainedPage : public QWebEnginePage {
public:
    TContainedPage(TFlashHost *host, QObject *parent);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override;

private:
    TFlashHost *host_;
    bool hostLoaded_ = false;
};

class TFlashHost : public QObject {
    Q_OBJECT

public:
    explicit TFlashHost(const QString &componentDir, QObject *parent = nullptr);
    ~TFlashHost() override;

    bool Start();
    TLoopbackServer &Server() { return server_; }
    QWebEngineProfile *Profile() const { return profile_; }
    QUrl PageUrl() const;
    bool IsAllowed(const QUrl &url) const;

    // Requests refused by the filter (URL text), and pages refused.
    void NoteBlocked(const QString &what);
    QStringList Blocked() const;

private:
    TLoopbackServer server_;
    QWebEngineProfile *profile_ = nullptr;
    TRequestFilter filter_;
    mutable QMutex lock_;
    QStringList blocked_;
};
