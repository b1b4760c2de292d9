#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include "kit/Error.h"

namespace picture {

using Error = kit::Error;

// Largest bitmap we agree to hold in memory; a header claiming more is refused before
// any pixel buffer exists.
inline constexpr qint64 maxPixels = 100'000'000;
inline constexpr int maxSide = 65500;
// A JPEG is bounded instead by what one decode at its drawn scale needs, all buffers counted.
inline constexpr qint64 maxDecodeBytes = qint64(1) << 30;
// Throws Error when a picture of that size may not be held.
void checkPixelLimit(qint64 width, qint64 height);
void checkSides(qint64 width, qint64 height);
// For a pixel buffer of that size that could not be had.
[[noreturn]] void outOfMemory(qint64 width, qint64 height);

// A picture as the catalogue keeps it. A value: copies are independent (the pixels are
// shared until one side changes, which none of the members below does).
//
// A JPEG keeps its file bytes and is decoded on demand at the scale it is drawn, so a
// small preview of a large photo never costs the full decode.
class Picture {
public:
    enum class Kind { Empty, Jpeg, Bitmap, Png, Icon, Metafile, Tiff };

    Picture() = default;

    // Decoder chosen by the extension (any case). Zero-length file: an Empty picture.
    static Picture loadFromFile(const QString& path);
    // Header is checked now; pixels are decoded when first asked for.
    static Picture fromJpegBytes(const QByteArray& bytes);
    // A bitmap holding these pixels (Empty for a null image).
    static Picture fromImage(const QImage& image);
    // A picture compiled into the program (":/..."), loaded as loadFromFile would.
    static Picture fromResource(const QString& path);

    Kind kind() const { return kind_; }
    // Class-like name of the kind ("TJPEGImage", "TBitmap", ...); empty for Empty.
    QString kindName() const;
    bool isEmpty() const { return kind_ == Kind::Empty; }
    // Full size, upright; for a JPEG taken from its header and its EXIF orientation.
    // Invalid for a kind we keep undecoded.
    QSize size() const { return size_; }
    bool hasAlpha() const;

    // Upright pixels at least as large as target (a JPEG uses the smallest DCT scale that still
    // covers it); full size when target is empty. Null for Empty and undecodable kinds.
    QImage image(QSize target = {}) const;

    // Its pixels have come out whole once (or it is our own encoding), so drawing it again
    // at another scale is not expected to fail.
    bool decodedOnce() const { return kind_ != Kind::Jpeg || decoded_; }

    // A JPEG's file bytes; other kinds: the bytes they were loaded from, if any.
    QByteArray jpegBytes() const { return kind_ == Kind::Jpeg ? bytes_ : QByteArray(); }
    QByteArray bytes() const { return bytes_; }

    // Re-encoded upright (without orientation tag) at quality 100, baseline, colour. Alpha is dropped: the RGB channels of
    // the unpremultiplied pixels are kept as they are, not blended with any background.
    Picture toJpeg() const;

    // Writes bytes() atomically (temporary file in the same folder, then rename). A bitmap
    // made from pixels is written as PNG. The old file stays intact on failure.
    void saveToFile(const QString& path) const;

private:
    Kind kind_ = Kind::Empty;
    QByteArray bytes_;
    QSize size_;
    QImage pixels_; // decoded kinds other than JPEG

    // Last JPEG decode and the DCT numerator (of 8) it was made at.
    mutable QImage cache_;
    mutable int cacheScale_ = 0;
    mutable bool decoded_ = false;
    int orientation_ = 1; // a JPEG's EXIF orientation, applied after every decode
};

// The scale numerator n (of 8) that libjpeg would use for a picture of this size so that
// its output still covers target; 8 when target is empty or larger than the picture.
int jpegScaleFor(QSize full, QSize target);

} // namespace picture
