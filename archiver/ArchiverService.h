// velaarc's side of the archive protocol: it lists the pictures of an archive,
// writes the list file, extracts the first picture, starts the viewer on it,
// then serves the viewer's extraction requests on its socket until the viewer
// ends, and sends the viewer the close request when it is told to end first.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

#include "ArchiveCatalog.h"
#include "Extractor.h"

struct TArchiverOptions {
    QByteArray Archive;
    QString StartName;      // the item shown first (default: the first picture)
    int StartIndex = -1;
    bool HandleMode = false;  // start the viewer with "/h" instead of the list file
    bool NoViewer = false;    // serve only (tests and scripts start the viewer)
    QByteArray Viewer;        // the viewer program (default: velaglance beside velaarc)
    QByteArray WorkDir;       // where the session folder goes (default: the user's cache)
    bool Keep = false;        // leave the extracted pictures when ending
    bool Log = false;         // one line per event on standard output
    TCatalogLimits Catalog;
    TExtractPolicy Extract;
};

class TArchiverService : public QObject {
    Q_OBJECT

public:
    explicit TArchiverService(TArchiverOptions options, QObject *parent = nullptr);
    ~TArchiverService() override;

    // Everything up to the running viewer; false with `error` when the archive
    // can't be read or holds no pictures, or the socket can't be had.
    bool Start(QString &error);
    // Ends the session: with `closeViewer` the viewer gets the close request
    // first. The extraction folder goes unless Keep. Emits Finished.
    void End(bool closeViewer);

    int32_t Handle() const { return handle_; }

    // With VELA_TRACE=1 on standard error: "velaarc: stage NAME: T ms after the
    // process started (boot clock B ms)", the boot clock lining the archiver's
    // stages up with the viewer's.
    static void Stage(const char *name);

signals:
    void Finished(int exitCode);

private:
    void log(const QString &line) const;
    void onNewConnection();
    int32_t handleFrame(int32_t id, const QByteArray &payload);
    void tick();
    bool writeListFile(int current);
    bool startViewer(int item);
    void removeSession();

    TArchiverOptions opt_;
    int32_t handle_ = 0;
    TArchiveCatalog catalog_;
    std::unique_ptr<TExtractor> extractor_;
    std::unique_ptr<QLocalServer> server_;
    QByteArray session_;   // the session folder ("/" ended)
    QByteArray folder_;    // the extraction folder inside it ("/" ended)
    QString folderText_;   // the same in the viewer's form
    QByteArray listFile_;
    QTimer ticker_;
    pid_t child_ = -1;
    bool childExited_ = false;
    QElapsedTimer sinceChildExit_;
    int32_t viewerPid_ = 0;  // the viewer that sent the last request
    bool ended_ = false;
};
