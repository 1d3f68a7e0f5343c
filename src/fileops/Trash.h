// The freedesktop Trash: a file put there can be restored by any desktop's
// file manager.
//
// A file on the file system of the user's data folder goes to the home trash
// ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash); a file elsewhere to
// its volume's trash ($topdir/.Trash/$uid when the administrator prepared a
// sticky .Trash, else $topdir/.Trash-$uid). The file itself lands in files/,
// with an info/<name>.trashinfo record of where it came from and when.
//
// Written on the path's bytes: Qt's own trash call takes its path as text and
// would miss a file whose name is not UTF-8.
#pragma once

#include <QString>

namespace Trash {

// Moves `path` into its trash. `trashedAs` (may be null) receives the path
// in files/. False, with the file left where it was, when it is missing or
// no trash can take it.
bool MoveToTrash(const QString &path, QString *trashedAs = nullptr);

// The home trash folder ($XDG_DATA_HOME/Trash).
QString HomeTrash();

}  // namespace Trash
