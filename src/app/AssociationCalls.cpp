#include "app/AssociationCalls.h"

#include <QFileInfo>

#include "shell/FileAssociations.h"
#include "shell/FreedesktopStore.h"

namespace AssociationCalls {

void CallAssociationRoutine(int variant) { FileAssociations::RunCommand(variant); }

QString CallReadJpgOpenCommand() {
    return FileAssociations::ReadOpenProgram(TFreedesktopStore(), QStringLiteral("jpg"));
}

bool JpgAssociationNeedsRepair(const QString &openCommand, const QString &exeFileName) {
    const QString cmd = openCommand.toLower();
    const QString exe = exeFileName.toLower();
    // indexOf finds the first occurrence; one at the very start does not count.
    const bool namesVela = cmd.indexOf(QLatin1String("vela")) > 0;
    const bool namesExe = !exe.isEmpty() && cmd.indexOf(exe) > 0;
    return !namesVela && !namesExe;
}

void RunValidJpgCheck(int validJpg, const QString &exeFilePath, const THooks &hooks) {
    if (validJpg != 1) return;
    const QString cmd = hooks.readJpgOpenCommand ? hooks.readJpgOpenCommand() : QString();
    if (JpgAssociationNeedsRepair(cmd, QFileInfo(exeFilePath).fileName()) && hooks.associate)
        hooks.associate(kAssociateCommonFormats);
}

}  // namespace AssociationCalls
