#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include "kit/picture/Limits.h"

namespace picture {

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

    Kind kind() const { return m_kind; }
    // Class-like name of the kind ("TJPEGImage", "TBitmap", ...); empty for Empty.
    QString kindName() const;
    bool isEmpty() const { return m_kind == Kind::Empty; }
    // Full size, upright; for a JPEG taken from its header and its EXIF orientation.
    // Invalid for a kind we keep undecoded.
    QSize size() const { return m_size; }
    bool hasAlpha() const;

    // Upright pixels at least as large as target (a JPEG uses the smallest DCT scale that still
    // covers it); full size when target is empty. Null for Empty and undecodable kinds.
    QImage image(QSize target = {}) const;

    // Its pixels have come out whole once (or it is our own encoding), so drawing it again
    // at another scale is not expected to fail.
    bool decodedOnce() const { return m_kind != Kind::Jpeg || m_decoded; }

    // A JPEG's file bytes; other kinds: the bytes they were loaded from, if any.
    QByteArray jpegBytes() const { return m_kind == Kind::Jpeg ? m_bytes : QByteArray(); }
    QByteArray bytes() const { return m_bytes; }

    // Re-encoded upright (without orientation tag) at quality 100, baseline, colour. Alpha is dropped: the RGB channels
    // of the unpremultiplied pixels are kept as they are, not blended with any background.
    Picture toJpeg() const;

    // Writes bytes() atomically (temporary file in the same folder, then rename). A bitmap
    // made from pixels is written as PNG. The old file stays intact on failure.
    void saveToFile(const QString& path) const;

private:
    Kind m_kind = Kind::Empty;
    QByteArray m_bytes;
    QSize m_size;
    QImage m_pixels; // decoded kinds other than JPEG

    // Last JPEG decode and the DCT numerator (of 8) it was made at.
    mutable QImage m_cache;
    mutable int m_cacheScale = 0;
    mutable bool m_decoded = false;
    int m_orientation = 1; // a JPEG's EXIF orientation, applied after every decode
};

// The scale numerator n (of 8) that libjpeg would use for a picture of this size so that
// its output still covers target; 8 when target is empty or larger than the picture.
int jpegScaleFor(QSize full, QSize target);

} // namespace picture
