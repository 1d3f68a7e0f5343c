// velaarc's catalog and extractor on archives written by the test: hostile
// names, caps, damaged and encrypted entries, the sequential reader.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "ArchiveCatalog.h"
#include "ArchiveWriter.h"
#include "Extractor.h"

namespace {

QByteArray pattern(int size, char seed) {
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i) b[i] = char(seed + (i * 7919) % 251);
    return b;
}

// Every file below `root`, relative, sorted.
QStringList filesBelow(const QString &root) {
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

class ArchiverTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        ASSERT_TRUE(QDir(tmp_.path()).mkpath("deep/er/x"));
    }
    QString at(const QString &n) const { return tmp_.filePath(n); }
    QByteArray folder() const { return QFile::encodeName(at("deep/er/x")) + '/'; }
    QByteArray arc(const QString &n) const { return QFile::encodeName(at(n)); }
    // Extracts everything through the thread, as the viewer's requests would.
    void extractAll(TExtractor &x, int count) {
        x.Start();
        for (int i = 0; i < count; ++i) x.Request(i);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (int i = 0; i < count; ++i)
                    if (x.State(i) != TExtractor::esDone && x.State(i) != TExtractor::esFailed) return false;
                return true;
            },
            20000));
    }

    QTemporaryDir tmp_;
};

TEST(ArchiveCatalogNames, SafeNameTable) {
    const struct {
        const char *raw, *safe;
    } cases[] = {
        {"a.jpg", "a.jpg"},           {"sub/b.jpg", "sub/b.jpg"}, {"./c.jpg", "c.jpg"},
        {"d//e/./f.jpg", "d/e/f.jpg"}, {"../x.jpg", ""},          {"a/../../x.jpg", ""},
        {"a/..", ""},                 {"/etc/x.jpg", ""},         {"ctl\x01.jpg", ""},
        {"del\x7f.jpg", ""},           {"", ""},                   {"./", ""},
        {"dir/", "dir"},              {"\xd5\xd5.jpg", "\xd5\xd5.jpg"},  // GBK bytes stay bytes
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(TArchiveCatalog::SafeName(c.raw), QByteArray(c.safe));
    }
    EXPECT_TRUE(TArchiveCatalog::SafeName(QByteArray(256, 'n') + ".jpg").isEmpty());
}

TEST_F(ArchiverTest, HostileNamesAreNeverWrittenOutsideTheFolder) {
    const QByteArray abs = QFile::encodeName(at("abs.png"));
    const QList<TTestEntry> entries = {
        {"../evil.png", "E1"}, {"../../evil2.png", "E2"}, {abs, "E3"}, {"a/../../../evil3.png", "E4"},
        {"ctl\x01.png", "E5"}, {"ok.png", "OK"},          {"./dot/./c.png", "C"},
        {"dup.png", "D1"},     {"dup.png", "D2"},
        {"f.png", "F"},        {"f.png/g.png", "G"},  // a file where a folder would have to be
        {"readme.txt", "T"},
    };
    for (const QString fmt : {"tar", "zip"}) {
        SCOPED_TRACE(fmt.toStdString());
        const QString name = "hostile." + fmt;
        ASSERT_TRUE(WriteTestArchive(at(name), fmt, entries));
        TArchiveCatalog cat;
        ASSERT_TRUE(cat.Read(arc(name)));
        EXPECT_EQ(cat.Names(), (QStringList{"ok.png", "dot/c.png", "dup.png", "dup (2).png", "f.png"}));
        QDir(at("deep/er/x")).removeRecursively();
        QDir(tmp_.path()).mkpath("deep/er/x");
        {
            TExtractor x(arc(name), cat, folder(), {});
            extractAll(x, int(cat.Entries().size()));
        }
        EXPECT_EQ(filesBelow(at("deep/er/x")), (QStringList{"dot/c.png", "dup (2).png", "dup.png", "f.png", "ok.png"}));
        QFile dup2(at("deep/er/x/dup (2).png"));
        ASSERT_TRUE(dup2.open(QIODevice::ReadOnly));
        EXPECT_EQ(dup2.readAll(), QByteArray("D2"));
        // Nothing anywhere else in the test's folder but the archives and the extraction folder.
        QStringList outside = filesBelow(tmp_.path()).filter(QRegularExpression("^(?!deep/er/x/)"));
        outside.removeAll("hostile.tar");
        outside.removeAll("hostile.zip");
        EXPECT_TRUE(outside.isEmpty()) << outside.join(", ").toStdString();
    }
}

TEST_F(ArchiverTest, CapsStopBombs) {
    ASSERT_TRUE(WriteTestArchive(at("big.zip"), "zip",
                                 {{"small.png", pattern(800, 1)}, {"large.png", pattern(5000, 2)},
                                  {"second.png", pattern(800, 3)}, {"third.png", pattern(100, 4)}}));
    TArchiveCatalog cat;
    ASSERT_TRUE(cat.Read(arc("big.zip")));
    TExtractPolicy p;
    p.MaxEntryBytes = 1000;
    p.MaxTotalBytes = 1500;
    p.Neighbours = false;
    TExtractor x(arc("big.zip"), cat, folder(), p);
    EXPECT_EQ(x.ExtractNow(0), TExtractor::esDone);
    EXPECT_EQ(x.ExtractNow(1), TExtractor::esFailed);  // over the entry cap
    EXPECT_EQ(x.ExtractNow(2), TExtractor::esFailed);  // 800 + 800 is over the session cap
    EXPECT_EQ(x.ExtractNow(3), TExtractor::esDone);
    // A failed entry is an empty file at its name, so the viewer stops waiting at once.
    EXPECT_EQ(QFileInfo(at("deep/er/x/large.png")).size(), 0);
    EXPECT_TRUE(QFileInfo(at("deep/er/x/large.png")).isFile());
    EXPECT_EQ(QFileInfo(at("deep/er/x/second.png")).size(), 0);
    EXPECT_EQ(QFileInfo(at("deep/er/x/small.png")).size(), 800);

    QList<TTestEntry> many;
    for (int i = 0; i < 10; ++i) many.append({"p" + QByteArray::number(i) + ".png", "x"});
    ASSERT_TRUE(WriteTestArchive(at("many.tar"), "tar", many));
    TCatalogLimits lim;
    lim.MaxEntries = 3;
    ASSERT_TRUE(cat.Read(arc("many.tar"), lim));
    EXPECT_EQ(cat.Entries().size(), 3);
    EXPECT_TRUE(cat.Truncated());
}

TEST_F(ArchiverTest, DamagedAndEncryptedEntriesFailAtOnceAndTheRestStillExtracts) {
    const QByteArray bad = pattern(200000, 5);
    ASSERT_TRUE(WriteTestArchive(at("bad.zip"), "zip",
                                 {{"a.png", pattern(3000, 6)}, {"bad.png", bad}, {"c.png", pattern(3000, 7)}},
                                 /*stored*/ true));
    QFile f(at("bad.zip"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    ASSERT_TRUE(DamageZipEntry(bytes, "bad.png", int(bad.size())));
    f.seek(0);
    f.write(bytes);
    f.close();

    TArchiveCatalog cat;
    ASSERT_TRUE(cat.Read(arc("bad.zip")));
    ASSERT_EQ(cat.Names(), (QStringList{"a.png", "bad.png", "c.png"}));
    TExtractor x(arc("bad.zip"), cat, folder(), {});
    EXPECT_EQ(x.ExtractNow(1), TExtractor::esFailed);
    EXPECT_EQ(QFileInfo(at("deep/er/x/bad.png")).size(), 0);
    EXPECT_EQ(x.ExtractNow(2), TExtractor::esDone);
    EXPECT_EQ(x.ExtractNow(0), TExtractor::esDone);  // behind the reader: the archive opens again
    QFile c(at("deep/er/x/c.png"));
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    EXPECT_EQ(c.readAll(), pattern(3000, 7));
    // No hidden temporaries left behind.
    EXPECT_EQ(filesBelow(at("deep/er/x")), (QStringList{"a.png", "bad.png", "c.png"}));

    if (!WriteTestArchive(at("secret.zip"), "zip", {{"s.png", pattern(500, 8)}}, false, "pw"))
        GTEST_SKIP() << "this libarchive writes no encrypted zip";
    ASSERT_TRUE(cat.Read(arc("secret.zip")));
    ASSERT_EQ(cat.Names(), QStringList{"s.png"});
    TExtractor y(arc("secret.zip"), cat, folder(), {});
    EXPECT_EQ(y.ExtractNow(0), TExtractor::esFailed);
    EXPECT_EQ(QFileInfo(at("deep/er/x/s.png")).size(), 0);
}

TEST_F(ArchiverTest, SequentialReaderServesAnyOrderIn7z) {
    QList<TTestEntry> entries;
    for (int i = 0; i < 6; ++i) entries.append({"p" + QByteArray::number(i) + ".png", pattern(4000 + i, char(i))});
    ASSERT_TRUE(WriteTestArchive(at("s.7z"), "7z", entries));
    TArchiveCatalog cat;
    ASSERT_TRUE(cat.Read(arc("s.7z")));
    ASSERT_EQ(cat.Entries().size(), 6);
    TExtractPolicy lazy;
    lazy.Neighbours = false;
    TExtractor x(arc("s.7z"), cat, folder(), lazy);
    for (int i : {4, 1, 5, 0}) {
        ASSERT_EQ(x.ExtractNow(i), TExtractor::esDone);
        QFile f(at("deep/er/x/p" + QString::number(i) + ".png"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), pattern(4000 + i, char(i)));
    }
    // Lazy: nothing was extracted that nobody asked for.
    EXPECT_EQ(filesBelow(at("deep/er/x")).size(), 4);
}

}  // namespace

// The start item is taken out before the viewer runs; its neighbours wait for
// the viewer's first request instead of competing with the viewer's own start.
TEST_F(ArchiverTest, StartItemIsNoRequestItsNeighboursFollowTheFirstRequest) {
    QList<TTestEntry> entries;
    for (int i = 0; i < 5; ++i) entries.append({"p" + QByteArray::number(i) + ".png", pattern(3000 + i, char(i))});
    ASSERT_TRUE(WriteTestArchive(at("n.zip"), "zip", entries));
    TArchiveCatalog cat;
    ASSERT_TRUE(cat.Read(arc("n.zip")));
    TExtractor x(arc("n.zip"), cat, folder(), {});
    ASSERT_EQ(x.ExtractNow(0), TExtractor::esDone);
    x.Start();
    // Nothing is taken out unasked (a bounded look: before the viewer asks, item 1 stays in the archive).
    EXPECT_FALSE(QTest::qWaitFor([&] { return x.State(1) != TExtractor::esNone; }, 300));
    x.Request(0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int i : {1, 2, 3})
                if (x.State(i) != TExtractor::esDone) return false;
            return true;
        },
        20000));
    for (int i : {1, 2, 3}) {
        QFile f(at("deep/er/x/p" + QString::number(i) + ".png"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), pattern(3000 + i, char(i)));
    }
    EXPECT_EQ(x.State(4), TExtractor::esNone);  // three ahead, no more
}

// Pictures are written from the reader's blocks: a sparse entry's holes,
// before and after its data, come out as zeros and the file has its full size.
TEST_F(ArchiverTest, SparseEntryComesOutWhole) {
    const QByteArray whole = QByteArray(200000, '\0') + QByteArray(1000, 'Q') + QByteArray(99000, '\0');
    {
        archive *a = archive_write_new();
        ASSERT_EQ(archive_write_set_format_pax(a), ARCHIVE_OK);
        ASSERT_EQ(archive_write_open_filename(a, arc("sparse.tar").constData()), ARCHIVE_OK);
        archive_entry *e = archive_entry_new();
        archive_entry_copy_pathname(e, "s.png");
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, 300000);
        archive_entry_sparse_add_entry(e, 200000, 1000);
        EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK);
        // The writer takes the whole content and stores only the data region.
        EXPECT_EQ(archive_write_data(a, whole.constData(), size_t(whole.size())), whole.size());
        archive_entry_free(e);
        EXPECT_EQ(archive_write_close(a), ARCHIVE_OK);
        archive_write_free(a);
    }
    TArchiveCatalog cat;
    ASSERT_TRUE(cat.Read(arc("sparse.tar")));
    ASSERT_EQ(cat.Names(), QStringList{"s.png"});
    TExtractor x(arc("sparse.tar"), cat, folder(), {});
    ASSERT_EQ(x.ExtractNow(0), TExtractor::esDone);
    QFile f(at("deep/er/x/s.png"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes.size(), 300000);
    EXPECT_EQ(bytes.indexOf('Q'), 200000);
    EXPECT_TRUE(bytes == whole);
}
