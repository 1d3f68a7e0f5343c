// Which files are pictures: the picture type code of a file name, decided by its
// extension alone (lower-cased, with the dot). One table, shared by the folder
// listing, the open dialog, saving, the EXIF reader choice and associations.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

enum TPictureType : int {
    ptNone = 0,     // not a picture
    ptBmp = 1,
    ptGif = 2,
    ptJpeg = 3,
    ptPng = 4,
    ptTga = 5,
    ptPcx = 6,
    ptTiff = 7,
    ptCur = 8,
    ptPnm = 9,
    ptWbmp = 10,
    ptJpeg2000 = 11,
    ptDcx = 12,
    ptCameraRaw = 13,
    ptSgi = 14,
    ptPcd = 15,
    ptPsd = 16,
    ptPsp = 17,
    ptWmf = 18,
    ptEmf = 19,
    ptIco = 20,
    ptSwf = 21,
    // Types newer than the table above; its codes, sets and association
    // lists stay as they are.
    ptWebp = 22,
    ptAvif = 23,
    ptHeif = 24,  // HEIF and HEIC
    ptJxl = 25,   // JPEG XL
};

constexpr int kTableTypeCount = 22;    // the table's codes 0..21
constexpr int kPictureTypeCount = 26;  // every code, 0..25

// The extension of the file-name part of `path`, with the dot ("" when there is none).
QStringView FileExtension(QStringView path);

// Type code of a path or bare file name by its extension; 0 when it is not a picture.
int PictureTypeOf(QStringView path);

// A file is a picture when its type is not 0.
inline bool IsPicture(QStringView path) { return PictureTypeOf(path) != ptNone; }

// The JPEG family of extensions (type 3).
inline bool IsJpegFamily(QStringView path) { return PictureTypeOf(path) == ptJpeg; }

// The types the codec library can also write: 1-7, 9, 18, 19 and 20.
bool IsSavableType(int type);

// The types whose files of several frames are animations, played in the
// canvas frame after frame (GIF, WebP, AVIF sequences, JPEG XL). A file of
// several frames of another type (TIFF pages, a HEIF collection) is stepped
// in the frame player instead.
bool IsAnimatedType(int type);

// The extensions of one type, lower-case with the dot, in table order.
QStringList ExtensionsOfType(int type);
