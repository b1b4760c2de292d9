#pragma once
// Pictures made on the spot, so no binary fixture has to live in the tree.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <QtEndian>
#include <vector>

namespace support {

inline QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (QByteArray(format) == "jpeg") writer.setQuality(90);
    writer.write(image);
    return bytes;
}

// Four flat quarters, so a JPEG of it keeps its colours to within a step or two.
inline QImage quarters(int w, int h, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y,
                           x < w / 2 ? (y < h / 2 ? qRgb(200, 30, 30) : qRgb(30, 200, 30))
                                     : (y < h / 2 ? qRgb(30, 30, 200) : qRgb(240, 240, 240)));
    return image;
}

// What a JPEG's markers say about how it was written.
struct JpegLayout {
    bool baseline = false;
    bool progressive = false;
    int components = 0;
    std::vector<int> quant; // every quantisation table entry
};

inline JpegLayout layoutOf(const QByteArray& b)
{
    JpegLayout l;
    const auto at = [&](int i) { return int(uchar(b[i])); };
    int i = 2;
    while (i + 4 <= b.size() && at(i) == 0xFF) {
        const int marker = at(i + 1);
        const int len = at(i + 2) << 8 | at(i + 3);
        if (marker == 0xDA) break;
        const int body = i + 4, end = i + 2 + len;
        if (end > b.size()) break;
        if (marker == 0xC0 || marker == 0xC2) {
            l.baseline = marker == 0xC0;
            l.progressive = marker == 0xC2;
            l.components = at(body + 5);
        }
        if (marker == 0xDB) {
            for (int j = body; j < end;) {
                const bool wide = at(j) >> 4;
                ++j;
                for (int k = 0; k < 64; ++k, j += wide ? 2 : 1)
                    l.quant.push_back(wide ? (at(j) << 8 | at(j + 1)) : at(j));
            }
        }
        i = end;
    }
    return l;
}

// A copy of a JPEG whose frame header declares another size.
inline QByteArray withDeclaredSize(QByteArray b, int w, int h)
{
    for (int i = 2; i + 9 < b.size(); ++i) {
        if (uchar(b[i]) == 0xFF && (uchar(b[i + 1]) == 0xC0 || uchar(b[i + 1]) == 0xC2)) {
            b[i + 5] = char(h >> 8);
            b[i + 6] = char(h);
            b[i + 7] = char(w >> 8);
            b[i + 8] = char(w);
            break;
        }
    }
    return b;
}

} // namespace support
