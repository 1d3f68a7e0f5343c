#include "browse/PictureTypes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace {

struct ExtType {
    std::string_view ext;  // lower-case, with the dot
    int type;
};

// In type order; the order within a type is the order the open dialog lists them.
constexpr ExtType kTable[] = {
    {".bmp", 1},   {".dib", 1},   {".rle", 1},
    {".gif", 2},
    {".jpg", 3},   {".jpeg", 3},  {".jpe", 3},   {".jif", 3},  {".jfif", 3}, {".thm", 3},
    {".tbi", 3},
    {".png", 4},
    {".tga", 5},   {".targa", 5},
    {".pcx", 6},
    {".tif", 7},   {".tiff", 7},  {".fax", 7},   {".g3f", 7},  {".g3n", 7},
    {".cur", 8},
    {".ppm", 9},   {".pbm", 9},   {".pgm", 9},
    {".wbmp", 10}, {".wbm", 10},
    {".jp2", 11},  {".j2k", 11},  {".jpx", 11},  {".jpk", 11}, {".jpc", 11}, {".j2c", 11},
    {".dcx", 12},
    {".crw", 13},  {".cr2", 13},  {".srf", 13},  {".sr2", 13}, {".arw", 13}, {".nef", 13},
    {".nrw", 13},  {".mrw", 13},  {".orf", 13},  {".pef", 13}, {".dng", 13}, {".raf", 13},
    {".raw", 13},  {".dcr", 13},  {".kdc", 13},  {".o32", 13}, {".bay", 13}, {".x3f", 13},
    {".rw2", 13},  {".erf", 13},  {".mef", 13},  {".mos", 13}, {".fff", 13}, {".cs1", 13},
    {".3fr", 13},
    {".sgi", 14},  {".bw", 14},   {".rgb", 14},  {".rgba", 14},
    {".pcd", 15},
    {".psd", 16},  {".pdd", 16},
    {".psp", 17},
    {".wmf", 18},
    {".emf", 19},
    {".ico", 20},
    {".swf", 21},
    {".webp", 22},
    {".avif", 23}, {".avifs", 23},
    {".heic", 24}, {".heif", 24}, {".hif", 24}, {".heics", 24}, {".heifs", 24},
    {".jxl", 25},
};

constexpr size_t kLongestExt = 6;  // ".targa"

// The table sorted by extension, built once, for a binary search per name:
// listing a folder of 10,000 files classifies every name.
const std::array<ExtType, std::size(kTable)> &sortedTable() {
    static const auto sorted = [] {
        std::array<ExtType, std::size(kTable)> a{};
        std::copy(std::begin(kTable), std::end(kTable), a.begin());
        std::sort(a.begin(), a.end(), [](const ExtType &l, const ExtType &r) { return l.ext < r.ext; });
        return a;
    }();
    return sorted;
}

}  // namespace

QStringView FileExtension(QStringView path) {
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const QChar c = path[i];
        if (c == u'.') return path.mid(i);
        if (c == u'/') break;
    }
    return {};
}

int PictureTypeOf(QStringView path) {
    const QStringView ext = FileExtension(path);
    if (ext.size() < 2 || ext.size() > qsizetype(kLongestExt)) return ptNone;
    char buf[kLongestExt];
    for (qsizetype i = 0; i < ext.size(); ++i) {
        const char16_t c = ext[i].unicode();
        if (c >= 0x80) return ptNone;  // every extension of the table is ASCII
        buf[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c);
    }
    const std::string_view key(buf, size_t(ext.size()));
    const auto &table = sortedTable();
    const auto it = std::lower_bound(table.begin(), table.end(), key,
                                     [](const ExtType &e, std::string_view k) { return e.ext < k; });
    return (it != table.end() && it->ext == key) ? it->type : ptNone;
}

bool IsSavableType(int type) {
    return (type >= ptBmp && type <= ptTiff) || type == ptPnm || type == ptWmf || type == ptEmf ||
           type == ptIco;
}

bool IsAnimatedType(int type) { return type == ptGif || type == ptWebp || type == ptAvif || type == ptJxl; }

QStringList ExtensionsOfType(int type) {
    QStringList out;
    for (const ExtType &e : kTable)
        if (e.type == type) out << QString::fromLatin1(e.ext.data(), qsizetype(e.ext.size()));
    return out;
}
