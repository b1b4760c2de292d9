// JPEG bytes as a catalogue record holds them.
#include "PictureChecks.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        fuzzcheck::exercise(picture::Picture::fromJpegBytes(bytes));
    } catch (const picture::Error&) {
    }
    return 0;
}
