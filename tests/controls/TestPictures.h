// Pictures the canvas and scaler tests build: deterministic per seed.
#pragma once
#include <QImage>
#include <random>

// Noise in every channel: any resampling error shows somewhere.
inline QImage randomPicture(int w, int h, unsigned seed) {
    QImage img(w, h, QImage::Format_BGR888);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        uchar *row = img.scanLine(y);
        for (int i = 0; i < 3 * w; ++i) row[i] = static_cast<uchar>(rng());
    }
    return img;
}
