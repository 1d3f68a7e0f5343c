// The association commands on real files, read back by the desktop's own
// tool (gio), in private XDG folders: the default before, after associating
// and after "/uninstall".
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/AppFolders.h"
#include "app/AssociationCalls.h"
#include "app/QuickIni.h"
#include "shell/AssociationSets.h"
#include "shell/FileAssociations.h"
#include "shell/FreedesktopStore.h"
#include "shell/KeyFile.h"
#include "shell/PictureMimeTypes.h"

namespace {

QTemporaryDir *g_root = nullptr;
QString root(const QString &rel) { return g_root->filePath(rel); }

void writeFile(const QString &path, const QByteArray &text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// What gio names as the default of a type ("" when none).
QString gioDefault(const QString &type) {
    QProcess p;
    p.start(QStringLiteral("gio"), {QStringLiteral("mime"), type});
    if (!p.waitForFinished(20000)) return QStringLiteral("<gio hung>");
    const QString first = QString::fromUtf8(p.readAllStandardOutput()).section(u'\n', 0, 0);
    const qsizetype colon = first.lastIndexOf(u':');
    return first.startsWith(QLatin1String("Default application")) ? first.mid(colon + 1).trimmed() : QString();
}

const QString kProgram = QFileInfo(QStringLiteral(VELA_BIN_DIR "/velaglance")).canonicalFilePath();

class FreedesktopAssociations : public ::testing::Test {
protected:
    // The environment is set before anything reads the MIME database, so the
    // viewer's MIME package in the private data folder counts.
    static void SetUpTestSuite() {
        g_root = new QTemporaryDir;
        qputenv("XDG_CONFIG_HOME", root(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", root(QStringLiteral("data")).toUtf8());
        qputenv("XDG_DATA_DIRS", "/usr/share");
        qputenv("XDG_CONFIG_DIRS", root(QStringLiteral("etc")).toUtf8());
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
        QFile::copy(QStringLiteral(VELA_SOURCE_DIR "/resources/mime/velaglance.xml"),
                    (QDir().mkpath(root(QStringLiteral("data/mime/packages"))),
                     root(QStringLiteral("data/mime/packages/velaglance.xml"))));
        QProcess::execute(QStringLiteral("update-mime-database"), {root(QStringLiteral("data/mime"))});
    }
    static void TearDownTestSuite() {
        delete g_root;
        g_root = nullptr;
    }
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty()) GTEST_SKIP() << "gio is not installed";
        ASSERT_FALSE(kProgram.isEmpty());
        QDir(root(QStringLiteral("config"))).removeRecursively();
        QDir(root(QStringLiteral("data/applications"))).removeRecursively();
        // Another viewer, the user's choice for JPEG; a desktop list that names
        // another one for PNG.
        const QByteArray other = "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %U\n"
                                 "MimeType=image/jpeg;image/png;\n";
        writeFile(root(QStringLiteral("data/applications/other.desktop")), other);
        writeFile(root(QStringLiteral("data/applications/another.desktop")), other);
        writeFile(root(QStringLiteral("config/mimeapps.list")),
                  "# the user's own\n[Default Applications]\nimage/jpeg=other.desktop;\n\n"
                  "[Added Associations]\nimage/png=another.desktop;\n");
        writeFile(root(QStringLiteral("config/gnome-mimeapps.list")),
                  "[Default Applications]\nimage/png=another.desktop;\n");
    }
    TFreedesktopStore store() const {
        return TFreedesktopStore(TFreedesktopStore::PathsFromEnvironment(
            root(QStringLiteral("config/Zeriduv/Vela/Associations.list"))));
    }
    void apply(int tag) {
        TFreedesktopStore s = store();
        FileAssociations::ApplyCommand(s, tag, kProgram, FileAssociations::IconFolderFor(QStringLiteral(VELA_BIN_DIR)),
                                       root(QStringLiteral("config/Zeriduv/Vela/VelaGVZeriduv.ini")));
    }
    QStringList ourEntries() const {
        return QDir(root(QStringLiteral("data/applications"))).entryList({QStringLiteral("VelaHaloFile.*")});
    }
};

}  // namespace

TEST_F(FreedesktopAssociations, AssociateThenUninstallPutsTheEarlierDefaultsBack) {
    const QString before = QString::fromUtf8(TKeyFile(root(QStringLiteral("config/mimeapps.list"))).Text().toUtf8());
    EXPECT_EQ(gioDefault(QStringLiteral("image/jpeg")), QStringLiteral("other.desktop"));
    EXPECT_EQ(gioDefault(QStringLiteral("image/png")), QStringLiteral("another.desktop"));

    apply(AssociationSets::kTagCommon);
    EXPECT_EQ(gioDefault(QStringLiteral("image/jpeg")), QStringLiteral("VelaHaloFile.jpg.desktop"));
    EXPECT_EQ(gioDefault(QStringLiteral("image/png")), QStringLiteral("VelaHaloFile.png.desktop"));
    EXPECT_EQ(FileAssociations::ReadOpenProgram(store(), QStringLiteral("jpeg")), kProgram);
    EXPECT_TRUE(ourEntries().contains(QStringLiteral("VelaHaloFile.jpg.desktop")));
    EXPECT_FALSE(ourEntries().contains(QStringLiteral("VelaHaloFile.jpeg.desktop")));

    // The program itself, without a window.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(kProgram, {QStringLiteral("/uninstall")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);

    EXPECT_EQ(gioDefault(QStringLiteral("image/jpeg")), QStringLiteral("other.desktop"));
    EXPECT_EQ(gioDefault(QStringLiteral("image/png")), QStringLiteral("another.desktop"));
    EXPECT_EQ(ourEntries(), QStringList());
    EXPECT_EQ(TKeyFile(root(QStringLiteral("config/mimeapps.list"))).Text(), before);
    EXPECT_TRUE(TKeyFile(root(QStringLiteral("config/Zeriduv/Vela/Associations.list"))).Groups().isEmpty());
}

TEST_F(FreedesktopAssociations, EveryExtensionGetsAPictureTypeWithThePackage) {
    const TFreedesktopStore s = store();
    for (const QString &ext : AssociationSets::All()) {
        const QStringList types = s.TypesOf(ext);
        EXPECT_FALSE(types.isEmpty()) << ext.toStdString();
    }
    // .jpx is also a project file of an IDE: only the picture type is ours.
    EXPECT_EQ(s.TypesOf(QStringLiteral("jpx")), QStringList{QStringLiteral("image/jpx")});
    apply(AssociationSets::kTagAll);
    EXPECT_EQ(gioDefault(QStringLiteral("image/x-paintshop-pro")), QStringLiteral("VelaHaloFile.psp.desktop"));
    EXPECT_EQ(gioDefault(QStringLiteral("image/x-hasselblad-3fr")), QStringLiteral("VelaHaloFile.3fr.desktop"));
    EXPECT_TRUE(gioDefault(QStringLiteral("application/x-jbuilder-project")).isEmpty());
    apply(AssociationSets::kTagRemoveAll);
    EXPECT_EQ(ourEntries(), QStringList());
}

// The menu's entry and the start-up repair, as the program calls them: the
// running program (this test) becomes the default, the settings file in the
// configuration folder records the choice.
TEST_F(FreedesktopAssociations, MenuEntryAndStartUpRepair) {
    const QString ini = AppFolders::SettingsFilePath();
    ASSERT_TRUE(ini.startsWith(root(QStringLiteral("config/")))) << ini.toStdString();
    const QString self = QCoreApplication::applicationFilePath();

    // ValidJpg 1 and another program on .jpg: the repair takes it back.
    { TmhQuickIni(ini).WriteInteger(QStringLiteral("Common"), QStringLiteral("ValidJpg"), 1); }
    EXPECT_EQ(AssociationCalls::CallReadJpgOpenCommand(), QStringLiteral("/bin/true"));
    AssociationCalls::RunValidJpgCheck(1, self);
    EXPECT_EQ(gioDefault(QStringLiteral("image/jpeg")), QStringLiteral("VelaHaloFile.jpg.desktop"));
    EXPECT_EQ(AssociationCalls::CallReadJpgOpenCommand(), self);
    // RAW types come with the repair's command; the other types do not.
    EXPECT_EQ(gioDefault(QStringLiteral("image/x-nikon-nef")), QStringLiteral("VelaHaloFile.nef.desktop"));
    EXPECT_TRUE(gioDefault(QStringLiteral("image/x-tga")).isEmpty());

    FileAssociations::RunCommand(AssociationSets::kTagRemoveAll);
    EXPECT_EQ(gioDefault(QStringLiteral("image/jpeg")), QStringLiteral("other.desktop"));
    EXPECT_EQ(TmhQuickIni(ini).ReadInteger(QStringLiteral("Common"), QStringLiteral("ValidJpg"), 0), 2);
    EXPECT_EQ(ourEntries(), QStringList());
}

// The installed desktop entry opens every type an association can take, and
// the MIME package holds every pattern of the table the program reads.
TEST_F(FreedesktopAssociations, InstalledFilesNameEveryType) {
    TKeyFile entry;
    {
        QFile f(QStringLiteral(VELA_SOURCE_DIR "/resources/velaglance.desktop.in"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        entry.SetText(QString::fromUtf8(f.readAll()));
    }
    const QStringList listed = entry.Value(QStringLiteral("Desktop Entry"), QStringLiteral("MimeType"))
                                   .split(u';', Qt::SkipEmptyParts);
    const TFreedesktopStore s = store();
    for (const QString &ext : AssociationSets::All())
        for (const QString &type : s.TypesOf(ext))
            EXPECT_TRUE(listed.contains(type)) << ext.toStdString() << " " << type.toStdString();

    QFile xml(QStringLiteral(VELA_SOURCE_DIR "/resources/mime/velaglance.xml"));
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(xml.readAll());
    int count = 0;
    const PictureMimeTypes::TPackageGlob *globs = PictureMimeTypes::PackageGlobs(&count);
    for (int i = 0; i < count; ++i) {
        const QString type = QString::fromLatin1(globs[i].Type);
        const qsizetype at = text.indexOf(QStringLiteral("<mime-type type=\"%1\">").arg(type));
        ASSERT_GE(at, 0) << globs[i].Type;
        const qsizetype end = text.indexOf(QLatin1String("</mime-type>"), at);
        EXPECT_TRUE(text.mid(at, end - at).contains(QStringLiteral("<glob pattern=\"*.%1\"/>").arg(QLatin1String(globs[i].Ext))))
            << globs[i].Ext;
    }
}
