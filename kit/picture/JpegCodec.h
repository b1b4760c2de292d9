#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>

// libjpeg behind a C++ face: every failure becomes a picture::Error carrying libjpeg's
// message number; warnings (corrupt data, premature end) are let pass, as libjpeg intends.
namespace picture::jpeg {

struct Header {
    QSize size;
    int components = 0;
};

Header readHeader(const QByteArray& bytes);

// Decoded at scaleNum/8. Format_RGBX8888 or Format_RGB888.
QImage decode(const QByteArray& bytes, int scaleNum, QImage::Format format);

// Baseline, quality 100, from 24-bit RGB pixels (Format_RGB888).
QByteArray encode(const QImage& rgb);

} // namespace picture::jpeg
