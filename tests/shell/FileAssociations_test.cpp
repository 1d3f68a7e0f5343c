// The association commands over the in-memory store: what is taken, what is
// kept, what is given back.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/QuickIni.h"
#include "shell/AssociationSets.h"
#include "shell/AssociationStore.h"
#include "shell/ExecLine.h"
#include "shell/FileAssociations.h"

using namespace FileAssociations;

namespace {

const QString kProgram = QStringLiteral("/opt/vela/velaglance");
const QString kJpeg = QStringLiteral("image/jpeg");

// A desktop with the types of a few extensions, and another viewer "eog"
// that is the user's default for JPEG.
struct Desktop {
    TMemoryAssociationStore store;
    QTemporaryDir dir;
    QString ini() const { return dir.filePath(QStringLiteral("VelaGVZeriduv.ini")); }
    Desktop() {
        for (const char *e : {"jpg", "jpeg", "jpe", "jfif"}) store.Types[QString::fromLatin1(e)] = {kJpeg};
        store.Types[QStringLiteral("png")] = {QStringLiteral("image/png")};
        store.Types[QStringLiteral("nef")] = {QStringLiteral("image/x-nikon-nef")};
        store.Types[QStringLiteral("tga")] = {QStringLiteral("image/x-tga")};
        store.Types[QStringLiteral("targa")] = {QStringLiteral("image/x-tga")};
        store.Classes[QStringLiteral("eog")] = {QStringLiteral("eog"), QStringLiteral("eog"), {}, kJpeg};
        store.Defaults[{QString(), kJpeg}] = QStringLiteral("eog.desktop;");
    }
    void apply(int tag) { ApplyCommand(store, tag, kProgram, QString(), ini()); }
    QString userDefault(const QString &type) const { return store.Default(QString(), type); }
};

}  // namespace

TEST(FileAssociations, AssociateKeepsTheEarlierDefaultAndRemoveGivesItBack) {
    Desktop d;
    d.apply(AssociationSets::kTagCommon);
    EXPECT_EQ(d.userDefault(kJpeg), QStringLiteral("VelaHaloFile.jpg.desktop;"));
    EXPECT_EQ(d.store.Backup(kJpeg, kBackupKey), QStringLiteral("eog.desktop;"));
    ASSERT_TRUE(d.store.Classes.contains(QStringLiteral("VelaHaloFile.jpg")));
    const TClassEntry c = d.store.Classes.value(QStringLiteral("VelaHaloFile.jpg"));
    EXPECT_EQ(c.Program, kProgram);
    EXPECT_EQ(c.MimeType, kJpeg);
    // A type without an earlier default gets ours and no backup.
    EXPECT_EQ(d.userDefault(QStringLiteral("image/png")), QStringLiteral("VelaHaloFile.png.desktop;"));
    EXPECT_TRUE(d.store.Backup(QStringLiteral("image/png"), kBackupKey).isEmpty());
    EXPECT_EQ(ReadOpenProgram(d.store, QStringLiteral("jpg")), kProgram);
    EXPECT_EQ(d.store.ChangedCalls, 1);

    d.apply(AssociationSets::kTagRemoveAll);
    EXPECT_EQ(d.userDefault(kJpeg), QStringLiteral("eog.desktop;"));
    EXPECT_TRUE(d.userDefault(QStringLiteral("image/png")).isEmpty());
    EXPECT_TRUE(d.store.Backups.isEmpty());
    EXPECT_EQ(d.store.Classes.keys(), QStringList{QStringLiteral("eog")});
    EXPECT_EQ(ReadOpenProgram(d.store, QStringLiteral("jpg")), QStringLiteral("eog"));
}

TEST(FileAssociations, SharedTypeIsTakenOnceAndFullyGivenBack) {
    Desktop d;
    // Twice in a row: the second run must not back up the viewer's own class.
    d.apply(AssociationSets::kTagCommon);
    d.apply(AssociationSets::kTagCommonRaw);
    EXPECT_EQ(d.store.Backup(kJpeg, kBackupKey), QStringLiteral("eog.desktop;"));
    for (const char *id : {"VelaHaloFile.jpeg", "VelaHaloFile.jpe", "VelaHaloFile.jfif", "VelaHaloFile.targa"})
        EXPECT_FALSE(d.store.Classes.contains(QString::fromLatin1(id))) << id;
    d.apply(AssociationSets::kTagRemoveAll);
    EXPECT_EQ(d.userDefault(kJpeg), QStringLiteral("eog.desktop;"));
    EXPECT_EQ(d.store.Classes.size(), 1);
}

TEST(FileAssociations, RemoveLeavesATypeAnotherProgramTookSince) {
    Desktop d;
    d.apply(AssociationSets::kTagCommon);
    d.store.Classes[QStringLiteral("gimp")] = {QStringLiteral("gimp"), QStringLiteral("/usr/bin/gimp"), {}, kJpeg};
    d.store.Defaults[{QString(), kJpeg}] = QStringLiteral("gimp.desktop;");
    d.apply(AssociationSets::kTagRemoveAll);
    EXPECT_EQ(d.userDefault(kJpeg), QStringLiteral("gimp.desktop;"));
    // And a class of ours that another copy of the viewer (another path) runs.
    Desktop e;
    e.apply(AssociationSets::kTagCommon);
    ApplyCommand(e.store, AssociationSets::kTagRemoveAll, QStringLiteral("/usr/bin/velaglance"), QString(), e.ini());
    EXPECT_EQ(e.userDefault(kJpeg), QStringLiteral("VelaHaloFile.jpg.desktop;"));
}

TEST(FileAssociations, DesktopListThatNamesADefaultIsTakenAndGivenBack) {
    Desktop d;
    d.store.Layers = {QStringLiteral("gnome"), QStringLiteral("kde")};
    d.store.Defaults[{QStringLiteral("gnome"), kJpeg}] = QStringLiteral("shotwell.desktop;");
    d.apply(AssociationSets::kTagCommon);
    EXPECT_EQ(d.store.Default(QStringLiteral("gnome"), kJpeg), QStringLiteral("VelaHaloFile.jpg.desktop;"));
    // The kde list names no default for JPEG: it does not decide, it stays as it was.
    EXPECT_TRUE(d.store.Default(QStringLiteral("kde"), kJpeg).isEmpty());
    EXPECT_EQ(d.store.EffectiveDefault(kJpeg), QStringLiteral("VelaHaloFile.jpg"));
    d.apply(AssociationSets::kTagRemoveAll);
    EXPECT_EQ(d.store.Default(QStringLiteral("gnome"), kJpeg), QStringLiteral("shotwell.desktop;"));
    EXPECT_EQ(d.userDefault(kJpeg), QStringLiteral("eog.desktop;"));
    EXPECT_TRUE(d.store.Backups.isEmpty());
}

TEST(FileAssociations, CommandsTakeTheirListsAndWriteValidJpg) {
    struct Row { int tag; bool jpeg, nef, tga; int validJpg; };
    const Row rows[] = {
        {AssociationSets::kTagCommon, true, false, false, 1},
        {AssociationSets::kTagCommonRaw, true, true, false, 1},
        {AssociationSets::kTagAll, true, true, true, 1},
        {AssociationSets::kTagRemoveAll, false, false, false, 2},
    };
    for (const Row &r : rows) {
        Desktop d;
        // Everything taken first, so the remove list of each command shows.
        d.apply(AssociationSets::kTagAll);
        d.apply(r.tag);
        auto ours = [&](const char *type) {
            return d.userDefault(QString::fromLatin1(type)).startsWith(QLatin1String("VelaHaloFile."));
        };
        EXPECT_EQ(ours("image/jpeg"), r.jpeg) << r.tag;
        EXPECT_EQ(ours("image/x-nikon-nef"), r.nef) << r.tag;
        EXPECT_EQ(ours("image/x-tga"), r.tga) << r.tag;
        TmhQuickIni ini(d.ini());
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Common"), QStringLiteral("ValidJpg"), 0), r.validJpg);
    }
}

TEST(FileAssociations, AFailingTypeEndsItsListQuietly) {
    Desktop d;
    d.store.FailingType = kJpeg;
    d.apply(AssociationSets::kTagCommon);
    // jpg comes first in the list: nothing after it was touched.
    EXPECT_TRUE(d.userDefault(QStringLiteral("image/png")).isEmpty());
    EXPECT_EQ(d.store.ChangedCalls, 1);
}

TEST(FileAssociations, ExtensionsWithoutATypeAreSkippedAndAnUnknownTagDoesNothing) {
    Desktop d;
    d.store.Types.remove(QStringLiteral("png"));
    d.apply(AssociationSets::kTagCommon);
    EXPECT_FALSE(d.store.Classes.contains(QStringLiteral("VelaHaloFile.png")));
    Desktop e;
    e.apply(7);
    EXPECT_EQ(e.store.ChangedCalls, 0);
    EXPECT_FALSE(QFile::exists(e.ini()));
}

TEST(FileAssociations, IconOfAnExtension) {
    QTemporaryDir dir;
    auto touch = [&](const char *name) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    touch("velaglance-jpg.svg");
    touch("velaglance-bmp.svg");
    touch("velaglance-raw.svg");
    const struct { const char *ext, *expected; } rows[] = {
        {"jpg", "velaglance-jpg.svg"}, {"jfif", "velaglance-jpg.svg"}, {"dib", "velaglance-bmp.svg"},
        {"nef", "velaglance-raw.svg"}, {"cs1", "velaglance-raw.svg"},
        {"png", nullptr}, {"3fr", nullptr},  // no icon of their own: none, then the theme name
    };
    for (const auto &r : rows) {
        const QString got = IconOf(QString::fromLatin1(r.ext), dir.path());
        EXPECT_EQ(got, r.expected ? dir.filePath(QString::fromLatin1(r.expected)) : QStringLiteral("velaglance")) << r.ext;
    }
    touch("velaglance-none.svg");
    EXPECT_EQ(IconOf(QStringLiteral("3fr"), dir.path()), dir.filePath(QStringLiteral("velaglance-none.svg")));
    EXPECT_EQ(AssociationSets::IconFamily(QStringLiteral("3fr")), QStringLiteral("3fr"));
    EXPECT_EQ(AssociationSets::IconFamily(QStringLiteral("rgba")), QStringLiteral("sgi"));
    EXPECT_EQ(AssociationSets::IconFamily(QStringLiteral("pgm")), QStringLiteral("pxm"));
}

TEST(ExecLine, AnyProgramPathComesBack) {
    const char *paths[] = {
        "/usr/bin/velaglance",
        "/opt/My Apps/velaglance",
        "/opt/a,b c/velaglance",  // comma and space together
        "/opt/say \"hi\"/v",
        "/opt/$HOME/`x`/v",
        "/opt/back\\slash/v",
        "/opt/100%/%f/v",
        "/opt/tab\there/new\nline/v",
        "/opt/图片/查看器",
    };
    for (const char *p : paths) {
        const QString program = QString::fromUtf8(p);
        const QString stored = ExecLine::Build(program, QStringLiteral("%f"));
        EXPECT_FALSE(stored.contains(u'\n')) << p;
        EXPECT_EQ(ExecLine::Arguments(stored), QStringList{program}) << p << " stored as " << stored.toStdString();
    }
}

TEST(ExecLine, ReadsTheLinesOfOtherPrograms) {
    const struct { const char *stored; QStringList args; } rows[] = {
        {"eog %U", {"eog"}},
        {"gimp-2.10 %U", {"gimp-2.10"}},
        {"\"/opt/My App/run\" --view %f", {"/opt/My App/run", "--view"}},
        {"sh -c \"echo \\\\$1\" %%", {"sh", "-c", "echo $1", "%"}},
        {"  ", {}},
        {"\"unterminated", {}},
    };
    for (const auto &r : rows)
        EXPECT_EQ(ExecLine::Arguments(QString::fromUtf8(r.stored)), r.args) << r.stored;
}
