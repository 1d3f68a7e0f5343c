// The EXIF panel's text through exiv2: one "名称=值" line per field the file
// has, in a fixed order, values written for people ("1/250 秒", "f/2.8",
// "35 mm"), and the GPS position as signed decimal degrees.
//
// exiv2 0.27 reads separate files safely from several threads except for its
// XMP toolkit, whose initialisation must happen once before any thread parses
// XMP; it is done here under std::call_once, with exiv2's console messages off.
//
// This file is the whole of libVelaImageExif.so, the library's EXIF module:
// exiv2 is loaded with it, when the first EXIF text is asked for, not with the
// library (see exif/exif_module.cpp).
#include <exiv2/exiv2.hpp>
#include <libraw/libraw.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <mutex>
#include <string>
#include <vector>

#include "core/services.h"
#include "core/utf.h"
#include "exif/exif_module.h"

namespace vela {

namespace {

void init_exiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

using Exif = Exiv2::ExifData;

const Exiv2::Exifdatum *find(const Exif &ed, const char *key) {
    auto it = ed.findKey(Exiv2::ExifKey(key));
    if (it == ed.end() || it->count() == 0) return nullptr;
    return &*it;
}

bool rational(const Exiv2::Exifdatum *d, long n, double *v) {
    if (!d || d->count() <= n) return false;
    const Exiv2::Rational r = d->toRational(n);
    if (r.second == 0) return false;
    *v = static_cast<double>(r.first) / r.second;
    return std::isfinite(*v);
}

bool integer(const Exif &ed, const char *key, long *v) {
    const Exiv2::Exifdatum *d = find(ed, key);
    if (!d) return false;
    *v = d->toLong(0);
    return d->value().ok();
}

// Text fields: trailing NULs and blanks go, control characters (a CR LF would
// start a new line of the panel) become spaces.
std::string text(const Exif &ed, const char *key) {
    const Exiv2::Exifdatum *d = find(ed, key);
    if (!d) return {};
    std::string s = d->toString();
    while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.pop_back();
    size_t lead = 0;
    while (lead < s.size() && s[lead] == ' ') ++lead;
    s.erase(0, lead);
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return s;
}

std::string fmt(const char *f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// "2.8", "8", "0.5": at most `digits` decimals, no trailing zeros.
std::string trim_num(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
}

std::string exposure_time(double t) {
    if (t <= 0) return {};
    if (t < 1.0) return "1/" + trim_num(std::round(1.0 / t), 0) + " 秒";
    return trim_num(t, 1) + " 秒";
}

std::string date_time(std::string s) {
    // "2023:05:01 12:34:56" -> "2023-05-01 12:34:56"
    if (s.size() >= 10 && s[4] == ':' && s[7] == ':') s[4] = s[7] = '-';
    return s;
}

const char *pick(long v, std::initializer_list<std::pair<long, const char *>> names) {
    for (const auto &n : names)
        if (n.first == v) return n.second;
    return nullptr;
}

std::string flash(long v) {
    if (v & 0x40 && v & 1) return "闪光（防红眼）";
    if (v & 1) return "闪光";
    if ((v & 0x18) == 0x10) return "未闪光（强制关闭）";
    if (v & 0x20) return "无闪光功能";
    return "未闪光";
}

// Degrees, minutes, seconds (three rationals) to signed decimal degrees.
bool coordinate(const Exif &ed, const char *key, const char *ref_key, char negative, double limit,
                double *out) {
    const Exiv2::Exifdatum *d = find(ed, key);
    if (!d || d->count() < 1) return false;
    double v = 0, part = 0;
    const double scale[3] = {1.0, 60.0, 3600.0};
    for (long i = 0; i < 3 && i < d->count(); ++i) {
        if (!rational(d, i, &part) || part < 0) return false;
        v += part / scale[i];
    }
    const std::string ref = text(ed, ref_key);
    if (!ref.empty() && (ref[0] == negative || ref[0] == negative + ('a' - 'A'))) v = -v;
    if (!(std::fabs(v) <= limit)) return false;
    *out = v;
    return true;
}

struct Lines {
    std::string s;
    void add(const char *name, const std::string &value) {
        if (value.empty()) return;
        if (!s.empty()) s += "\r\n";
        s += name;
        s += '=';
        s += value;
    }
};

// The position's two lines, in signed decimal degrees, and the same into the GPS record.
void add_position(Lines &l, double lat, double lon, VelaExifGPS *gps) {
    const std::string la = fmt("%.6f", lat), lo = fmt("%.6f", lon);
    l.add("GPS纬度", la);
    l.add("GPS经度", lo);
    if (gps) {
        std::snprintf(gps->latitude, sizeof gps->latitude, "%s", la.c_str());
        std::snprintf(gps->longitude, sizeof gps->longitude, "%s", lo.c_str());
        gps->valid = 1;
    }
}

void build(const Exif &ed, Lines &l, VelaExifGPS *gps) {
    double v = 0;
    long n = 0;
    l.add("相机制造商", text(ed, "Exif.Image.Make"));
    l.add("相机型号", text(ed, "Exif.Image.Model"));
    std::string lens = text(ed, "Exif.Photo.LensModel");
    l.add("镜头型号", lens);
    std::string when = text(ed, "Exif.Photo.DateTimeOriginal");
    if (when.empty()) when = text(ed, "Exif.Image.DateTime");
    l.add("拍摄时间", date_time(when));
    if (rational(find(ed, "Exif.Photo.ExposureTime"), 0, &v)) l.add("曝光时间", exposure_time(v));
    if (rational(find(ed, "Exif.Photo.FNumber"), 0, &v) && v > 0) l.add("光圈值", "f/" + trim_num(v, 1));
    if (integer(ed, "Exif.Photo.ISOSpeedRatings", &n) && n > 0) l.add("ISO感光度", std::to_string(n));
    if (rational(find(ed, "Exif.Photo.FocalLength"), 0, &v) && v > 0) l.add("焦距", trim_num(v, 1) + " mm");
    if (integer(ed, "Exif.Photo.FocalLengthIn35mmFilm", &n) && n > 0)
        l.add("35mm等效焦距", std::to_string(n) + " mm");
    if (rational(find(ed, "Exif.Photo.ExposureBiasValue"), 0, &v))
        l.add("曝光补偿", (v > 0.005 ? "+" : "") + trim_num(v, 2) + " EV");
    if (integer(ed, "Exif.Photo.ExposureProgram", &n))
        if (const char *s = pick(n, {{1, "手动"}, {2, "程序自动"}, {3, "光圈优先"}, {4, "快门优先"},
                                     {5, "创意程序"}, {6, "运动模式"}, {7, "人像模式"}, {8, "风景模式"}}))
            l.add("曝光程序", s);
    if (integer(ed, "Exif.Photo.MeteringMode", &n))
        if (const char *s = pick(n, {{1, "平均测光"}, {2, "中央重点平均测光"}, {3, "点测光"}, {4, "多点测光"},
                                     {5, "多区评价测光"}, {6, "局部测光"}, {255, "其他"}}))
            l.add("测光模式", s);
    if (integer(ed, "Exif.Photo.Flash", &n)) l.add("闪光灯", flash(n));
    if (integer(ed, "Exif.Photo.WhiteBalance", &n))
        if (const char *s = pick(n, {{0, "自动"}, {1, "手动"}})) l.add("白平衡", s);
    if (integer(ed, "Exif.Image.Orientation", &n))
        if (const char *s = pick(n, {{1, "正常"}, {2, "水平翻转"}, {3, "旋转180°"}, {4, "垂直翻转"},
                                     {5, "水平翻转后逆时针旋转90°"}, {6, "顺时针旋转90°"},
                                     {7, "水平翻转后顺时针旋转90°"}, {8, "逆时针旋转90°"}}))
            l.add("方向", s);
    long px_w = 0, px_h = 0;
    if (integer(ed, "Exif.Photo.PixelXDimension", &px_w) && integer(ed, "Exif.Photo.PixelYDimension", &px_h) &&
        px_w > 0 && px_h > 0)
        l.add("像素尺寸", std::to_string(px_w) + " x " + std::to_string(px_h));
    l.add("软件", text(ed, "Exif.Image.Software"));
    l.add("作者", text(ed, "Exif.Image.Artist"));
    l.add("版权", text(ed, "Exif.Image.Copyright"));

    double lat = 0, lon = 0;
    const bool pos = coordinate(ed, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef", 'S', 90.0, &lat) &&
                     coordinate(ed, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef", 'W', 180.0, &lon);
    if (pos) {
        add_position(l, lat, lon, gps);
    }
    if (rational(find(ed, "Exif.GPSInfo.GPSAltitude"), 0, &v)) {
        if (integer(ed, "Exif.GPSInfo.GPSAltitudeRef", &n) && n == 1) v = -v;
        l.add("GPS高度", trim_num(v, 1) + " 米");
    }
}

// Camera RAW files exiv2 can't open (X3F, some Kodak, Leaf, Phase One...):
// the same fields from LibRaw's own parse of the maker's tags.
void build_from_libraw(const std::string &path, Lines &l, VelaExifGPS *gps) {
    std::unique_ptr<LibRaw> raw(new (std::nothrow) LibRaw(LIBRAW_OPTIONS_NONE));
    if (!raw || raw->open_file(path.c_str()) != LIBRAW_SUCCESS) return;
    const libraw_iparams_t &id = raw->imgdata.idata;
    const libraw_imgother_t &o = raw->imgdata.other;
    auto clean = [](const char *p, size_t n) {
        std::string s(p, strnlen(p, n));
        for (char &c : s)
            if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    l.add("相机制造商", clean(id.make, sizeof id.make));
    l.add("相机型号", clean(id.model, sizeof id.model));
    l.add("镜头型号", clean(raw->imgdata.lens.Lens, sizeof raw->imgdata.lens.Lens));
    if (o.timestamp > 0) {
        std::tm tm{};
        char buf[32];
        if (localtime_r(&o.timestamp, &tm) && std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm))
            l.add("拍摄时间", buf);
    }
    if (o.shutter > 0) l.add("曝光时间", exposure_time(o.shutter));
    if (o.aperture > 0) l.add("光圈值", "f/" + trim_num(o.aperture, 1));
    if (o.iso_speed > 0) l.add("ISO感光度", trim_num(o.iso_speed, 0));
    if (o.focal_len > 0) l.add("焦距", trim_num(o.focal_len, 1) + " mm");
    const libraw_gps_info_t &g = o.parsed_gps;
    if (g.gpsparsed) {
        double lat = g.latitude[0] + g.latitude[1] / 60.0 + g.latitude[2] / 3600.0;
        double lon = g.longitude[0] + g.longitude[1] / 60.0 + g.longitude[2] / 3600.0;
        if (g.latref == 'S' || g.latref == 's') lat = -lat;
        if (g.longref == 'W' || g.longref == 'w') lon = -lon;
        if (std::fabs(lat) <= 90 && std::fabs(lon) <= 180) {
            add_position(l, lat, lon, gps);
        }
    }
}

const char *const kRawExts[] = {"crw", "cr2", "srf", "sr2", "arw", "nef", "nrw", "mrw", "orf",
                                "pef", "dng", "raf", "raw", "dcr", "kdc", "o32", "bay", "x3f",
                                "rw2", "erf", "mef", "mos", "fff", "cs1", "3fr"};

bool is_raw_name(const std::string &path) {
    const size_t dot = path.rfind('.'), slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string e = path.substr(dot + 1);
    for (char &c : e) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const char *x : kRawExts)
        if (e == x) return true;
    return false;
}

}  // namespace

bool exif_text_direct(const std::string &path, const std::string &name, std::u16string *out, VelaExifGPS *gps) {
    out->clear();
    init_exiv2();
    Lines lines;
    try {
        auto image = Exiv2::ImageFactory::open(path);
        if (!image.get()) return false;
        image->readMetadata();
        build(image->exifData(), lines, gps);
    } catch (const Exiv2::AnyError &) {
        lines.s.clear();
    } catch (const std::exception &) {
        lines.s.clear();
    }
    if (lines.s.empty() && is_raw_name(name)) build_from_libraw(path, lines, gps);
    if (lines.s.empty()) return false;
    *out = utf8_to_utf16(lines.s);
    return true;
}

}  // namespace vela

extern "C" __attribute__((visibility("default"))) bool vela_exif_module_text(const std::string &path,
                                                                           const std::string &name,
                                                                           std::u16string *out,
                                                                           VelaExifGPS *gps) {
    return vela::exif_text_direct(path, name, out, gps);
}
