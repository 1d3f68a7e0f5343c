// Copying and moving picture files without ever leaving half a file behind.
//
// A copy is written to a hidden temporary file beside the target, flushed to
// disk, given the source's permissions and modification time, and renamed
// over the target: the target holds either its old bytes or all of the new
// ones. A move is a rename within one file system; across file systems it is
// such a copy followed by removing the source, which goes only once the copy
// is safely on disk. Paths are the viewer's form (PathBytes).
#pragma once

#include <QString>

namespace FileTransfer {

// Both paths name one file (same device and inode): a hard link, a symbolic
// link or the same name. False when either is missing.
bool SameFile(const QString &a, const QString &b);

// Copies `source` over `target` (replacing a regular file there). Copying a
// file onto itself succeeds without writing. Fails, leaving the target as it
// was, when the source can't be read, the target is a folder or its folder is
// missing or can't be written.
bool CopyFile(const QString &source, const QString &target);

// Moves `source` to `target` (replacing a regular file there). Moving a file
// onto itself succeeds without doing anything.
bool MoveFile(const QString &source, const QString &target);

// The name for a copy of `name` in a folder that already holds it:
// "<base> - 副本<ext>", then "<base> - 副本 (2)<ext>", "… (3)", the first one
// free in `folder`.
QString FreeCopyName(const QString &folder, const QString &name);

// The file-name part of a path.
QString FileNameOf(const QString &path);
// `folder` + "/" + `name` ("/" + name at the root).
QString JoinPath(const QString &folder, const QString &name);

}  // namespace FileTransfer
