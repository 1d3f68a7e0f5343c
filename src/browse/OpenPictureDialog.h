// The open dialog "打开图片" (Ctrl+O): its filters and running it.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Filters in order: common formats, camera RAW, other formats, then one per
// picture type. Patterns come in lower and upper case, since the dialog
// matches names case-sensitively on Linux.
QStringList OpenDialogFilters();

// Runs the dialog; returns the chosen file when it exists and is a picture,
// else an empty string.
QString RunOpenPictureDialog(QWidget *parent, const QString &startFolder);

// True while the dialog is open (a hand-off from another start is refused meanwhile).
bool OpenPictureDialogShowing();
