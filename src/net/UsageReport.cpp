#include "net/UsageReport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <cstdint>

#include "app/QuickIni.h"
#include "imagelib/CheckedLibrary.h"
#include "net/ElfPackageNote.h"
#include "net/HttpUrl.h"
#include "net/NuHttp.h"

// Build options (generated): the statistics service and the identity
// library's digest. Either empty turns the report off.
extern const char kUsageServiceBase[];
extern const char kUsageIdentityDigest[];

namespace {

// The identity library's entry: fills `buffer` (UTF-16) with the machine
// identifier, at most `length` units.
using FnGetCIDW = void (*)(char16_t *buffer, int32_t length);
constexpr int kIdentifierLength = 100;

}  // namespace

TUsageReportConfig TUsageReportConfig::ForThisBuild() {
    TUsageReportConfig c;
    c.ServiceBase = QString::fromUtf8(kUsageServiceBase);
    c.IdentityDigest = kUsageIdentityDigest;
    c.ViewerFolder = QCoreApplication::applicationDirPath();
    // The viewer is installed in a sub-folder of the archiver.
    c.ArchiverFolder = QDir::cleanPath(c.ViewerFolder + QStringLiteral("/.."));
    return c;
}

TThrMsg::TThrMsg(const TUsageReportConfig &config) : config_(config) {}

TThrMsg::~TThrMsg() {
    Stop();
    wait();
}

void TThrMsg::Stop() {
    stop_ = true;
    QMutexLocker lock(&mutex_);
    if (client_) client_->AbortFromAnyThread();
}

void TThrMsg::run() {
    try {
        execute();
    } catch (...) {
        // Every failure is silent: the report is nobody's business but ours.
    }
}

bool TThrMsg::JoinedPlan(const QString &archiverFolder) {
    const QString path = QDir(archiverFolder).filePath(QLatin1String(kSettingsFile));
    // No settings file, or one we can't read, is no consent: only a user who
    // has the archiver's settings and has not said no has joined.
    if (!QFileInfo(path).isFile()) return false;
    const TmhQuickIni ini(path, false);
    if (ini.LoadedFrom().isEmpty()) return false;
    return ini.ReadInteger(QStringLiteral("General"), QStringLiteral("JoinPlan"), 1) != 0;
}

QString TThrMsg::LocateIdentityLibrary(const QString &archiverFolder, const QString &viewerFolder) {
    for (const QString &folder : {archiverFolder, viewerFolder}) {
        if (folder.isEmpty()) continue;
        const QString path = QDir(folder).filePath(QLatin1String(kIdentityLibrary));
        if (QFileInfo(path).isFile()) return path;
    }
    return QString();
}

QString TThrMsg::ReadIdentifier(const QString &libraryPath, const std::string &digest) {
    TCheckedLibrary lib;
    if (lib.Open(libraryPath, digest) != TCheckedLibrary::Result::Loaded) return QString();
    const auto getId = reinterpret_cast<FnGetCIDW>(lib.Symbol("GetCIDW"));
    if (!getId) return QString();
    // One unit more than the library is told, so the text always ends.
    char16_t buffer[kIdentifierLength + 1] = {};
    getId(buffer, kIdentifierLength);
    buffer[kIdentifierLength] = 0;
    qsizetype n = 0;
    while (n < kIdentifierLength && buffer[n] != 0) ++n;
    lib.Close();
    return QString::fromUtf16(buffer, n);
}

QByteArray TThrMsg::ReportAddress(const QString &serviceBase, const QString &identifier,
                                  const QString &version) {
    QByteArray base = serviceBase.toUtf8();
    while (base.endsWith('/')) base.chop(1);
    // The values come from files of another program: encoded, they can't
    // change the query or the request.
    return base + "/stat?mid=" + PercentEncodeValue(identifier.toUtf8()) + "&type=109&k1=1&k2=" +
           PercentEncodeValue(version.toUtf8());
}

void TThrMsg::execute() {
    if (stop_ || !config_.Enabled()) return;
    if (!JoinedPlan(config_.ArchiverFolder)) return;
    const QString library = LocateIdentityLibrary(config_.ArchiverFolder, config_.ViewerFolder);
    if (library.isEmpty() || stop_) return;
    const QString identifier = ReadIdentifier(library, config_.IdentityDigest);
    if (identifier.isEmpty() || stop_) return;
    const QString version =
        ElfPackageNote::VersionOfFile(QFileInfo(library).dir().filePath(QLatin1String(kVersionFile)));

    TNuHttp client;
    client.URL = ReportAddress(config_.ServiceBase, identifier, version);
    client.ConnectTimeoutMs = config_.ConnectTimeoutMs;
    client.ReadTimeoutMs = config_.ReadTimeoutMs;
    client.TotalTimeoutMs = config_.TotalTimeoutMs;
    QBuffer discarded;
    discarded.open(QIODevice::WriteOnly);
    client.RecvStream = &discarded;
    {
        QMutexLocker lock(&mutex_);
        if (stop_) return;
        client_ = &client;
    }
    try {
        client.RequestAndWait(TNuHttp::kGet);
    } catch (const EHttpException &) {
        // Time-outs, HTTP errors, no network: nothing to tell anybody.
    }
    QMutexLocker lock(&mutex_);
    client_ = nullptr;
}

TUsageReport::~TUsageReport() { Finish(); }

void TUsageReport::Start(const TUsageReportConfig &config) {
    if (thread_ || !config.Enabled()) return;
    thread_ = new TThrMsg(config);
    thread_->start(QThread::LowPriority);
}

void TUsageReport::Stop() {
    if (thread_) thread_->Stop();
}

void TUsageReport::Finish(int waitMs) {
    if (!thread_) return;
    thread_->Stop();
    if (thread_->wait(QDeadlineTimer(waitMs))) {
        delete thread_;
    } else {
        // Still inside the identity library's call: the process ends soon and
        // must not wait for it; the object goes once the thread has ended.
        QObject::connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
        if (thread_->isFinished()) thread_->deleteLater();
    }
    thread_ = nullptr;
}
