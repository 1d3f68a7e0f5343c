#include "fileops/SaveRules.h"

#include "browse/PictureTypes.h"

namespace SaveRules {

namespace {

struct FilterRow {
    const char *description;
    const char *extensions;  // ';'-separated, the default first
    int type;                // the picture type that matches the entry (0: by literal extension)
};

const FilterRow kFilters[kFilterCount] = {
    {"Windows 位图(*.bmp;*.dib;*.rle)", ".bmp;.dib;.rle", ptBmp},
    {"JPEG 图形(*.jpg;*.jpeg;*.jpe;*.jif;*.jfif)", ".jpg;.jpeg;.jpe;.jif;.jfif", ptJpeg},
    {"CompuServe GIF(*.gif)", ".gif", ptGif},
    {"TIFF 图形(*.tif;*.tiff;*.fax;*.g3f;*.g3n)", ".tif;.tiff;.fax;.g3f;.g3n", ptTiff},
    {"Targa 图形(*.tga)", ".tga", ptTga},
    {"ZSoft PCX图形(*.pcx)", ".pcx", ptPcx},
    {"Portable 网络图形(*.png)", ".png", ptPng},
    // The three portable formats share one type: they match by extension.
    {"Portable 位图(*.pbm)", ".pbm", 0},
    {"Portable Graymap(*.pgm)", ".pgm", 0},
    {"Protable Pixmap(*.ppm)", ".ppm", 0},
    {"增强型 Meta(*.emf)", ".emf", ptEmf},
    {"Meta文件(*.wmf)", ".wmf", ptWmf},
};

const char *const kLevelNames[] = {"差", "一般", "较好", "好", "很好", "最佳"};

bool validIndex(int index) { return index >= 1 && index <= kFilterCount; }

// The name without the extension of its file-name part.
QString withoutExtension(const QString &name) {
    return name.left(name.size() - FileExtension(name).size());
}

}  // namespace

QString LevelName(int level) {
    if (level < kMinLevel || level > kMaxLevel) return {};
    return QString::fromUtf8(kLevelNames[level]);
}

TSaveFilter Filter(int index) {
    if (!validIndex(index)) return {};
    const FilterRow &r = kFilters[index - 1];
    return {QString::fromUtf8(r.description), QString::fromLatin1(r.extensions).split(u';')};
}

QStringList QtNameFilters() {
    QStringList list;
    for (int k = 1; k <= kFilterCount; ++k) {
        const TSaveFilter f = Filter(k);
        QStringList patterns;
        for (const QString &e : f.extensions) patterns << u'*' + e;
        // Qt reads the patterns only from the last parentheses, separated by spaces.
        list << f.description + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return list;
}

QString DefaultExtension(int index) { return validIndex(index) ? Filter(index).extensions.first() : QString(); }

int FilterIndexForName(const QString &path) {
    const int type = PictureTypeOf(path);
    if (type == ptPnm) {
        const QString ext = FileExtension(path).toString().toLower();
        if (ext == u".pbm") return 8;
        if (ext == u".pgm") return 9;
        return 10;
    }
    for (int k = 1; k <= kFilterCount; ++k)
        if (kFilters[k - 1].type != 0 && kFilters[k - 1].type == type) return k;
    return kFilterJpeg;
}

QString ForceExtension(const QString &chosen, int index) {
    if (!validIndex(index) || chosen.isEmpty()) return {};
    const FilterRow &r = kFilters[index - 1];
    const QString ext = FileExtension(chosen).toString().toLower();
    const bool matches = r.type != 0 ? PictureTypeOf(chosen) == r.type : ext == DefaultExtension(index);
    if (matches) return chosen;
    return withoutExtension(chosen) + DefaultExtension(index);
}

QString NameForTypeChange(const QString &proposal, int index) {
    if (!validIndex(index)) return proposal;
    return withoutExtension(proposal) + DefaultExtension(index);
}

int QualityValue(int type, int level) {
    if (level < kMinLevel || level > kMaxLevel) level = kDefaultLevel;
    static const int kJpeg[] = {50, 65, 75, 85, 95, 85};
    static const int kPng[] = {9, 7, 6, 4, 1, 4};
    static const int kTiff[] = {1, 2, 4, 5, 0, 5};
    switch (type) {
    case ptJpeg:
    case ptJpeg2000: return kJpeg[level];
    case ptPng: return kPng[level];
    case ptTiff: return kTiff[level];
    default: return level;
    }
}

int64_t KeptModificationTime(int64_t oldSeconds) {
    // Floor division, so that times before 1970 land on the unit below too.
    const int64_t unit = oldSeconds - (((oldSeconds % 2) + 2) % 2);
    const int64_t secondsOfMinute = ((oldSeconds % 60) + 60) % 60;
    return secondsOfMinute >= 30 ? unit - 2 : unit + 2;
}

}  // namespace SaveRules
