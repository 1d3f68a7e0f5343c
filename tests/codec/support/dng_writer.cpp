#include "dng_writer.h"

#include <tiffio.h>
#include <turbojpeg.h>

#include <vector>

namespace dng {

namespace {

std::vector<uint8_t> shrink(const std::vector<uint8_t> &rgb, int w, int h, int div, int *pw, int *ph) {
    *pw = w / div;
    *ph = h / div;
    std::vector<uint8_t> out(static_cast<size_t>(*pw) * *ph * 3);
    for (int y = 0; y < *ph; ++y)
        for (int x = 0; x < *pw; ++x)
            for (int c = 0; c < 3; ++c) {
                unsigned sum = 0;
                for (int j = 0; j < div; ++j)
                    for (int i = 0; i < div; ++i) sum += rgb[((static_cast<size_t>(y) * div + j) * w + x * div + i) * 3 + c];
                out[(static_cast<size_t>(y) * *pw + x) * 3 + c] = static_cast<uint8_t>(sum / (div * div));
            }
    return out;
}

}  // namespace

bool write(const std::string &file, int w, int h, const std::vector<uint8_t> &rgb, const Options &opt) {
    TIFF *tif = TIFFOpen(file.c_str(), "w");
    if (!tif) return false;
    bool ok = true;
    const uint8_t version[4] = {1, 4, 0, 0}, backward[4] = {1, 1, 0, 0};
    // XYZ (D65) to camera: the sRGB matrix, so the camera is an sRGB camera.
    const float xyz_to_cam[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f, 0.0415f, 0.0557f, -0.2040f, 1.0570f};
    const float neutral[3] = {1.0f, 1.0f, 1.0f};
    auto common = [&] {
        TIFFSetField(tif, TIFFTAG_MAKE, "Vela");
        TIFFSetField(tif, TIFFTAG_MODEL, "Test Camera");
        TIFFSetField(tif, TIFFTAG_ORIENTATION, opt.orientation);
        TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
        TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, backward);
        TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Vela Test Camera");
        TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, xyz_to_cam);
        TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
        TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    };

    if (opt.preview != Preview::None) {
        int pw = 0, ph = 0;
        const std::vector<uint8_t> small = shrink(rgb, w, h, opt.preview_divisor, &pw, &ph);
        uint64_t sub_offset = 0;
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, pw);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, ph);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, ph);
        common();
        TIFFSetField(tif, TIFFTAG_SUBIFD, 1, &sub_offset);
        if (opt.preview == Preview::Jpeg) {
            // A whole JPEG stream as the one strip, the way cameras store previews.
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
            tjhandle tj = tjInitCompress();
            unsigned char *jpeg = nullptr;
            unsigned long size = 0;
            ok = tj && tjCompress2(tj, small.data(), pw, pw * 3, ph, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0) == 0;
            ok = ok && TIFFWriteRawStrip(tif, 0, jpeg, static_cast<tmsize_t>(size)) == static_cast<tmsize_t>(size);
            tjFree(jpeg);
            if (tj) tjDestroy(tj);
        } else {
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            for (int y = 0; ok && y < ph; ++y)
                ok = TIFFWriteScanline(tif, const_cast<uint8_t *>(&small[static_cast<size_t>(y) * pw * 3]), y, 0) == 1;
        }
        ok = ok && TIFFWriteDirectory(tif);
    }

    // The sensor data: an RGGB mosaic, 16 bits.
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);  // CFA
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    const uint16_t dim[2] = {2, 2};
    const uint8_t pattern[4] = {0, 1, 1, 2};
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, dim);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    const uint32_t white = 65535;
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
    if (opt.preview == Preview::None) common();
    std::vector<uint16_t> row(static_cast<size_t>(w));
    for (int y = 0; ok && y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int c = (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
            row[x] = static_cast<uint16_t>(rgb[(static_cast<size_t>(y) * w + x) * 3 + c] * 257);
        }
        ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(tif);
    TIFFClose(tif);
    return ok;
}

}  // namespace dng
