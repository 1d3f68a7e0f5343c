#include "shell/PictureMimeTypes.h"

#include <iterator>

namespace PictureMimeTypes {

namespace {

const TPackageGlob kGlobs[] = {
    {"jif", "image/jpeg", nullptr},
    {"jfif", "image/jpeg", nullptr},
    {"thm", "image/jpeg", nullptr},  // camera thumbnails are JPEG files
    {"tbi", "image/jpeg", nullptr},
    {"fax", "image/tiff", nullptr},  // TIFF class F
    {"g3f", "image/tiff", nullptr},
    {"g3n", "image/tiff", nullptr},
    {"pdd", "image/vnd.adobe.photoshop", nullptr},
    {"bay", "image/x-casio-bay", "Casio BAY raw image"},
    {"o32", "image/x-o32-raw", "O32 raw image"},
    {"erf", "image/x-epson-erf", "Epson ERF raw image"},
    {"mef", "image/x-mamiya-mef", "Mamiya MEF raw image"},
    {"mos", "image/x-leaf-mos", "Leaf MOS raw image"},
    {"fff", "image/x-hasselblad-fff", "Hasselblad FFF raw image"},
    {"cs1", "image/x-sinar-cs1", "Sinar CS1 raw image"},
    {"3fr", "image/x-hasselblad-3fr", "Hasselblad 3FR raw image"},
    {"jpk", "image/jp2", nullptr},
    {"psp", "image/x-paintshop-pro", "PaintShop Pro image"},
    {"targa", "image/x-tga", nullptr},
    {"dcx", "image/x-dcx", "multi-page PCX image"},
    {"bw", "image/x-sgi", nullptr},  // SGI files in one channel
    {"rgba", "image/x-sgi", nullptr},
    {"wbm", "image/vnd.wap.wbmp", nullptr},
};

}  // namespace

const TPackageGlob *PackageGlobs(int *count) {
    *count = int(std::size(kGlobs));
    return kGlobs;
}

QString PackageType(const QString &ext) {
    for (const TPackageGlob &g : kGlobs)
        if (ext == QLatin1String(g.Ext)) return QString::fromLatin1(g.Type);
    return QString();
}

bool IsViewerType(const QString &type) {
    return type.startsWith(QLatin1String("image/")) ||
           type == QLatin1String("application/vnd.adobe.flash.movie");
}

}  // namespace PictureMimeTypes
