// The viewer's path form: every byte sequence survives bytes -> QString ->
// bytes, names that are not UTF-8 show readably, and the file-system calls,
// the command line and dropped URLs reach files by their real bytes.
#include "app/PathBytes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString units(std::initializer_list<char16_t> u) {
    QString s;
    for (char16_t c : u) s.append(QChar(c));
    return s;
}

// QTemporaryDir removes its folder by Qt's lossy names: what the test makes
// under names that are not UTF-8 goes by its bytes.
struct RemoveByBytes {
    QList<QByteArray> names;  // removed last first
    ~RemoveByBytes() {
        for (qsizetype i = names.size() - 1; i >= 0; --i)
            if (::unlink(names[i].constData()) != 0) ::rmdir(names[i].constData());
    }
};

struct BytesCase {
    const char *name;
    QByteArray bytes;
    QString held;      // the viewer's form
    QString readable;  // the caption's form
};

TEST(PathBytes, EveryByteSequenceRoundTrips) {
    const QString fffd(QChar::ReplacementCharacter);
    const BytesCase cases[] = {
        {"ascii", "a/b.jpg", QStringLiteral("a/b.jpg"), QStringLiteral("a/b.jpg")},
        {"chinese_utf8", "\xE4\xBD\xA0\xE5\xA5\xBD.jpg", QStringLiteral("你好.jpg"), QStringLiteral("你好.jpg")},
        {"gbk", "\xC4\xE3\xBA\xC3.jpg", units({0xDCC4, 0xDCE3, 0xDCBA, 0xDCC3}) + QStringLiteral(".jpg"),
         QStringLiteral("你好.jpg")},
        // A GBK trail byte may be ASCII: "丂" is 81 40.
        {"gbk_ascii_trail", "\x81\x40.png", units({0xDC81}) + QStringLiteral("@.png"), QStringLiteral("丂.png")},
        {"lone_ff", "\xFF.jpg", units({0xDCFF}) + QStringLiteral(".jpg"), fffd + QStringLiteral(".jpg")},
        {"mixed_utf8_and_stray", "\xE5\xA5\xBD\xFF.jpg", QStringLiteral("好") + units({0xDCFF}) + QStringLiteral(".jpg"),
         QStringLiteral("好") + fffd + QStringLiteral(".jpg")},
        // Stray bytes that happen to form GBK read as GBK ("蜡" is C0 AF).
        {"overlong_slash", "\xC0\xAF", units({0xDCC0, 0xDCAF}), QStringLiteral("蜡")},
        {"overlong_three", "\xE0\x80\xAF", units({0xDCE0, 0xDC80, 0xDCAF}), fffd + fffd + fffd},
        {"cut_short", "x\xE4\xBD", QStringLiteral("x") + units({0xDCE4, 0xDCBD}), QStringLiteral("x浣")},
        // The UTF-8 form of U+DC80 is not text: its three bytes are escaped,
        // so it never turns into the escape of the single byte 80.
        {"encoded_escape_surrogate", "\xED\xB2\x80", units({0xDCED, 0xDCB2, 0xDC80}), fffd + fffd + fffd},
        {"encoded_pair", "\xED\xA0\x80\xED\xB0\x80", units({0xDCED, 0xDCA0, 0xDC80, 0xDCED, 0xDCB0, 0xDC80}),
         QString(6, QChar::ReplacementCharacter)},
        {"past_10ffff", "\xF4\x90\x80\x80", units({0xDCF4, 0xDC90, 0xDC80, 0xDC80}),
         QString(4, QChar::ReplacementCharacter)},
        {"astral", "\xF0\x90\x82\x80", units({0xD800, 0xDC80}), units({0xD800, 0xDC80})},
        // A UTF-8 folder, a GBK name: each part reads right.
        {"utf8_folder_gbk_name", "/\xE5\x9B\xBE/\xC4\xE3.png", QStringLiteral("/图/") + units({0xDCC4, 0xDCE3}) + QStringLiteral(".png"),
         QStringLiteral("/图/你.png")},
    };
    for (const BytesCase &c : cases) {
        const QString held = PathBytes::FromBytes(c.bytes);
        EXPECT_EQ(held, c.held) << c.name;
        EXPECT_EQ(PathBytes::ToBytes(held), c.bytes) << c.name;
        EXPECT_EQ(PathBytes::Readable(held), c.readable) << c.name;
        EXPECT_EQ(PathBytes::HasEscapedBytes(held), c.held.toUtf8() != c.bytes) << c.name;
    }
    // Every single byte, and every pair of bytes from 80 up, comes back.
    for (int a = 0; a < 256; ++a)
        for (int b = a < 0x80 ? 0x100 : 0x80; b <= 0x100; ++b) {
            QByteArray bytes(1, char(a));
            if (b < 0x100) bytes.append(char(b));
            ASSERT_EQ(PathBytes::ToBytes(PathBytes::FromBytes(bytes)), bytes) << a << " " << b;
        }
}

TEST(PathBytes, SurrogatesNoFileNameProducesNameNoFile) {
    EXPECT_TRUE(PathBytes::ToBytes(QStringLiteral("a") + units({0xD800}) + QStringLiteral(".jpg")).isEmpty());
    EXPECT_TRUE(PathBytes::ToBytes(QStringLiteral("a") + units({0xD83D})).isEmpty());
    EXPECT_TRUE(PathBytes::ToBytes(units({0xDC7F})).isEmpty());
    EXPECT_TRUE(PathBytes::ToBytes(units({0xDD00})).isEmpty());
    EXPECT_FALSE(PathBytes::Exists(QStringLiteral("/") + units({0xD800})));
    EXPECT_EQ(PathBytes::Readable(units({0xD800}) + QStringLiteral(".jpg")), QString(QChar::ReplacementCharacter) + QStringLiteral(".jpg"));
}

TEST(PathBytes, CommandLineArgumentsKeepTheirBytes) {
    const char *argv[] = {"velaglance", "/p/\xC4\xE3\xBA\xC3.jpg", "/config", nullptr};
    const QStringList args = PathBytes::Arguments(3, argv);
    ASSERT_EQ(args.size(), 2);
    EXPECT_EQ(PathBytes::ToBytes(args[0]), QByteArray("/p/\xC4\xE3\xBA\xC3.jpg"));
    EXPECT_EQ(args[1], QStringLiteral("/config"));
}

TEST(PathBytes, DroppedUrlsKeepTheirBytes) {
    // As a file manager offers a drop: a percent-encoded URI list.
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"),
                 "file:///p/%C4%E3%BA%C3.jpg\r\nfile:///p/%E5%9B%BE%20100%25.png\r\nfile://localhost/p/%FF.gif\r\n"
                 "http://example.com/a.jpg\r\n");
    const QList<QUrl> urls = mime.urls();
    ASSERT_EQ(urls.size(), 4);
    EXPECT_EQ(PathBytes::ToBytes(PathBytes::FromLocalFileUrl(urls[0])), QByteArray("/p/\xC4\xE3\xBA\xC3.jpg"));
    EXPECT_EQ(PathBytes::FromLocalFileUrl(urls[1]), QStringLiteral("/p/图 100%.png"));
    EXPECT_EQ(PathBytes::ToBytes(PathBytes::FromLocalFileUrl(urls[2])), QByteArray("/p/\xFF.gif"));
    EXPECT_TRUE(PathBytes::FromLocalFileUrl(urls[3]).isEmpty());
    // A URL made by Qt from a held path names the same file.
    const QString held = QStringLiteral("/p/") + units({0xDCC4, 0xDCE3}) + QStringLiteral(".jpg");
    EXPECT_EQ(PathBytes::FromLocalFileUrl(QUrl::fromEncoded("file://" + PathBytes::ToBytes(held).toPercentEncoding("/"))),
              held);
}

TEST(PathBytes, FileSystemCallsUseTheRealBytes) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QByteArray folder = QFile::encodeName(tmp.path());
    // Two names Qt's own encoding cannot tell apart: both become "?.txt" or U+FFFD.
    const QByteArray gbk = folder + "/\xC4\xE3.txt", other = folder + "/\xC4\xE4.txt";
    const QByteArray link = folder + "/\xB9\xFE.lnk";
    RemoveByBytes cleanup{{gbk, other, link}};
    for (const auto &[name, text] : {std::pair{gbk, QByteArray("gbk")}, std::pair{other, QByteArray("other")}}) {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.constData(), size_t(text.size())), text.size());
        ::close(fd);
    }
    const QString held = PathBytes::FromBytes(gbk);
    const PathBytes::TFileStat st = PathBytes::Stat(held);
    EXPECT_TRUE(st.exists);
    EXPECT_TRUE(st.isFile);
    EXPECT_FALSE(st.isDir);
    EXPECT_EQ(st.size, 3);
    EXPECT_TRUE(PathBytes::IsDir(PathBytes::FolderOf(held)));
    EXPECT_FALSE(PathBytes::Exists(PathBytes::FromBytes(folder + "/\xC4\xE5.txt")));

    QFile f;
    ASSERT_TRUE(PathBytes::OpenForReading(f, held));
    EXPECT_EQ(f.readAll(), QByteArray("gbk"));
    QFile g;
    ASSERT_TRUE(PathBytes::OpenForReading(g, PathBytes::FromBytes(other)));
    EXPECT_EQ(g.readAll(), QByteArray("other"));

    // Through a link and "..": the canonical form keeps the bytes.
    ASSERT_EQ(::symlink(gbk.constData(), link.constData()), 0);
    EXPECT_EQ(PathBytes::ToBytes(PathBytes::Canonical(PathBytes::FromBytes(link))),
              PathBytes::ToBytes(PathBytes::Canonical(PathBytes::FromBytes(gbk))));
    EXPECT_TRUE(PathBytes::ToBytes(PathBytes::Canonical(PathBytes::FromBytes(gbk))).endsWith("/\xC4\xE3.txt"));
}

TEST(PathBytes, RelativePathsResolveInAWorkingFolderThatIsNotUtf8) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QByteArray folder = QFile::encodeName(tmp.path()) + "/\xCD\xBC";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    RemoveByBytes cleanup{{folder}};
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(folder.constData()), 0);
    const QString absolute = PathBytes::Absolute(QStringLiteral("./sub/../a.jpg"));
    ASSERT_EQ(::chdir(old), 0);
    EXPECT_EQ(PathBytes::ToBytes(absolute), folder + "/a.jpg");
    EXPECT_EQ(PathBytes::Absolute(QStringLiteral("/x/./y/../") + units({0xDCFF})),
              QStringLiteral("/x/") + units({0xDCFF}));
    EXPECT_EQ(PathBytes::FolderOf(QStringLiteral("/a.jpg")), QStringLiteral("/"));
}

}  // namespace
