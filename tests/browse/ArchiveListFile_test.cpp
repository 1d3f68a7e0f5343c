#include "browse/ArchiveListFile.h"

#include <gtest/gtest.h>

#include <QStringEncoder>

namespace {

enum TEncoding { Utf16Le, Utf16Be, Utf8Bom, Plain };

QByteArray encode(const QString &text, TEncoding e) {
    switch (e) {
    case Utf16Le: {
        QByteArray b("\xFF\xFE", 2);
        for (QChar c : text) b.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        return b;
    }
    case Utf16Be: {
        QByteArray b("\xFE\xFF", 2);
        for (QChar c : text) b.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
        return b;
    }
    case Utf8Bom: return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case Plain: return text.toLocal8Bit();
    }
    return {};
}

struct ParseCase {
    const char *name;
    QString text;
    TEncoding encoding;
    bool accepted;
    QStringList names;
    QList<int> indices;
    int current;
    int handle;
};

const QString kTail = QStringLiteral("[param]\r\ncurrent=1\r\nhandle=777\r\n");

}  // namespace

TEST(ArchiveListFile, ParsesFieldByField) {
    const ParseCase cases[] = {
        {"utf-16le with mark", "[files]\r\na.jpg\r\nsub/b.png\r\n" + kTail, Utf16Le, true,
         {"a.jpg", "sub/b.png"}, {0, 1}, 1, 777},
        {"utf-16be with mark", "[files]\na.jpg\nb.png\n" + kTail, Utf16Be, true, {"a.jpg", "b.png"}, {0, 1}, 1, 777},
        {"utf-8 with mark, Chinese names", QStringLiteral("[files]\n照片.jpg\nb.png\n") + kTail, Utf8Bom, true,
         {QStringLiteral("照片.jpg"), "b.png"}, {0, 1}, 1, 777},
        {"no mark", "[files]\na.jpg\nb.png\n" + kTail, Plain, true, {"a.jpg", "b.png"}, {0, 1}, 1, 777},
        {"lines before [files] are dropped", "junk\ncurrent=9\n[files]\na.jpg\n" + kTail, Utf16Le, true,
         {"a.jpg"}, {0}, 1, 777},
        {"no [files]: no items", "a.jpg\nb.png\n" + kTail, Utf16Le, false, {}, {}, -1, 0},
        {"current not a number", "[files]\na.jpg\n[param]\ncurrent=abc\nhandle=7\n", Utf16Le, false, {}, {}, -1, 7},
        {"current negative", "[files]\na.jpg\n[param]\ncurrent=-2\nhandle=7\n", Utf16Le, false, {}, {}, -2, 7},
        {"handle 0", "[files]\na.jpg\n[param]\ncurrent=0\nhandle=0\n", Utf16Le, false, {}, {}, 0, 0},
        {"handle not a number", "[files]\na.jpg\n[param]\ncurrent=0\nhandle=x1\n", Utf16Le, false, {}, {}, 0, 0},
        {"handle missing", "[files]\na.jpg\n[param]\ncurrent=0\n", Utf16Le, false, {}, {}, 0, 0},
        {"hexadecimal handle", "[files]\na.jpg\n[param]\ncurrent=0\nhandle=0x1F\n", Utf16Le, true, {"a.jpg"}, {0},
         0, 31},
        {"trailing blank lines dropped", "[files]\na.jpg\nb.png\n\n\n" + kTail, Utf16Le, true, {"a.jpg", "b.png"},
         {0, 1}, 1, 777},
        // Without "[param]" the bottom-up scan would read an index out of these names and eat them.
        {"no [param]: rejected", "[files]\ncurrent_view.jpg\nhandle=3.jpg\n", Utf16Le, false, {}, {}, -1, 0},
        {"names with 'current' and 'handle' above [param] kept",
         "[files]\ncurrent_view.jpg\nhandle.png\n" + kTail, Utf16Le, true, {"current_view.jpg", "handle.png"},
         {0, 1}, 1, 777},
        {"unknown parameters ignored", "[files]\na.jpg\n[param]\nzoom=3\ncurrent=0\nhandle=5\n\n", Utf16Le, true,
         {"a.jpg"}, {0}, 0, 5},
        // Hostile names are dropped; the others keep their archive index.
        {"names leaving the folder dropped",
         QStringLiteral("[files]\n../up.jpg\n/etc/abs.jpg\nok.jpg\na/../../b.jpg\nc/./d.jpg\ne//f.jpg\n"
                        "ctl\x01.jpg\nnul") + QChar(0) + QStringLiteral(".jpg\nlast.png\n") + kTail,
         Utf16Le, true, {"ok.jpg", "last.png"}, {2, 8}, 1, 777},
        {"repeated name kept once", "[files]\na.jpg\na.jpg\nb.jpg\n" + kTail, Utf16Le, true, {"a.jpg", "b.jpg"},
         {0, 2}, 1, 777},
        {"empty line inside dropped, index kept", "[files]\na.jpg\n\nb.jpg\n" + kTail, Utf16Le, true,
         {"a.jpg", "b.jpg"}, {0, 2}, 1, 777},
        {"only hostile names: rejected", "[files]\n../a.jpg\n/b.jpg\n" + kTail, Utf16Le, false, {}, {}, 1, 777},
        {"no names", "[files]\n" + kTail, Utf16Le, false, {}, {}, 1, 777},
        {"empty file", "", Utf16Le, false, {}, {}, -1, 0},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        const TArchiveList l = ArchiveListFile::Parse(encode(c.text, c.encoding));
        EXPECT_EQ(l.Accepted, c.accepted) << l.Rejection.toStdString();
        EXPECT_EQ(l.Names, c.names);
        // As vectors: Qt's list comparison hands memcmp a null pointer for an empty list.
        EXPECT_EQ(std::vector<int>(l.Indices.begin(), l.Indices.end()),
                  std::vector<int>(c.indices.begin(), c.indices.end()));
        if (c.accepted || c.current != -1) EXPECT_EQ(l.Current, c.current);
        if (c.accepted || c.handle != 0) EXPECT_EQ(l.Handle, c.handle);
    }
}

TEST(ArchiveListFile, EscapedBytesOfNonUtf8NamesSurviveUtf16) {
    // A GBK name carried as escaped bytes (lone surrogates) goes through the
    // UTF-16 list unchanged, so it names the very file the archiver wrote.
    QString gbk = QStringLiteral("x");
    gbk.append(QChar(char16_t(0xDCD5))).append(QChar(char16_t(0xDCD5))).append(QStringLiteral(".jpg"));
    const TArchiveList l = ArchiveListFile::Parse(ArchiveListFile::Serialise({gbk, "b.png"}, 0, 9));
    ASSERT_TRUE(l.Accepted);
    EXPECT_EQ(l.Names, (QStringList{gbk, "b.png"}));
}

TEST(ArchiveListFile, SerialiseIsTheArchiversLayout) {
    const QByteArray b = ArchiveListFile::Serialise({"a.jpg", "sub/b.png"}, 1, 4242);
    EXPECT_EQ(b, encode(QStringLiteral("[files]\r\na.jpg\r\nsub/b.png\r\n[param]\r\ncurrent=1\r\nhandle=4242\r\n"),
                        Utf16Le));
}

TEST(ArchiveListFile, CurrentPathSplitsAtTheExtractionFolder) {
    TArchiveList l = ArchiveListFile::Parse(ArchiveListFile::Serialise({"a.jpg", "sub/deep/b.png", "c.jpg"}, 1, 3));
    ASSERT_TRUE(l.Accepted);
    struct Case {
        const char *name;
        QString path;
        int current;
        QString folder, item;
    } cases[] = {
        // The current item in an archive subfolder: the folder is the extraction folder, not sub/deep/.
        {"item in a subfolder", "/x/s/sub/deep/b.png", 1, "/x/s/", "sub/deep/b.png"},
        {"item at the top", "/x/s/a.jpg", 0, "/x/s/", "a.jpg"},
        {"path not ending with the current item: last slash", "/x/s/other/c.jpg", 1, "/x/s/other/", "c.jpg"},
        {"a name that only ends alike is no match", "/x/s/subsub/deep/b.png", 1, "/x/s/subsub/deep/", "b.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        l.Current = c.current;
        QString folder, item;
        ArchiveListFile::SplitCurrentPath(c.path, l, folder, item);
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(item, c.item);
    }
}
