// The extension sets of the "文件关联" commands, the class of an extension and
// its icon family.
#pragma once

#include <QString>
#include <QStringList>

namespace AssociationSets {

// Command tags of the "文件关联" menu.
inline constexpr int kTagCommon = 0;
inline constexpr int kTagCommonRaw = 1;
inline constexpr int kTagAll = 2;
inline constexpr int kTagRemoveAll = 3;

QStringList Common();
QStringList CameraRawAndOthers();
QStringList CommonAndRaw();
QStringList Others();
// Common + RAW, then Others.
QStringList All();

struct TCommand {
    QString Caption;
    QStringList Associate;
    QStringList Remove;
    int ValidJpg;  // written to the settings before any extension is touched
};
// The command of a tag 0..3; an unknown tag gives empty lists and ValidJpg 0.
TCommand CommandOfTag(int tag);

// "VelaHaloFile." + extension (no dot).
QString ClassOfExtension(const QString &ext);

// The icon family of an extension (no dot): "jpg" for jpeg, "raw" for nef, the
// extension itself for those without a family (gif, 3fr, ...).
QString IconFamily(const QString &ext);
// Every family that has an icon of its own (3fr has none: it gets "none").
QStringList IconFamilies();

}  // namespace AssociationSets
