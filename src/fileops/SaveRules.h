// The rules of saving that need no window: the save dialog's twelve file
// types, the type proposed for a picture, the extension forced to agree with
// the chosen type, the quality value handed to the codec library per level,
// and the modification time kept when a JPEG with EXIF data is saved over itself.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace SaveRules {

// Save quality levels 0..5, named beside the dialog's slider.
constexpr int kMinLevel = 0;
constexpr int kMaxLevel = 5;
constexpr int kDefaultLevel = 3;
QString LevelName(int level);  // "" outside 0..5

// The dialog's file types, numbered from 1 in the order the dialog lists them.
constexpr int kFilterCount = 12;
constexpr int kFilterJpeg = 2;  // preselected when the picture's type has no entry
struct TSaveFilter {
    QString description;      // shown to the user, patterns included
    QStringList extensions;   // lower-case with the dot, the first one is the default
};
// Entry k (1..12); an empty entry outside that range.
TSaveFilter Filter(int index);
// The description of each entry followed by its patterns in the form Qt's file
// dialog reads ("… (*.bmp *.dib *.rle)"); the dialog hides the added part.
QStringList QtNameFilters();
// The default extension of entry k ("" outside 1..12).
QString DefaultExtension(int index);

// The entry proposed for a picture named `path`: by its type, the three
// portable formats by their literal extension; JPEG when the type has none.
int FilterIndexForName(const QString &path);

// `chosen` with its extension made to agree with entry k: kept when its type
// is entry k's (entries 8..10: when its extension is exactly the entry's),
// else replaced (or appended) by the entry's default extension. Empty for an
// index outside 1..12 (the dialog's answer counts as cancelled).
QString ForceExtension(const QString &chosen, int index);

// The name proposed after the user switches to entry k: the current proposal
// without its extension, plus the entry's default extension.
QString NameForTypeChange(const QString &proposal, int index);

// The quality value handed to the codec library for a target of `type` at
// `level`: JPEG and JPEG 2000 50/65/75/85/95/85, PNG 9/7/6/4/1/4 (zlib level),
// TIFF 1/2/4/5/0/5 (compression), every other type the level itself. Level 5
// gives what level 3 gives in the three mapped rows, as the product always did.
int QualityValue(int type, int level);

// The modification time kept when a JPEG carrying EXIF data is saved over
// itself: the old time in two-second units, one unit earlier when its seconds
// are 30 or more, one unit later otherwise. Seconds since the epoch, in UTC
// (local offsets are whole minutes, so the seconds are those of local time).
int64_t KeptModificationTime(int64_t oldSeconds);

}  // namespace SaveRules
