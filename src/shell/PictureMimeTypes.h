// The MIME types the viewer's own MIME package ("velaglance.xml", installed
// to share/mime/packages) gives to extensions that shared-mime-info leaves
// without one. Most become more names of a type the database already has
// (jfif is JPEG, fax is TIFF); the camera RAW formats without a type of their
// own get one each, as kinds of "digital raw image".
#pragma once

#include <QString>
#include <QStringList>

namespace PictureMimeTypes {

struct TPackageGlob {
    const char *Ext;
    const char *Type;
    const char *NewTypeComment;  // nullptr: the type exists in shared-mime-info
};

// Every extension the package names, in the order of the extension sets.
const TPackageGlob *PackageGlobs(int *count);

// The package's type of an extension ("" when it names none).
QString PackageType(const QString &ext);

// True for the types an association may take: pictures, and the movie type of swf.
bool IsViewerType(const QString &type);

}  // namespace PictureMimeTypes
