// Whether a folder lies on a network file system (NFS, SMB/CIFS, SMB2, AFS,
// Ceph, 9P, or a FUSE mount of a network kind such as sshfs or rclone). The
// folder list sorts such folders with the plain collation and enumerates them
// afresh every time, since inotify does not see changes made by other machines.
#pragma once

#include <QByteArray>
#include <QString>

// Asks the kernel (statfs) and, for FUSE mounts, /proc/self/mountinfo.
bool IsNetworkFolder(const QString &folder);

// The file-system type ("ext4", "fuse.sshfs") of the mount holding `path`,
// an absolute path without symbolic links, according to a mountinfo text
// (the format of /proc/self/mountinfo). Empty when no line matches.
QByteArray MountFsTypeOf(const QByteArray &mountinfo, const QByteArray &path);

// True for mountinfo type names of network file systems.
bool IsNetworkFsType(const QByteArray &fsType);
