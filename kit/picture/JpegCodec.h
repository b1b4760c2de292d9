#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>

// libjpeg behind a C++ face: every failure becomes a picture::Error carrying libjpeg's
// message number; warnings (corrupt data, premature end) are let pass, as libjpeg intends.
namespace picture::jpeg {

struct Header {
    QSize size; // as stored, before orientation
    int components = 0;
    int orientation = 1; // EXIF: 1 upright .. 8; anything unreadable counts as 1
};

Header readHeader(const QByteArray& bytes);

// Decoded at scaleNum/8. Format_RGBX8888 or Format_RGB888.
QImage decode(const QByteArray& bytes, int scaleNum, QImage::Format format);

// The orientation tag of an APP1 segment's payload ("Exif\0\0" and a TIFF structure);
// 1 when there is none or it cannot be read.
int exifOrientation(const unsigned char* data, qsizetype size);

// Pixels as stored turned upright by an EXIF orientation.
QImage upright(const QImage& stored, int orientation);

// Baseline, quality 100, from 24-bit RGB pixels (Format_RGB888).
QByteArray encode(const QImage& rgb);

} // namespace picture::jpeg
