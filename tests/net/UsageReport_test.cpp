// The usage report with stand-in companion libraries of the archiver and a
// scripted statistics server on 127.0.0.1: one request exactly when the user
// has joined, nothing at all (no connection, no library loaded) otherwise,
// and a silent server never holds the closing window.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "ScriptedServer.h"
#include "browse/TfmView.h"
#include "imagelib/Md5.h"
#include "net/UsageReport.h"

namespace {

std::string digestOf(const char *path) {
    TMD5Digest d;
    return MD5OfFile(path, d) ? LibraryFileDigest(d) : std::string();
}

class UsageReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(server_.Listening());
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        archiver_ = dir_.filePath(QStringLiteral("archiver"));
        viewer_ = archiver_ + QStringLiteral("/viewer");
        ASSERT_TRUE(QDir().mkpath(viewer_));
        idMarker_ = dir_.filePath(QStringLiteral("identity-loaded"));
        versionMarker_ = dir_.filePath(QStringLiteral("version-loaded"));
        qputenv("VELA_NET_ID_MARKER", QFile::encodeName(idMarker_));
        qputenv("VELA_NET_VERSION_MARKER", QFile::encodeName(versionMarker_));
        server_.Script({TAnswer::Bytes("HTTP/1.0 200 OK\r\n\r\nthanks")});
        config_.ServiceBase = QString::fromLatin1(server_.Base()) + QStringLiteral("/");
        config_.IdentityDigest = digestOf(VELA_NET_IDENTITY_LIB);
        config_.ArchiverFolder = archiver_ + QStringLiteral("/");
        config_.ViewerFolder = viewer_;
        ASSERT_FALSE(config_.IdentityDigest.empty());
    }
    void TearDown() override {
        qunsetenv("VELA_NET_ID_MARKER");
        qunsetenv("VELA_NET_VERSION_MARKER");
    }

    void writeSettings(const QByteArray &text) {
        QFile f(archiver_ + QStringLiteral("/Zeriduv_config.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    void install(const char *library, const QString &folder, const char *name) {
        ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(library), folder + '/' + QLatin1String(name)));
    }
    void installArchiver(const char *versionLib = VELA_NET_VERSION_LIB) {
        install(VELA_NET_IDENTITY_LIB, archiver_, TThrMsg::kIdentityLibrary);
        install(versionLib, archiver_, TThrMsg::kVersionFile);
    }
    // Runs the report's thread to its end.
    void runReport() {
        TThrMsg thread(config_);
        thread.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return thread.isFinished(); }, 20000));
    }
    bool loaded(const QString &marker) const { return QFile::exists(marker); }

    QTemporaryDir dir_;
    TScriptedServer server_;
    QString archiver_, viewer_, idMarker_, versionMarker_;
    TUsageReportConfig config_;
};

TEST_F(UsageReportTest, JoinedUserSendsOneEncodedReport) {
    writeSettings("[General]\r\nJoinPlan=1\r\n");
    installArchiver();
    runReport();
    ASSERT_EQ(server_.Requests().size(), 1);
    EXPECT_EQ(server_.Connections(), 1);
    EXPECT_EQ(server_.RequestLine(0), QByteArray("GET /stat?mid=ABC%201%262&type=109&k1=1&k2=1.2.3.4 HTTP/1.0"));
    EXPECT_TRUE(loaded(idMarker_));
    EXPECT_FALSE(loaded(versionMarker_)) << "the version file was loaded as code";
}

TEST_F(UsageReportTest, MissingKeyCountsAsJoinedAndVersionIsOptional) {
    // The archiver's own default for a missing key; a version file without
    // its note sends an empty version.
    writeSettings("[General]\r\nOther=3\r\n");
    installArchiver(VELA_NET_VERSION_PLAIN_LIB);
    runReport();
    ASSERT_EQ(server_.Requests().size(), 1);
    EXPECT_EQ(server_.RequestLine(0), QByteArray("GET /stat?mid=ABC%201%262&type=109&k1=1&k2= HTTP/1.0"));
    EXPECT_FALSE(loaded(versionMarker_));
}

TEST_F(UsageReportTest, IdentityLibraryInTheViewerFolderIsFound) {
    writeSettings("[General]\r\nJoinPlan=1\r\n");
    install(VELA_NET_IDENTITY_LIB, viewer_, TThrMsg::kIdentityLibrary);
    install(VELA_NET_VERSION_LIB, viewer_, TThrMsg::kVersionFile);
    runReport();
    ASSERT_EQ(server_.Requests().size(), 1);
    EXPECT_TRUE(server_.RequestLine(0).endsWith("&k2=1.2.3.4 HTTP/1.0"));
}

TEST_F(UsageReportTest, NothingIsLoadedOrSentWithoutConsentOrMatch) {
    struct Case {
        const char *name;
        QByteArray settings;  // empty: no settings file
        bool wrongDigest;
        bool unreadable;
    } cases[] = {
        {"not_joined", "[General]\r\nJoinPlan=0\r\n", false, false},
        {"no_settings_file", "", false, false},
        {"unreadable_settings_file", "[General]\r\nJoinPlan=1\r\n", false, true},
        {"wrong_digest", "[General]\r\nJoinPlan=1\r\n", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(archiver_).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(viewer_));
        QFile::remove(idMarker_);
        if (!c.settings.isEmpty()) writeSettings(c.settings);
        if (c.unreadable) {
            // A folder in the file's place can't be read as a file, even by root.
            QFile::remove(archiver_ + QStringLiteral("/Zeriduv_config.ini"));
            ASSERT_TRUE(QDir().mkpath(archiver_ + QStringLiteral("/Zeriduv_config.ini")));
        }
        installArchiver();
        config_.IdentityDigest = c.wrongDigest ? digestOf(VELA_NET_VERSION_LIB) : digestOf(VELA_NET_IDENTITY_LIB);
        runReport();
        EXPECT_EQ(server_.Connections(), 0);
        EXPECT_FALSE(loaded(idMarker_));
        EXPECT_FALSE(loaded(versionMarker_));
    }
}

TEST_F(UsageReportTest, NoIdentifierNoReport) {
    writeSettings("[General]\r\nJoinPlan=1\r\n");
    install(VELA_NET_IDENTITY_NOEXPORT_LIB, archiver_, TThrMsg::kIdentityLibrary);
    install(VELA_NET_VERSION_LIB, archiver_, TThrMsg::kVersionFile);
    config_.IdentityDigest = digestOf(VELA_NET_IDENTITY_NOEXPORT_LIB);
    runReport();
    EXPECT_TRUE(loaded(idMarker_));  // checked, loaded, and found without the entry
    EXPECT_EQ(server_.Connections(), 0);
}

TEST_F(UsageReportTest, BuildWithoutServiceOrDigestStartsNoThread) {
    TUsageReport report;
    TUsageReportConfig off = config_;
    off.ServiceBase.clear();
    report.Start(off);
    EXPECT_EQ(report.Thread(), nullptr);
    off = config_;
    off.IdentityDigest.clear();
    report.Start(off);
    EXPECT_EQ(report.Thread(), nullptr);
}

TEST_F(UsageReportTest, SilentServerDoesNotHoldTheClosingWindow) {
    writeSettings("[General]\r\nJoinPlan=1\r\n");
    installArchiver();
    server_.Script({TAnswer::Silent()});
    // Limits far beyond the test's waits: only the stop can end the thread.
    config_.ConnectTimeoutMs = config_.ReadTimeoutMs = config_.TotalTimeoutMs = 600000;
    TfmView view(nullptr, dir_.filePath(QStringLiteral("VelaGVZeriduv.ini")));
    view.StartUsageReport(config_);
    ASSERT_NE(view.UsageReport(), nullptr);
    TThrMsg *thread = view.UsageReport()->Thread();
    ASSERT_NE(thread, nullptr);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.Requests().size() == 1; }, 20000));
    EXPECT_FALSE(thread->isFinished());

    EXPECT_TRUE(view.close());
    EXPECT_FALSE(view.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return thread->isFinished(); }, 20000));
    view.Shutdown();
    EXPECT_EQ(view.UsageReport()->Thread(), nullptr);
}

}  // namespace
