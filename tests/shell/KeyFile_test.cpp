// Editing the user's key files: what the viewer does not change stays as it was.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "shell/KeyFile.h"

namespace {

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void write(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

TEST(KeyFile, EditsInPlaceAndGivesBackTheSameText) {
    const QString original = QStringLiteral(
        "# mine\n[Added Associations]\nimage/png=a.desktop;\n\n[Default Applications]\n"
        "image/jpeg=eog.desktop;\ntext/plain = vim.desktop;\n\n[Removed Associations]\n");
    TKeyFile f;
    f.SetText(original);
    EXPECT_EQ(f.Value(QStringLiteral("Default Applications"), QStringLiteral("text/plain")),
              QStringLiteral("vim.desktop;"));
    f.SetValue(QStringLiteral("Default Applications"), QStringLiteral("image/png"), QStringLiteral("v.desktop;"));
    f.SetValue(QStringLiteral("Default Applications"), QStringLiteral("image/jpeg"), QStringLiteral("v.desktop;"));
    // A new key goes into its own group, before the blank line that ends it.
    EXPECT_TRUE(f.Text().contains(QLatin1String("text/plain = vim.desktop;\nimage/png=v.desktop;\n\n[Removed")));
    EXPECT_EQ(f.Value(QStringLiteral("Added Associations"), QStringLiteral("image/png")), QStringLiteral("a.desktop;"));
    f.SetValue(QStringLiteral("Default Applications"), QStringLiteral("image/jpeg"), QStringLiteral("eog.desktop;"));
    f.Remove(QStringLiteral("Default Applications"), QStringLiteral("image/png"));
    EXPECT_EQ(f.Text(), original);
}

TEST(KeyFile, AGroupTheViewerEmptiedGoesAway) {
    TKeyFile f;
    f.SetText(QStringLiteral("[image/jpeg]\nVelaBakHalo=eog.desktop;\n\n[image/png]\nVelaBakHalo=x;\n"));
    f.Remove(QStringLiteral("image/png"), QStringLiteral("VelaBakHalo"));
    EXPECT_EQ(f.Text(), QStringLiteral("[image/jpeg]\nVelaBakHalo=eog.desktop;\n"));
    f.Remove(QStringLiteral("image/jpeg"), QStringLiteral("VelaBakHalo"));
    EXPECT_EQ(f.Text(), QString());
    EXPECT_TRUE(f.Groups().isEmpty());
}

TEST(KeyFile, AFileThatIsNotUtf8TextIsNeverWrittenOver) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mimeapps.list"));
    const QByteArray latin1 = "[Default Applications]\nimage/jpeg=caf\xe9.desktop;\n";
    write(path, latin1);
    TKeyFile f(path);
    EXPECT_TRUE(f.Exists());
    EXPECT_TRUE(f.Unreadable());
    f.SetValue(QStringLiteral("Default Applications"), QStringLiteral("image/png"), QStringLiteral("v.desktop;"));
    EXPECT_FALSE(f.Save(path));
    EXPECT_EQ(readAll(path), latin1);

    // A readable one round-trips through the disk, CR LF lines included.
    const QString ok = dir.filePath(QStringLiteral("ok.list"));
    write(ok, "[Default Applications]\r\nimage/jpeg=eog.desktop;\r\n");
    TKeyFile g(ok);
    EXPECT_FALSE(g.Unreadable());
    EXPECT_EQ(g.Value(QStringLiteral("Default Applications"), QStringLiteral("image/jpeg")), QStringLiteral("eog.desktop;"));
    EXPECT_TRUE(g.Save(dir.filePath(QStringLiteral("sub/new.list"))));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("sub/new.list"))), QByteArray("[Default Applications]\nimage/jpeg=eog.desktop;\n"));
}
