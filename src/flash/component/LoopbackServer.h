// The component's own web server: the host page, the player's files and the
// movies' bytes, on 127.0.0.1 at a port chosen by the system, every path
// under a random token. It serves a fixed list and nothing else: no file
// name from a request ever reaches the file system.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <functional>

class QTcpSocket;

class TLoopbackServer : public QObject {
    Q_OBJECT

public:
    // `playerDir` holds the web player's files; its .js and .wasm files are served.
    explicit TLoopbackServer(const QString &playerDir, QObject *parent = nullptr);

    bool Start();
    quint16 Port() const { return server_.serverPort(); }
    // "http://127.0.0.1:<port>": the only origin the pages may reach.
    QString Origin() const;
    // Origin + "/<token>/": every served path lies under it.
    QString Base() const;
    bool IsOwnUrl(const QUrl &url) const;

    // A fixed document at Base() + name.
    void AddDocument(const QString &name, const QByteArray &type, const QByteArray &bytes);
    // A movie at Base() + "movie/<id>"; `source` gets the query ("f=12&p=1").
    using TMovieSource = std::function<QByteArray(const QString &query)>;
    void SetMovieSource(int id, TMovieSource source);
    void RemoveMovieSource(int id);

    // Every request line received (method and path), for tests and tracing.
    QStringList Log() const;

private:
    void serve(QTcpSocket *socket);
    void reply(QTcpSocket *socket, int status, const QByteArray &type, const QByteArray &body);

    struct TDoc {
        QByteArray type;
        QByteArray bytes;
        QString file;  // read on demand when not empty
    };
    QTcpServer server_;
    QString token_;
    QHash<QString, TDoc> docs_;
    QHash<int, TMovieSource> movies_;
    mutable QMutex logLock_;
    QStringList log_;
};
