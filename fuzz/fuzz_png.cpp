// A .png file picked for a record.
#include "PictureFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzzcheck::PictureFile file("png");
    return fuzzcheck::loadAndExercise(file, data, size);
}
