#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include "app/AssociationCalls.h"

namespace {

struct CommandLineCase {
    const char *name;
    QStringList params;
    QString path;
    QString listFile;
    int startMode;
    int archiverWindow;
    bool uninstall;
};

TEST(CommandLine, Forms) {
    const QString p = QStringLiteral("/pics/a b.jpg");
    const CommandLineCase cases[] = {
        {"no parameter", {}, "", "", 2, 0, false},
        {"a path alone", {p}, p, "", 2, 0, false},
        {"/uninstall alone", {"/uninstall"}, "/uninstall", "", 2, 0, true},
        {"/UNINSTALL in capitals", {"/UNINSTALL"}, "/UNINSTALL", "", 2, 0, true},
        {"/uninstall with more parameters is a path", {"/uninstall", "x"}, "/uninstall", "", 2, 0, false},
        {"list file", {p, "/config", "/tmp/list.txt", "/fromZeriduv"}, p, "/tmp/list.txt", 1, 0, false},
        {"list file, marker split", {p, "/CONFIG", "/tmp/l", "/from", "Zeriduv"}, p, "/tmp/l", 1, 0, false},
        {"marker split elsewhere", {p, "/config", "/tmp/l", "/fromZer", "IDUV"}, p, "/tmp/l", 1, 0, false},
        {"marker all in parameter 5", {p, "/config", "/tmp/l", "", "/fromZeriduv"}, p, "/tmp/l", 1, 0, false},
        {"handle", {p, "/h", "4242", "/fromZeriduv"}, p, "", 1, 4242, false},
        {"handle in capitals", {p, "/H", "17", "/FROMZERIDUV"}, p, "", 1, 17, false},
        {"unreadable handle", {p, "/h", "12ab", "/fromZeriduv"}, p, "", 1, 0, false},
        {"other option with the marker", {p, "/x", "9", "/fromZeriduv"}, p, "", 1, 0, false},
        {"no marker: only the path counts", {p, "/config", "/tmp/l", "/fromZ"}, p, "", 2, 0, false},
        {"marker in parameter 3 does not count", {p, "/h", "/fromZeriduv"}, p, "", 2, 0, false},
        {"parameter 6 is not read", {p, "/h", "5", "/from", "Zer", "iduv"}, p, "", 2, 0, false},
        {"two parameters", {p, "other"}, p, "", 2, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TCommandLine cl = ParseCommandLine(c.params);
        EXPECT_EQ(cl.CurrentPath, c.path);
        EXPECT_EQ(cl.ListFilePath, c.listFile);
        EXPECT_EQ(cl.StartMode, c.startMode);
        EXPECT_EQ(cl.ArchiverWindow, c.archiverWindow);
        EXPECT_EQ(cl.Uninstall, c.uninstall);
    }
}

TEST(ValidJpgCheck, OnlyValueOneLooksAtTheAssociation) {
    for (int validJpg : {0, 1, 2, -1}) {
        SCOPED_TRACE(validJpg);
        int reads = 0;
        QList<int> variants;
        AssociationCalls::THooks hooks;
        hooks.readJpgOpenCommand = [&] {
            ++reads;
            return QStringLiteral("\"/usr/bin/eog\" %f");
        };
        hooks.associate = [&](int v) { variants.append(v); };
        AssociationCalls::RunValidJpgCheck(validJpg, QStringLiteral("/opt/x/velaglance"), hooks);
        EXPECT_EQ(reads, validJpg == 1 ? 1 : 0);
        EXPECT_EQ(variants, validJpg == 1 ? QList<int>{1} : QList<int>{});
    }
}

TEST(ValidJpgCheck, RepairWhenTheCommandNamesNeitherVelaNorTheProgram) {
    struct Case {
        const char *command;
        const char *exe;
        bool repair;
    } cases[] = {
        {"", "velaglance", true},
        {"\"/usr/bin/eog\" %f", "velaglance", true},
        {"\"/opt/VELA/viewer\" %f", "viewer2", false},    // "vela" after the first character, any case
        {"vela %f", "other", true},                       // at the very start it does not count
        {"/opt/x/MyViewer %f", "myviewer", false},        // the program's own name
        {"myviewer %f", "myviewer", true},
        {"/usr/bin/eog", "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(AssociationCalls::JpgAssociationNeedsRepair(QString::fromUtf8(c.command),
                                                              QString::fromUtf8(c.exe)),
                  c.repair);
    }
}

}  // namespace
