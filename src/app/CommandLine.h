// The viewer's command line (parameters compared without regard to case):
//
//   (none)                              start; the open dialog follows
//   PATH                                open that file or folder
//   /uninstall                          (alone) remove all associations and end
//   PATH /config LISTFILE P4 P5         archive mode with the archiver's list file
//   PATH /h HANDLE P4 P5                archive mode with the archiver's handle
//
// The archive forms count only when P4 followed directly by P5 spells
// "/fromZeriduv" (split between them in any way); otherwise only PATH counts.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

struct TCommandLine {
    QString CurrentPath;
    QString ListFilePath;
    int32_t StartMode = 2;
    int32_t ArchiverWindow = 0;
    bool Uninstall = false;
};

// `params` are the parameters without the program name.
TCommandLine ParseCommandLine(const QStringList &params);
