#include "kit/picture/Limits.h"

#include <QCoreApplication>

namespace picture {

void checkSides(qint64 width, qint64 height)
{
    if (width > maxSide || height > maxSide)
        throw Error(
            QCoreApplication::translate("picture", "Picture too large: %1 × %2 pixels.").arg(width).arg(height));
}

void checkPixelLimit(qint64 width, qint64 height)
{
    checkSides(width, height);
    if (width * height > maxPixels)
        throw Error(
            QCoreApplication::translate("picture", "Picture too large: %1 × %2 pixels.").arg(width).arg(height));
}

void outOfMemory(qint64 width, qint64 height)
{
    throw Error(QCoreApplication::translate("picture", "Not enough memory for a picture of %1 × %2 pixels.")
                    .arg(width)
                    .arg(height));
}

} // namespace picture
