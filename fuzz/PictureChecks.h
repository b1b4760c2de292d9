#pragma once
// What every picture fuzzer does with a picture that loaded: draw it and convert it the way
// the catalogue does, and check the few promises the picture makes about sizes.
#include "kit/picture/Picture.h"

#include <cstdlib>
#include <cstdio>

namespace fuzzcheck {

inline void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

// Full decodes and re-encoding only below this; the scaled draws cover the large ones.
inline constexpr qint64 smallPixels = 512 * 512;
// Even at 1/8 a JPEG this large takes a tenth of a second to decode and would starve the
// search; for these only the header is read.
inline constexpr qint64 drawnPixels = 2048 * 2048;

inline void exercise(const picture::Picture& p)
{
    using picture::Picture;
    if (p.isEmpty()) return;
    const QSize size = p.size();
    const qint64 pixels = qint64(size.width()) * size.height();
    if (p.kind() == Picture::Kind::Jpeg && pixels > drawnPixels) return;
    for (const QSize target : {QSize(16, 16), QSize(120, 90), QSize(1, 300)}) {
        const int n = picture::jpegScaleFor(size, target);
        if (n == 8 && pixels > smallPixels) continue; // a full decode after all
        const QImage scaled = p.image(target);
        if (p.kind() == Picture::Kind::Jpeg) {
            require(scaled.size() == QSize((size.width() * n + 7) / 8, (size.height() * n + 7) / 8),
                    "a JPEG is drawn at the DCT scale it was asked for");
        }
    }
    if (pixels > smallPixels) return;
    const QImage full = p.image();
    require(full.size() == size, "the full picture has the size the header gave");
    const Picture jpeg = p.toJpeg();
    require(jpeg.kind() == Picture::Kind::Jpeg && jpeg.size() == size, "toJpeg keeps the size");
    // What we write must read back: an error here is ours, not the input's.
    try {
        const Picture again = Picture::fromJpegBytes(jpeg.jpegBytes());
        require(again.size() == size, "our own JPEG reads back at its size");
        require(again.image().size() == size, "our own JPEG decodes");
    } catch (const picture::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        require(false, "our own JPEG is refused");
    }
}

} // namespace fuzzcheck
