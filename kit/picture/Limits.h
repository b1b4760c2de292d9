#pragma once
#include <QtGlobal>
#include "kit/Error.h"

// What every picture reader agrees to hold, apart from the Picture value itself, so that the
// codecs and the file reader can refuse a picture without knowing that class.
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
// Refuses a picture of that size as too large.
[[noreturn]] void tooLarge(qint64 width, qint64 height);
// For a pixel buffer of that size that could not be had.
[[noreturn]] void outOfMemory(qint64 width, qint64 height);

} // namespace picture
