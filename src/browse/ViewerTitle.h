// The window caption and the position counter of the viewer.
#pragma once

#include <QString>

// The program's name as the caption shows it.
extern const QString kViewerAppTitle;

// The file-name part of `shownPath` as the caption shows it, in its readable
// form (PathBytes::Readable): a name longer than 65 characters becomes its
// first 60 characters, "..", and its extension.
QString CaptionFileName(const QString &shownPath);

// "name - Halo压缩图片查看器", or the program's name alone when nothing is shown.
QString ViewerCaption(const QString &shownPath);

// " %d / %d " with the 1-based position, or " 0 / 0 " for an empty list.
QString CounterText(int index, int count);
