#pragma once
// libjpeg itself, for what Qt's writer does not make: CMYK, and sizes whose pixels would not fit
// in memory at once.
#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <vector>
#include <jpeglib.h>

namespace support {

// A JPEG of w × h pixels all alike: `pixel` holds one byte per component of `space`. Written a
// row at a time, so its size costs one row of memory.
inline QByteArray flatJpeg(int w, int h, J_COLOR_SPACE space, const std::vector<unsigned char>& pixel)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = int(pixel.size());
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row;
    row.reserve(size_t(w) * pixel.size());
    for (int x = 0; x < w; ++x) row.insert(row.end(), pixel.begin(), pixel.end());
    while (c.next_scanline < c.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

} // namespace support
