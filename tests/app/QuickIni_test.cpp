#include "app/QuickIni.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <csignal>
#include <memory>

namespace {

QByteArray utf16le(const QString &s, bool bom = true) {
    QByteArray b;
    if (bom) b.append("\xFF\xFE", 2);
    for (QChar c : s) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

QByteArray utf16be(const QString &s) {
    QByteArray b("\xFE\xFF", 2);
    for (QChar c : s) {
        b.append(char(c.unicode() >> 8));
        b.append(char(c.unicode() & 0xFF));
    }
    return b;
}

class QuickIniTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }
    QString path(const QString &name = QStringLiteral("VelaGVZeriduv.ini")) const { return tmp_.filePath(name); }
    void put(const QString &file, const QByteArray &bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray get(const QString &file) const {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList entries() const { return QDir(tmp_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

    QTemporaryDir tmp_;
};

TEST_F(QuickIniTest, ReadsEveryEncodingAndLineEnding) {
    const QString text = QStringLiteral("[Glance]\r\nWidth=640\n[SelPath]\rLastSel=/home/照片\r\n");
    struct Case {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"UTF-16LE with mark", utf16le(text)},
        {"UTF-16BE with mark", utf16be(text)},
        {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"no mark: the locale's charset", text.toUtf8()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        put(path(), c.bytes);
        TmhQuickIni ini(path());
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Glance"), QStringLiteral("Width"), 0), 640);
        EXPECT_EQ(ini.ReadString(QStringLiteral("SelPath"), QStringLiteral("LastSel"), QString()),
                  QStringLiteral("/home/照片"));
        EXPECT_EQ(ini.Lines().size(), 4);
    }
}

TEST_F(QuickIniTest, IntegerAndBoolRules) {
    struct Case {
        const char *text;
        int expected;  // with default -7
    } cases[] = {
        {"31", 31},           {"0x1F", 31},        {"0X1f", 31},       {"$1F", 31},
        {"abc", -7},          {"0x", -7},          {"$", -7},          {"", -7},
        {"-12", -12},         {" 12 ", 12},        {"1e3", -7},        {"12abc", -7},
        {"2147483647", 2147483647}, {"2147483648", -7}, {"-2147483648", int(0x80000000u)},
        {"$FFFFFFFF", -1},    {"$100000000", -7},  {"0x0000001F", 31},
    };
    QString content = QStringLiteral("[N]\r\n");
    for (size_t i = 0; i < std::size(cases); ++i)
        content += QStringLiteral("k%1=%2\r\n").arg(i).arg(QLatin1String(cases[i].text));
    put(path(), utf16le(content));
    TmhQuickIni ini(path());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("N"), QStringLiteral("k%1").arg(i), -7), cases[i].expected);
    }
    // Bool: any non-zero number is true; no number gives the default.
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("N"), QStringLiteral("k0"), false));    // 31
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("N"), QStringLiteral("k4"), false));   // abc
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("N"), QStringLiteral("k4"), true));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("N"), QStringLiteral("missing"), true));
}

TEST_F(QuickIniTest, KeysInTheMiddleSectionKeepTheSectionIndexRight) {
    put(path(), utf16le(QStringLiteral("  [Common]  \r\nWheelAct=1\r\n[Glance]\r\nWidth=800\r\n[Last]\r\nx=1\r\n")));
    TmhQuickIni ini(path());
    // Headers are stored trimmed; sections and keys are found regardless of case.
    EXPECT_EQ(ini.Lines().first(), QStringLiteral("[Common]"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("common"), QStringLiteral("WHEELACT"), 0), 1);

    ini.WriteInteger(QStringLiteral("Common"), QStringLiteral("DblAct"), 2);
    ini.WriteInteger(QStringLiteral("Common"), QStringLiteral("ValidJpg"), 1);
    ini.WriteString(QStringLiteral("Glance"), QStringLiteral("WIDTH"), QStringLiteral("1024"));
    ini.WriteBool(QStringLiteral("New"), QStringLiteral("Flag"), true);
    // Later reads of the sections after the insertions still find their keys.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Glance"), QStringLiteral("Width"), 0), 1024);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Last"), QStringLiteral("x"), 0), 1);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Common"), QStringLiteral("dblact"), 0), 2);
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("new"), QStringLiteral("flag"), false));
    EXPECT_EQ(ini.Lines(), (QStringList{
                               QStringLiteral("[Common]"), QStringLiteral("WheelAct=1"),
                               QStringLiteral("dblact=2"), QStringLiteral("validjpg=1"),
                               QStringLiteral("[Glance]"), QStringLiteral("width=1024"),
                               QStringLiteral("[Last]"), QStringLiteral("x=1"),
                               QStringLiteral("[New]"), QStringLiteral("flag=1"),
                           }));
    // [Last] is no longer the last section: its new key lands directly before [New].
    ini.WriteString(QStringLiteral("Last"), QStringLiteral("y"), QStringLiteral("2"));
    ASSERT_TRUE(ini.Save());
    TmhQuickIni again(path());
    EXPECT_EQ(again.ReadString(QStringLiteral("Last"), QStringLiteral("y"), QString()), QStringLiteral("2"));
    EXPECT_EQ(again.Lines().indexOf(QStringLiteral("y=2")), again.Lines().indexOf(QStringLiteral("[New]")) - 1);
}

TEST_F(QuickIniTest, WritesUtf16LeWithMarkAndCrLf) {
    {
        TmhQuickIni ini(path());  // no file yet: defaults, created on the first save
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Glance"), QStringLiteral("Quality"), 3), 3);
        ini.WriteString(QStringLiteral("SelPath"), QStringLiteral("LastSel"), QStringLiteral("/图片"));
    }
    EXPECT_EQ(get(path()), utf16le(QStringLiteral("[SelPath]\r\nlastsel=/图片\r\n")));
}

TEST_F(QuickIniTest, LinesWithoutEqualsAndUnchangedFilesStayAsTheyAre) {
    const QByteArray original = QByteArray("; a comment\n[Glance]\nnot a key\n  Width = 5  \n");
    put(path(), original);
    {
        TmhQuickIni ini(path());
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Glance"), QStringLiteral("Width"), 0), 5);
        EXPECT_EQ(ini.ReadString(QStringLiteral("Glance"), QStringLiteral("not a key"), QStringLiteral("d")),
                  QStringLiteral("d"));
    }
    EXPECT_EQ(get(path()), original);  // nothing written: nothing changed
    {
        TmhQuickIni ini(path());
        ini.WriteInteger(QStringLiteral("Glance"), QStringLiteral("Height"), 7);
    }
    TmhQuickIni after(path());
    EXPECT_TRUE(after.Lines().contains(QStringLiteral("not a key")));
    EXPECT_TRUE(after.Lines().contains(QStringLiteral("; a comment")));
}

TEST_F(QuickIniTest, ALineBreakInAValueCannotForgeLines) {
    {
        TmhQuickIni ini(path());
        ini.WriteString(QStringLiteral("SelPath"), QStringLiteral("LastSel"),
                        QStringLiteral("/x\r\n[Glance]\nMaxed=1"));
    }
    TmhQuickIni ini(path());
    EXPECT_EQ(ini.Lines().size(), 2);
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("Glance"), QStringLiteral("Maxed"), false));
}

// Without a file name the object lives in memory (bytes in, bytes out): it
// must not save to ".ibak" in the working folder.
TEST_F(QuickIniTest, InMemoryObjectReadsBytesAndNeverWrites) {
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tmp_.path()));
    {
        TmhQuickIni ini{QString()};
        ini.LoadBytes(utf16be(QStringLiteral("[Glance]\rWidth=640")));
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("glance"), QStringLiteral("width"), 0), 640);
        ini.WriteInteger(QStringLiteral("Glance"), QStringLiteral("Width"), 800);
        EXPECT_EQ(ini.Serialise(), utf16le(QStringLiteral("[Glance]\r\nwidth=800\r\n")));
        EXPECT_FALSE(ini.Save());
    }
    QDir::setCurrent(cwd);
    EXPECT_TRUE(entries().isEmpty()) << entries().join(u' ').toStdString();
}

// A settings file that exists but can't be read (here: its name is taken by a
// folder, which works for root too) is replaced by the ".ibak" file for
// reading and for writing; the file itself is left alone.
TEST_F(QuickIniTest, UnreadableFileFallsBackToIbakForReadingAndWriting) {
    ASSERT_TRUE(QDir().mkdir(path()));
    EXPECT_EQ(TmhQuickIni::BackupPath(path()), tmp_.filePath(QStringLiteral("VelaGVZeriduv.ibak")));
    put(TmhQuickIni::BackupPath(path()), utf16le(QStringLiteral("[Glance]\r\nWidth=321\r\n")));
    {
        TmhQuickIni ini(path());
        EXPECT_EQ(ini.LoadedFrom(), TmhQuickIni::BackupPath(path()));
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Glance"), QStringLiteral("Width"), 0), 321);
        ini.WriteInteger(QStringLiteral("Glance"), QStringLiteral("Height"), 123);
    }
    EXPECT_TRUE(QFileInfo(path()).isDir());
    TmhQuickIni backup(TmhQuickIni::BackupPath(path()));
    EXPECT_EQ(backup.ReadInteger(QStringLiteral("Glance"), QStringLiteral("Width"), 0), 321);
    EXPECT_EQ(backup.ReadInteger(QStringLiteral("Glance"), QStringLiteral("Height"), 0), 123);
    // Without the fallback switch nothing is read and nothing written.
    {
        TmhQuickIni plain(path(), false);
        EXPECT_EQ(plain.ReadInteger(QStringLiteral("Glance"), QStringLiteral("Width"), -1), -1);
        plain.WriteInteger(QStringLiteral("Glance"), QStringLiteral("Width"), 9);
        EXPECT_FALSE(plain.Save());
    }
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("VelaGVZeriduv.ibak"), QStringLiteral("VelaGVZeriduv.ini")}));
}

TEST_F(QuickIniTest, FolderThatCantTakeTheFileWritesTheIbakPath) {
    // The file is missing and its name is taken by a folder only at save time.
    TmhQuickIni ini(path());
    ini.WriteInteger(QStringLiteral("Glance"), QStringLiteral("Top"), 12);
    ASSERT_TRUE(QDir().mkdir(path()));
    EXPECT_TRUE(ini.Save());
    EXPECT_EQ(TmhQuickIni(TmhQuickIni::BackupPath(path())).ReadInteger(QStringLiteral("Glance"),
                                                                        QStringLiteral("Top"), 0),
              12);
}

// Saving stops half-way when the disk refuses more bytes (a file size limit
// stands in for a full disk, and works for root too): the old file stays whole
// and no temporary file is left behind.
TEST_F(QuickIniTest, InterruptedSaveLeavesTheOldFileWhole) {
    QString content = QStringLiteral("[Glance]\r\n");
    for (int i = 0; i < 200; ++i) content += QStringLiteral("key%1=%2\r\n").arg(i).arg(i * 7);
    const QByteArray original = utf16le(content);
    ASSERT_GT(original.size(), 4096);
    put(path(), original);

    auto ini = std::make_unique<TmhQuickIni>(path());
    ini->WriteInteger(QStringLiteral("Glance"), QStringLiteral("key0"), 99);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = ini->Save();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(get(path()), original);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("VelaGVZeriduv.ini")});
    // Once the disk takes bytes again the change is written.
    ini.reset();
    EXPECT_EQ(TmhQuickIni(path()).ReadInteger(QStringLiteral("Glance"), QStringLiteral("key0"), 0), 99);
}

TEST_F(QuickIniTest, OversizedFileIsNeitherLoadedNorReplaced) {
    QByteArray huge(17 * 1024 * 1024, 'x');
    put(path(), huge);
    {
        TmhQuickIni ini(path());
        EXPECT_TRUE(ini.Lines().isEmpty());
        ini.WriteInteger(QStringLiteral("Glance"), QStringLiteral("Top"), 1);
    }
    EXPECT_EQ(QFileInfo(path()).size(), huge.size());
    EXPECT_TRUE(QFileInfo::exists(TmhQuickIni::BackupPath(path())));
}

}  // namespace
