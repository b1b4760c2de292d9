/*
 * Turns oversized dimensions and failed pixel allocations into translated Errors; the checks
 * simply return when a size fits.
 */
#include "kit/picture/Limits.h"

#include <QCoreApplication>

namespace picture {

void tooLarge(qint64 width, qint64 height)
{
    throw Error(QCoreApplication::translate("picture", "Picture too large: %1 × %2 pixels.").arg(width).arg(height));
}

void checkSides(qint64 width, qint64 height)
{
    if (width > maxSide || height > maxSide) tooLarge(width, height);
}

void checkPixelLimit(qint64 width, qint64 height)
{
    // Must come first: unsigned 32-bit sides from a header could overflow the qint64 product
    // below.
    checkSides(width, height);
    // 20000 × 6000 passes the side check but is refused here, at 120 million.
    if (width * height > maxPixels) tooLarge(width, height);
}

void outOfMemory(qint64 width, qint64 height)
{
    throw Error(QCoreApplication::translate("picture", "Not enough memory for a picture of %1 × %2 pixels.")
                    .arg(width)
                    .arg(height));
}

} // namespace picture
