#include "app/ViewerHandoff.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace {

QString units(int n, char16_t first = u'a') {
    QString s;
    for (int i = 0; i < n; ++i) s.append(QChar(char16_t(first + i % 26)));
    return s;
}

TEST(ViewerHandoff, LayoutIsByteForByte) {
    TViewerHandoff h;
    h.CurrentPath = QStringLiteral("/p/图.jpg");
    h.ListFilePath = QStringLiteral("/l");
    h.StartMode = 1;
    h.ArchiverWindow = -2;
    const QByteArray rec = ViewerHandoff::Encode(h);
    ASSERT_EQ(rec.size(), 1048);
    const char *p = rec.constData();
    EXPECT_EQ(qFromLittleEndian<quint16>(p), u'/');
    EXPECT_EQ(qFromLittleEndian<quint16>(p + 2 * 3), 0x56FE);  // 图
    EXPECT_EQ(qFromLittleEndian<quint16>(p + 2 * 8), 0);       // terminated
    EXPECT_EQ(qFromLittleEndian<quint16>(p + 520), u'/');
    EXPECT_EQ(qFromLittleEndian<quint16>(p + 522), u'l');
    EXPECT_EQ(qFromLittleEndian<qint32>(p + 1040), 1);
    EXPECT_EQ(qFromLittleEndian<qint32>(p + 1044), -2);
    // Everything after the strings is zero-filled.
    for (int i = 2 * 9; i < 520; ++i) ASSERT_EQ(rec[i], 0) << i;
    for (int i = 524; i < 1040; ++i) ASSERT_EQ(rec[i], 0) << i;
}

TEST(ViewerHandoff, PathsOf260UnitsOrMoreDontFit) {
    struct Case {
        int length;
        bool fits;
    } cases[] = {{0, true}, {259, true}, {260, false}, {261, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        TViewerHandoff h;
        h.CurrentPath = units(c.length);
        h.ListFilePath = units(c.length, u'A');
        h.StartMode = 2;
        h.ArchiverWindow = 0x01020304;
        EXPECT_EQ(ViewerHandoff::Fits(h), c.fits);
        const QByteArray rec = ViewerHandoff::Encode(h);
        if (!c.fits) {
            EXPECT_TRUE(rec.isEmpty());  // never a record with a cut path
            continue;
        }
        ASSERT_EQ(rec.size(), 1048);
        EXPECT_EQ(qFromLittleEndian<quint16>(rec.constData() + 2 * 259), 0);
        TViewerHandoff back;
        ASSERT_TRUE(ViewerHandoff::Decode(rec.constData(), rec.size(), back));
        EXPECT_EQ(back.CurrentPath, units(c.length));
        EXPECT_EQ(back.ListFilePath, units(c.length, u'A'));
        EXPECT_EQ(back.StartMode, 2);
        EXPECT_EQ(back.ArchiverWindow, 0x01020304);
    }
    // Either path alone too long is enough.
    EXPECT_FALSE(ViewerHandoff::Fits(TViewerHandoff{units(12), units(260), 1, 0}));
    EXPECT_FALSE(ViewerHandoff::Fits(TViewerHandoff{units(260), QString(), 2, 0}));
}

// A field filled to its last unit may be the front of a longer path: opening
// it would show another file or folder.
TEST(ViewerHandoff, DecodeRefusesAFieldWithoutTerminator) {
    const QByteArray good = ViewerHandoff::Encode(TViewerHandoff{units(259), units(259, u'A'), 2, 0});
    ASSERT_EQ(good.size(), 1048);
    for (int field : {0, ViewerHandoff::kListPathOffset}) {
        SCOPED_TRACE(field);
        QByteArray rec = good;
        qToLittleEndian<quint16>(u'z', rec.data() + field + 2 * 259);  // 260 units, no zero
        TViewerHandoff out;
        out.CurrentPath = QStringLiteral("kept");
        EXPECT_FALSE(ViewerHandoff::Decode(rec.constData(), rec.size(), out));
        EXPECT_EQ(out.CurrentPath, QStringLiteral("kept"));
    }
    QByteArray garbage(1048, '\x41');  // no zero unit anywhere
    TViewerHandoff out;
    EXPECT_FALSE(ViewerHandoff::Decode(garbage.constData(), garbage.size(), out));
}

TEST(ViewerHandoff, DecodeRefusesAnyOtherLength) {
    const QByteArray rec = ViewerHandoff::Encode(TViewerHandoff{QStringLiteral("x"), {}, 2, 0});
    TViewerHandoff out;
    out.CurrentPath = QStringLiteral("kept");
    for (qsizetype n : {qsizetype(0), qsizetype(1047), qsizetype(1049)}) {
        QByteArray b = rec;
        b.resize(n);
        EXPECT_FALSE(ViewerHandoff::Decode(b.constData(), b.size(), out)) << n;
    }
    EXPECT_FALSE(ViewerHandoff::Decode(nullptr, 1048, out));
    EXPECT_EQ(out.CurrentPath, QStringLiteral("kept"));
}

}  // namespace
