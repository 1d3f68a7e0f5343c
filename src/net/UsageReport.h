// The usage report: once per start, when the user of the archiver has joined
// its improvement plan, a worker thread fetches one report address carrying
// the machine identifier (from the archiver's identity library) and the
// archiver's version. Nothing is read back and every failure is silent.
//
// Privacy first: without the archiver's settings file (or when it can't be
// read) the user has not joined; with "JoinPlan" 0 nothing is resolved,
// connected or loaded. The identity library runs only after its file has
// passed the digest check, loaded from the very file that was checked; the
// version file is read as data, never loaded.
#pragma once

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <string>

class TNuHttp;

struct TUsageReportConfig {
    // "http://host[:port]" of the statistics service; empty: no report.
    QString ServiceBase;
    // The stored digest of the identity library (see CheckLibraryFd); empty:
    // no library is accepted, so no report.
    std::string IdentityDigest;
    // Where the archiver lives (its settings file and companion libraries)
    // and where the viewer lives (the second place for the identity library).
    QString ArchiverFolder;
    QString ViewerFolder;
    int ConnectTimeoutMs = 20000;
    int ReadTimeoutMs = 20000;
    int TotalTimeoutMs = 60000;

    bool Enabled() const { return !ServiceBase.isEmpty() && !IdentityDigest.empty(); }
    // The build's service and digest (build options), the viewer's folder
    // (the program's) and its parent as the archiver's folder.
    static TUsageReportConfig ForThisBuild();
};

// TThrMsg: the report's thread. Start() it once; Stop() ends it early (from
// any thread): a request in flight is aborted, so a slow or silent server
// never holds the program.
class TThrMsg : public QThread {
    Q_OBJECT
public:
    explicit TThrMsg(const TUsageReportConfig &config);
    ~TThrMsg() override;

    void Stop();

    // The steps of the job, for tests and the thread.
    static bool JoinedPlan(const QString &archiverFolder);
    // The identity library's path (archiver folder first), empty when none.
    static QString LocateIdentityLibrary(const QString &archiverFolder, const QString &viewerFolder);
    // The machine identifier from the checked library; empty on any failure.
    static QString ReadIdentifier(const QString &libraryPath, const std::string &digest);
    // The full report address.
    static QByteArray ReportAddress(const QString &serviceBase, const QString &identifier,
                                    const QString &version);

    static constexpr const char *kSettingsFile = "Zeriduv_config.ini";
    static constexpr const char *kIdentityLibrary = "Zirizevedi.so";
    static constexpr const char *kVersionFile = "Zeriduvver.so";

protected:
    void run() override;

private:
    void execute();

    const TUsageReportConfig config_;
    QMutex mutex_;                  // guards client_ against Stop()
    TNuHttp *client_ = nullptr;
    std::atomic<bool> stop_{false};
};

// The viewer's handle on the report: starts the thread, and at the end stops
// it and waits a moment for it. A thread still inside a library call then is
// left to the process's end rather than waited for.
class TUsageReport {
public:
    TUsageReport() = default;
    ~TUsageReport();
    TUsageReport(const TUsageReport &) = delete;
    TUsageReport &operator=(const TUsageReport &) = delete;

    // Starts the report when the configuration enables it (once).
    void Start(const TUsageReportConfig &config);
    // Aborts the report; returns at once.
    void Stop();
    // Stop(), then waits up to `waitMs` for the thread to end.
    void Finish(int waitMs = 1000);
    // The running thread, if any (tests).
    TThrMsg *Thread() const { return thread_; }

private:
    TThrMsg *thread_ = nullptr;
};
