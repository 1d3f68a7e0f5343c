// Start-up calls into the file-association routines, and the start-up
// "ValidJpg" check that decides whether to make them.
//
// The routines themselves belong to the file-association subsystem (shell/).
#pragma once

#include <QString>

#include <functional>

namespace AssociationCalls {

inline constexpr int kAssociateCommonFormats = 1;
inline constexpr int kRemoveAllAssociations = 3;

// The association routine with the given variant.
void CallAssociationRoutine(int variant);
// The program that opens ".jpg" files today ("" when none).
QString CallReadJpgOpenCommand();

struct THooks {
    std::function<void(int variant)> associate = CallAssociationRoutine;
    std::function<QString()> readJpgOpenCommand = CallReadJpgOpenCommand;
};

// True when the ".jpg" open command (lower-cased) names neither "vela" nor the
// program's own file name at a position after its first character.
bool JpgAssociationNeedsRepair(const QString &openCommand, const QString &exeFileName);

// With "ValidJpg" = 1 only: reads the ".jpg" open command and re-associates
// the common formats when it no longer points at this program. Any other
// value touches nothing.
void RunValidJpgCheck(int validJpg, const QString &exeFilePath, const THooks &hooks = THooks());

}  // namespace AssociationCalls
