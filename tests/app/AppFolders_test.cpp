#include "app/AppFolders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

TEST(AppFolders, ConfigurationFolderUnderTheXdgBaseWithItsParents) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString base = tmp.filePath(QStringLiteral("deep/config"));
    const QString folder = AppFolders::ResolveConfigFolder(base, QStringLiteral("/opt/exe"));
    EXPECT_EQ(folder, base + QStringLiteral("/Zeriduv/Vela/"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // The write probe was removed again.
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    const QString cache = AppFolders::ResolveCacheFolder(folder);
    EXPECT_EQ(cache, folder + QStringLiteral("Cache/"));
    EXPECT_TRUE(QFileInfo(cache).isDir());
}

TEST(AppFolders, FallsBackToTheExecutableFolder) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The folder can't be made: a file holds the name of one of its parents.
    const QString blocker = tmp.filePath(QStringLiteral("file"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(AppFolders::ResolveConfigFolder(blocker, QStringLiteral("/opt/exe")), QStringLiteral("/opt/exe/"));
}

TEST(AppFolders, UnsetOrRelativeBaseMeansHomeDotConfig) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString expected = home.path() + QStringLiteral("/.config/Zeriduv/Vela/");
    EXPECT_EQ(AppFolders::ResolveConfigFolder(QString(), QStringLiteral("/opt/exe")), expected);
    EXPECT_EQ(AppFolders::ResolveConfigFolder(QStringLiteral("relative/dir"), QStringLiteral("/opt/exe")), expected);
    qputenv("HOME", oldHome);
}

}  // namespace
