#include "shell/AssociationSets.h"

namespace AssociationSets {

namespace {

QStringList split(const char *list) { return QString::fromLatin1(list).split(u','); }

}  // namespace

QStringList Common() {
    return split("jpg,jpeg,jpe,jif,jfif,thm,tbi,bmp,dib,rle,gif,png,tif,tiff,fax,g3f,g3n,swf,psd,pdd");
}

QStringList CameraRawAndOthers() {
    return split(
        "cr2,crw,nef,nrw,arw,srf,sr2,orf,pef,raf,rw2,raw,bay,dcr,kdc,mrw,o32,x3f,erf,mef,dng,mos,fff,"
        "cs1,3fr,jp2,jpx,jpk,j2k,jpc,j2c,psp,tga,targa,pcx,dcx,pbm,pgm,ppm,pcd,sgi,bw,rgb,rgba,wmf,"
        "emf,ico,cur,wbmp,wbm");
}

QStringList CommonAndRaw() {
    return Common() + split("cr2,crw,nef,nrw,arw,srf,sr2,orf,pef,raf,rw2,raw,bay,dcr,kdc,mrw,o32,"
                            "x3f,erf,mef,dng,mos,fff,cs1,3fr");
}

QStringList Others() {
    return split("jp2,jpx,jpk,j2k,jpc,j2c,psp,tga,targa,pcx,dcx,pbm,pgm,ppm,pcd,sgi,bw,rgb,rgba,"
                 "wmf,emf,ico,cur,wbmp,wbm");
}

QStringList All() { return CommonAndRaw() + Others(); }

TCommand CommandOfTag(int tag) {
    switch (tag) {
    case kTagCommon:
        return {QStringLiteral("关联常用图片格式"), Common(), CameraRawAndOthers(), 1};
    case kTagCommonRaw:
        return {QStringLiteral("关联常用图片+RAW"), CommonAndRaw(), Others(), 1};
    case kTagAll:
        return {QStringLiteral("关联所有支持图片"), All(), {}, 1};
    case kTagRemoveAll:
        return {QStringLiteral("取消所有关联"), {}, All(), 2};
    default:
        return {QString(), {}, {}, 0};
    }
}

QString ClassOfExtension(const QString &ext) { return QStringLiteral("VelaHaloFile.") + ext; }

QString IconFamily(const QString &ext) {
    static const struct {
        const char *family;
        const char *exts;
    } kFamilies[] = {
        {"bmp", ",bmp,dib,rle,"},
        {"jpg", ",jpg,jpeg,jpe,jif,jfif,thm,tbi,"},
        {"jp2", ",jp2,j2k,jpx,jpk,jpc,j2c,"},
        {"tga", ",tga,targa,"},
        {"tif", ",tif,tiff,fax,g3f,g3n,"},
        {"pxm", ",ppm,pbm,pgm,"},
        {"wbmp", ",wbmp,wbm,"},
        {"sgi", ",sgi,bw,rgb,rgba,"},
        {"psd", ",psd,pdd,"},
        // 3fr is missing on purpose: it looks for an icon of its own.
        {"raw", ",crw,cr2,srf,sr2,arw,nef,nrw,mrw,orf,pef,dng,raf,raw,dcr,kdc,o32,bay,x3f,rw2,erf,"
                "mef,mos,fff,cs1,"},
    };
    const QString key = u',' + ext.toLower() + u',';
    for (const auto &f : kFamilies)
        if (QString::fromLatin1(f.exts).contains(key)) return QString::fromLatin1(f.family);
    return ext.toLower();
}

QStringList IconFamilies() {
    return split("bmp,jpg,jp2,tga,tif,pxm,wbmp,sgi,psd,raw,gif,png,swf,psp,pcx,dcx,pcd,wmf,emf,ico,cur");
}

}  // namespace AssociationSets
