// Copy, move and trash on real files: no half files, never a file copied
// onto itself, across file systems when a second one is at hand, and the
// freedesktop Trash under a private data folder.
#include "fileops/FileTransfer.h"
#include "fileops/Trash.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QTemporaryDir>

#include "app/PathBytes.h"

namespace {

QByteArray readAll(const QString &path) {
    QFile f;
    if (!PathBytes::OpenForReading(f, path)) return {};
    return f.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    const QByteArray p = PathBytes::ToBytes(path);
    FILE *f = std::fopen(p.constData(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f) == size_t(bytes.size());
    return std::fclose(f) == 0 && ok;
}

QStringList hiddenLeftovers(const QString &folder) {
    return QDir(folder).entryList(QDir::Hidden | QDir::Files).filter(QRegularExpression("^\\."));
}

class FileTransferTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        ASSERT_TRUE(QDir(tmp_.path()).mkpath("a"));
        ASSERT_TRUE(QDir(tmp_.path()).mkpath("b"));
        data_ = QByteArray(300000, 'x') + "end";
        ASSERT_TRUE(writeFile(at("a/p.jpg"), data_));
    }
    QString at(const QString &name) const { return tmp_.filePath(name); }
    QTemporaryDir tmp_;
    QByteArray data_;
};

TEST_F(FileTransferTest, CopyWritesAllBytesKeepsModeAndTimeAndLeavesNoTemporary) {
    ::chmod(PathBytes::ToBytes(at("a/p.jpg")).constData(), 0444);
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, PathBytes::ToBytes(at("a/p.jpg")).constData(), old, 0), 0);
    ASSERT_TRUE(writeFile(at("b/p.jpg"), "old target"));
    ASSERT_TRUE(FileTransfer::CopyFile(at("a/p.jpg"), at("b/p.jpg")));
    EXPECT_EQ(readAll(at("b/p.jpg")), data_);
    EXPECT_EQ(readAll(at("a/p.jpg")), data_);
    struct stat st {};
    ASSERT_EQ(::stat(PathBytes::ToBytes(at("b/p.jpg")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_TRUE(hiddenLeftovers(at("b")).isEmpty());
}

TEST_F(FileTransferTest, CopyOntoItselfOrALinkToItKeepsTheFile) {
    ASSERT_EQ(::link(PathBytes::ToBytes(at("a/p.jpg")).constData(), PathBytes::ToBytes(at("b/hard.jpg")).constData()), 0);
    ASSERT_EQ(::symlink(PathBytes::ToBytes(at("a/p.jpg")).constData(), PathBytes::ToBytes(at("b/soft.jpg")).constData()), 0);
    for (const char *name : {"a/p.jpg", "b/hard.jpg", "b/soft.jpg"}) {
        EXPECT_TRUE(FileTransfer::SameFile(at("a/p.jpg"), at(name))) << name;
        EXPECT_TRUE(FileTransfer::CopyFile(at("a/p.jpg"), at(name))) << name;
        EXPECT_EQ(readAll(at("a/p.jpg")), data_) << name;
    }
    EXPECT_TRUE(FileTransfer::MoveFile(at("a/p.jpg"), at("b/hard.jpg")));
    EXPECT_EQ(readAll(at("a/p.jpg")), data_);
}

// Root runs CI: failures are forced by a folder in the target's place and a
// missing folder, not by permissions.
TEST_F(FileTransferTest, FailuresLeaveSourceAndTargetAsTheyWere) {
    ASSERT_TRUE(QDir(at("b")).mkdir("p.jpg"));
    EXPECT_FALSE(FileTransfer::CopyFile(at("a/p.jpg"), at("b/p.jpg")));
    EXPECT_FALSE(FileTransfer::MoveFile(at("a/p.jpg"), at("b/p.jpg")));
    EXPECT_TRUE(PathBytes::IsDir(at("b/p.jpg")));
    EXPECT_FALSE(FileTransfer::CopyFile(at("a/p.jpg"), at("missing/p.jpg")));
    EXPECT_FALSE(FileTransfer::MoveFile(at("a/p.jpg"), at("missing/p.jpg")));
    EXPECT_FALSE(FileTransfer::CopyFile(at("a/none.jpg"), at("b/none.jpg")));
    EXPECT_EQ(readAll(at("a/p.jpg")), data_);
    EXPECT_TRUE(hiddenLeftovers(at("b")).isEmpty());
}

TEST_F(FileTransferTest, MoveWithinAFileSystemAndNamesThatAreNotUtf8) {
    const QString gbk = PathBytes::FromBytes(QByteArray("/\xc3\xc0\xcd\xbc.jpg"));  // GBK, not UTF-8
    ASSERT_TRUE(FileTransfer::CopyFile(at("a/p.jpg"), at("a") + gbk));
    ASSERT_TRUE(FileTransfer::MoveFile(at("a") + gbk, at("b") + gbk));
    EXPECT_FALSE(PathBytes::Exists(at("a") + gbk));
    EXPECT_EQ(readAll(at("b") + gbk), data_);
}

TEST_F(FileTransferTest, MoveAcrossFileSystemsCopiesThenRemoves) {
    struct stat shm {}, here {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(PathBytes::ToBytes(tmp_.path()).constData(), &here) != 0 ||
        shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    QTemporaryDir other(QStringLiteral("/dev/shm/vela-move-XXXXXX"));
    ASSERT_TRUE(other.isValid());
    const struct timespec old[2] = {{1200000000, 0}, {1200000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, PathBytes::ToBytes(at("a/p.jpg")).constData(), old, 0), 0);
    ASSERT_TRUE(FileTransfer::MoveFile(at("a/p.jpg"), other.filePath("p.jpg")));
    EXPECT_FALSE(PathBytes::Exists(at("a/p.jpg")));
    EXPECT_EQ(readAll(other.filePath("p.jpg")), data_);
    EXPECT_EQ(PathBytes::Stat(other.filePath("p.jpg")).modifiedNs / 1000000000, 1200000000);
    // And back, over a file of the same name.
    ASSERT_TRUE(writeFile(at("a/p.jpg"), "old"));
    ASSERT_TRUE(FileTransfer::MoveFile(other.filePath("p.jpg"), at("a/p.jpg")));
    EXPECT_EQ(readAll(at("a/p.jpg")), data_);
    EXPECT_TRUE(hiddenLeftovers(at("a")).isEmpty());
}

TEST_F(FileTransferTest, FreeCopyNameCountsUp) {
    EXPECT_EQ(FileTransfer::FreeCopyName(at("a"), "p.jpg"), QStringLiteral("p - 副本.jpg"));
    ASSERT_TRUE(writeFile(at("a/p - 副本.jpg"), "1"));
    EXPECT_EQ(FileTransfer::FreeCopyName(at("a"), "p.jpg"), QStringLiteral("p - 副本 (2).jpg"));
    EXPECT_EQ(FileTransfer::FreeCopyName(at("a"), "noext"), QStringLiteral("noext - 副本"));
}

// The home trash under a private data folder on the same file system as the pictures.
class TrashTest : public FileTransferTest {
protected:
    void SetUp() override {
        FileTransferTest::SetUp();
        savedHome_ = qgetenv("HOME");
        savedData_ = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", at("home").toUtf8());
        qputenv("XDG_DATA_HOME", at("home/data").toUtf8());
    }
    void TearDown() override {
        qputenv("HOME", savedHome_);
        if (savedData_.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", savedData_);
    }
    QString info(const QString &name) const { return at("home/data/Trash/info/") + name + ".trashinfo"; }
    QByteArray savedHome_, savedData_;
};

TEST_F(TrashTest, FileGoesToFilesWithItsRecord) {
    ::chmod(PathBytes::ToBytes(at("a/p.jpg")).constData(), 0444);  // read-only files go too
    QString trashed;
    ASSERT_TRUE(Trash::MoveToTrash(at("a/p.jpg"), &trashed));
    EXPECT_EQ(trashed, at("home/data/Trash/files/p.jpg"));
    EXPECT_FALSE(PathBytes::Exists(at("a/p.jpg")));
    EXPECT_EQ(readAll(trashed), data_);
    const QByteArray record = readAll(info("p.jpg"));
    EXPECT_TRUE(record.startsWith("[Trash Info]\nPath=" + QUrl::toPercentEncoding(at("a/p.jpg"), "/") + "\n"))
        << record.constData();
    EXPECT_TRUE(QRegularExpression("\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$")
                    .match(QString::fromLatin1(record))
                    .hasMatch())
        << record.constData();

    // A second file of that name gets a name of its own; neither record is lost.
    ASSERT_TRUE(writeFile(at("b/p.jpg"), "second"));
    ASSERT_TRUE(Trash::MoveToTrash(at("b/p.jpg"), &trashed));
    EXPECT_EQ(trashed, at("home/data/Trash/files/p.2.jpg"));
    EXPECT_TRUE(readAll(info("p.2.jpg")).contains("Path=" + QUrl::toPercentEncoding(at("b/p.jpg"), "/")));
    EXPECT_EQ(readAll(at("home/data/Trash/files/p.jpg")), data_);
}

// Qt's own trash call takes text and would not find this file at all.
TEST_F(TrashTest, NameThatIsNotUtf8KeepsItsBytesInTheRecord) {
    const QByteArray raw("\xc3\xc0\xcd\xbc.jpg");
    const QString path = at("a/") + PathBytes::FromBytes(raw);
    ASSERT_TRUE(writeFile(path, data_));
    ASSERT_TRUE(Trash::MoveToTrash(path));
    EXPECT_FALSE(PathBytes::Exists(path));
    EXPECT_EQ(readAll(at("home/data/Trash/files/") + PathBytes::FromBytes(raw)), data_);
    const QByteArray record = readAll(at("home/data/Trash/info/") + PathBytes::FromBytes(raw + ".trashinfo"));
    EXPECT_TRUE(record.contains("%C3%C0%CD%BC.jpg\n")) << record.constData();
}

TEST_F(TrashTest, MissingFileOrFolderIsNotTrashed) {
    EXPECT_FALSE(Trash::MoveToTrash(at("a/none.jpg")));
    EXPECT_FALSE(Trash::MoveToTrash(at("b")));
    EXPECT_TRUE(PathBytes::IsDir(at("b")));
}

}  // namespace
