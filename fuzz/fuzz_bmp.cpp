// A .bmp file picked for a record.
#include "PictureFile.h"

#include <QtEndian>

namespace {

// Qt fills a declared bitmap whole even when the file holds a few bytes of it: one that is
// big yet within our limit costs a large allocation per run and would starve the search.
// Refused ones are cheap and stay in.
bool slowToFill(const uint8_t* b, size_t n)
{
    if (n < 26 || b[0] != 'B' || b[1] != 'M') return false;
    qint64 w, h;
    if (qFromLittleEndian<quint32>(b + 14) == 12) {
        w = qFromLittleEndian<quint16>(b + 18);
        h = qFromLittleEndian<quint16>(b + 20);
    } else {
        w = qAbs(qint64(qFromLittleEndian<qint32>(b + 18)));
        h = qAbs(qint64(qFromLittleEndian<qint32>(b + 22)));
    }
    return w <= picture::maxSide && h <= picture::maxSide && w * h <= picture::maxPixels && w * h > 2048 * 2048;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzzcheck::PictureFile file("bmp");
    if (slowToFill(data, size)) return 0;
    return fuzzcheck::loadAndExercise(file, data, size);
}
