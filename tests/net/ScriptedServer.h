// A test HTTP server on 127.0.0.x that answers each connection from a script:
// it records the request (the header and a body of Content-Length bytes),
// then writes the scripted pieces, one per event-loop turn (or with a delay),
// and closes, or stays silent. Runs on the thread that created it.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <vector>

struct TAnswer {
    QList<QByteArray> pieces;
    bool close = true;        // close after the last piece
    bool silent = false;      // never answer, never close
    int pieceDelayMs = 0;     // pause between pieces
    bool endless = false;     // repeat the last piece for ever
    bool answerAtOnce = false;  // answer without waiting for the request

    static TAnswer Bytes(const QByteArray &all) { return TAnswer{{all}}; }
    static TAnswer Silent() {
        TAnswer a;
        a.silent = true;
        return a;
    }
};

class TScriptedServer : public QObject {
public:
    explicit TScriptedServer(const QHostAddress &address = QHostAddress::LocalHost) {
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); });
        listening_ = server_.listen(address, 0);
    }
    bool Listening() const { return listening_; }
    quint16 Port() const { return server_.serverPort(); }
    QByteArray Base() const {
        return "http://" + server_.serverAddress().toString().toLatin1() + ':' + QByteArray::number(Port());
    }
    // Answers for the connections in order; the last one repeats.
    void Script(const QList<TAnswer> &answers) { answers_ = answers; }
    int Connections() const { return connections_; }
    // The requests received so far (header lines with CR LF, and the body).
    const QList<QByteArray> &Requests() const { return requests_; }
    QByteArray RequestLine(int i) const {
        const QByteArray r = requests_.value(i);
        return r.left(r.indexOf("\r\n"));
    }

private:
    struct Conn {
        QPointer<QTcpSocket> socket;
        QByteArray received;
        TAnswer answer;
        int next = 0;
        bool answered = false;
        QTimer timer;
    };

    void accept() {
        while (QTcpSocket *s = server_.nextPendingConnection()) {
            conns_.push_back(std::make_unique<Conn>());
            Conn *c = conns_.back().get();
            c->socket = s;
            c->answer = answers_.isEmpty() ? TAnswer::Silent()
                                           : answers_.value(qMin<qsizetype>(connections_, answers_.size() - 1));
            ++connections_;
            QObject::connect(s, &QTcpSocket::readyRead, this, [this, c] { read(c); });
            QObject::connect(&c->timer, &QTimer::timeout, this, [this, c] { writeNext(c); });
            c->timer.setSingleShot(true);
            if (c->answer.answerAtOnce) start(c);
        }
    }
    void read(Conn *c) {
        if (!c->socket) return;
        c->received += c->socket->readAll();
        const qsizetype end = c->received.indexOf("\r\n\r\n");
        if (end < 0 || c->answered) return;
        qsizetype length = 0;
        for (const QByteArray &line : c->received.left(end).split('\n'))
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        if (c->received.size() < end + 4 + length) return;
        requests_.append(c->received.left(end + 4 + length));
        start(c);
    }
    void start(Conn *c) {
        if (c->answered) return;
        c->answered = true;
        if (!c->answer.silent) writeNext(c);
    }
    void writeNext(Conn *c) {
        if (!c->socket) return;
        const TAnswer &a = c->answer;
        if (c->next < a.pieces.size()) {
            c->socket->write(a.pieces[c->next]);
            c->socket->flush();
            if (!(a.endless && c->next == a.pieces.size() - 1)) ++c->next;
            c->timer.start(a.pieceDelayMs);
            return;
        }
        if (a.close) c->socket->disconnectFromHost();
    }

    bool listening_ = false;
    QList<TAnswer> answers_;
    std::vector<std::unique_ptr<Conn>> conns_;
    QList<QByteArray> requests_;
    int connections_ = 0;
    // Last, so it goes first: its sockets are gone before the scripts are.
    QTcpServer server_;
};
