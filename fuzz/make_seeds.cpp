// Writes small valid inputs of every kind the fuzzers read into DIR/<fuzzer>/, so no binary
// sample has to live in the tree. Usage: make_seeds DIR
#include "theme/Skin.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

// Set by main before the first put, which builds each seed's path from it.
QDir root;

// Writes one seed, replacing a file of the same name. Empty bytes count as a failure like a file
// that cannot be opened or a short write: the program ends with status 1, so an encoder that
// produced nothing cannot pass unnoticed.
void put(const char* fuzzer, const QString& name, const QByteArray& bytes)
{
    root.mkpath(QString::fromLatin1(fuzzer));
    QFile file(root.filePath(QString::fromLatin1(fuzzer) + u'/' + name));
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "make_seeds: cannot write %s/%s\n", fuzzer, qPrintable(name));
        std::exit(1);
    }
}

// Something with edges and gradients, so every coder has work to do.
QImage sample(int w, int h, bool alpha)
{
    // Red grows with x, green with y, and blue flips between 30 and 220 like a chessboard.
    // Dividing by w and h keeps the values below 255: in a 16 by 12 picture, pixel (15, 11) gets
    // red 239, green 233 and blue 30.
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(
                x, y, qRgba(x * 255 / w, y * 255 / h, (x ^ y) & 1 ? 220 : 30, alpha ? (x + y) * 255 / (w + h) : 255));
    return image;
}

// ---- JPEG, through libjpeg so every layout we care about can be asked for.

struct JpegOptions {
    int components = 3; // 1, 3 or 4
    bool progressive = false;
    bool subsample = false; // 4:2:0 instead of 4:4:4
    bool adobe = true;      // CMYK only: with the Adobe marker (and so inverted)
    // MCUs between restart markers; 0 writes no markers.
    int restart = 0;
    // Arithmetic instead of Huffman entropy coding. A libjpeg without it raises an error, and jpeg
    // then returns no bytes.
    bool arithmetic = false;
    // Huffman tables computed from this picture instead of the standard ones.
    bool optimise = false;
};

// pub must stay the first member: libjpeg knows only the address of pub, and the casts from c->err
// back to JpegFail rely on both addresses being equal.
struct JpegFail {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit never returns, and its default ends the process. The jump lands
// in compressJpeg's setjmp, which then yields 1.
extern "C" void jpegFailed(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegFail*>(c->err)->jump, 1); }

// No destructors in this frame: longjmp leaves it.
bool compressJpeg(jpeg_compress_struct* c, const JpegOptions& o, const unsigned char* pixels, int w, int h,
                  unsigned char** out, unsigned long* outSize)
{
    // Must come before the first libjpeg call, since creating the compressor can already fail.
    // After an error this returns false and leaves all cleaning up to jpeg.
    if (setjmp(reinterpret_cast<JpegFail*>(c->err)->jump)) return false;
    jpeg_create_compress(c);
    // With a null buffer and size 0 libjpeg allocates the output itself with malloc; the caller
    // frees it.
    jpeg_mem_dest(c, out, outSize);
    c->image_width = JDIMENSION(w);
    c->image_height = JDIMENSION(h);
    c->input_components = o.components;
    // Has to be set before jpeg_set_defaults, which picks the file's colour space from it. The
    // settings further down have to follow that call, or the defaults would overwrite them.
    c->in_color_space = o.components == 1 ? JCS_GRAYSCALE : o.components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(c);
    jpeg_set_quality(c, 85, TRUE);
    if (o.components == 4) c->write_Adobe_marker = o.adobe ? TRUE : FALSE;
    // The defaults for colour sample luma 2 by 2 against 1 by 1 chroma, which is 4:2:0. Factors of
    // 1 for all three components give 4:4:4.
    if (o.components == 3 && !o.subsample)
        for (int i = 0; i < 3; ++i) c->comp_info[i].h_samp_factor = c->comp_info[i].v_samp_factor = 1;
    if (o.progressive) jpeg_simple_progression(c);
    c->restart_interval = unsigned(o.restart);
    c->arith_code = o.arithmetic ? TRUE : FALSE;
    c->optimize_coding = o.optimise ? TRUE : FALSE;
    jpeg_start_compress(c, TRUE);
    // jpeg_write_scanlines advances next_scanline, which ends the loop. Rows lie back to back
    // without padding, so row n starts at n * w * components. The const_cast only satisfies the
    // API's type; the row is read, not written.
    while (c->next_scanline < c->image_height) {
        JSAMPROW row = const_cast<unsigned char*>(pixels + size_t(c->next_scanline) * size_t(w) * size_t(o.components));
        jpeg_write_scanlines(c, &row, 1);
    }
    // Flushes the last bytes and sets the final buffer and size, so out and outSize count only
    // after this call.
    jpeg_finish_compress(c);
    return true;
}

// Encodes the sample picture in the layout o asks for, and returns an empty array if libjpeg
// reports an error. The vector and the image live here because a longjmp out of compressJpeg would
// skip their destructors there.
QByteArray jpeg(int w, int h, const JpegOptions& o)
{
    const QImage image = sample(w, h, false);
    std::vector<unsigned char> pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Samples are packed pixel by pixel in the order in_color_space promises. For CMYK the
            // first three are 255 minus red, green and blue, and black rises by 4 per column,
            // which fits a byte up to a width of 64.
            const QRgb p = image.pixel(x, y);
            if (o.components == 1) pixels.push_back(uchar(qGray(p)));
            else if (o.components == 3)
                pixels.insert(pixels.end(), {uchar(qRed(p)), uchar(qGreen(p)), uchar(qBlue(p))});
            else
                pixels.insert(pixels.end(),
                              {uchar(255 - qRed(p)), uchar(255 - qGreen(p)), uchar(255 - qBlue(p)), uchar(x * 4)});
        }
    // Zeroed, so that jpeg_destroy_compress finds a null memory manager and does nothing if
    // creation failed early.
    jpeg_compress_struct c{};
    JpegFail fail{};
    c.err = jpeg_std_error(&fail.pub);
    // Must follow jpeg_std_error, which fills in every handler, error_exit among them.
    fail.pub.error_exit = jpegFailed;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const bool ok = compressJpeg(&c, o, pixels.data(), w, h, &out, &outSize);
    // Runs after success and failure alike. It releases libjpeg's own memory but not out, which is
    // copied into bytes and then freed.
    jpeg_destroy_compress(&c);
    QByteArray bytes = ok ? QByteArray(reinterpret_cast<const char*>(out), qsizetype(outSize)) : QByteArray();
    std::free(out);
    return bytes;
}

// ---- PNG, through Qt's writer, which the reader under test will meet most.

QByteArray qtEncoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The buffer writes straight into bytes. A format Qt cannot write leaves it empty, and put
    // then stops the program.
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

// ---- BMP, written by hand: Qt's writer only ever writes one or two of the layouts.

void le16(QByteArray& b, int v)
{
    char s[2];
    qToLittleEndian<quint16>(quint16(v), s);
    // The count is given because the value may contain zero bytes, at which a plain append would
    // stop.
    b.append(s, 2);
}
void le32(QByteArray& b, qint64 v)
{
    char s[4];
    // A negative value wraps to two's complement, as a top-down height needs: -9 becomes F7 FF FF
    // FF.
    qToLittleEndian<quint32>(quint32(v), s);
    b.append(s, 4);
}

// bits 1, 4, 8, 16 (5-6-5 bitfields), 24 or 32; coreHeader: the 12-byte OS/2 header.
QByteArray bmp(int w, int h, int bits, bool topDown = false, bool coreHeader = false)
{
    const QImage image = sample(w, h, false);
    // Up to 8 bits a pixel is an index into a full palette, so 4 bits give 16 entries; deeper
    // pixels carry their colour and have no palette.
    const int colours = bits <= 8 ? 1 << bits : 0;
    // Palette entries are blue, green, red, with a fourth reserved byte only under the 40-byte
    // header.
    const int entry = coreHeader ? 3 : 4;
    const int headerSize = coreHeader ? 12 : 40;
    const int masks = bits == 16 ? 12 : 0;
    // Rows are padded to a multiple of 4 bytes: 13 pixels of 24 bits take 39 bytes, and (312 + 31)
    // / 32 * 4 gives 40.
    const int stride = ((w * bits + 31) / 32) * 4;
    // Pixels start after the 14-byte file header, the info header, the masks and the palette. With
    // 8 bits that is 14 + 40 + 256 * 4 = 1078, or 14 + 12 + 256 * 3 = 794 with the core header.
    const int offset = 14 + headerSize + masks + colours * entry;
    QByteArray b("BM");
    le32(b, offset + stride * h);
    le32(b, 0);
    le32(b, offset);
    le32(b, headerSize);
    // The core header has unsigned 16-bit sizes, so it cannot mark top-down rows with a negative
    // height; main pairs it with bottom-up rows only.
    if (coreHeader) {
        le16(b, w);
        le16(b, h);
        le16(b, 1);
        le16(b, bits);
    } else {
        le32(b, w);
        le32(b, topDown ? -h : h);
        le16(b, 1);
        le16(b, bits);
        le32(b, bits == 16 ? 3 : 0); // BI_BITFIELDS or BI_RGB
        le32(b, stride * h);
        le32(b, 2835);
        le32(b, 2835);
        le32(b, colours);
        le32(b, 0);
    }
    // The red, green and blue masks, matching how case 16 below packs a pixel.
    if (bits == 16) {
        le32(b, 0xF800);
        le32(b, 0x07E0);
        le32(b, 0x001F);
    }
    for (int i = 0; i < colours; ++i) {
        // Spreads the entries evenly over 0 to 255: steps of 17 for 16 colours, just 0 and 255 for
        // two. A palette has at least two entries, so the divisor is never zero.
        const int v = i * 255 / (colours - 1);
        b.append(char(v));
        b.append(char(255 - v));
        b.append(char(v / 2));
        if (!coreHeader) b.append(char(0));
    }
    for (int row = 0; row < h; ++row) {
        // Bottom-up files store the last row first: with h = 7, row 0 of the file is y = 6.
        const int y = topDown ? row : h - 1 - row;
        // Zero-filled, so the padding is defined and the 1-bit and 4-bit cases can OR their pixels
        // in.
        QByteArray line(stride, '\0');
        for (int x = 0; x < w; ++x) {
            const QRgb p = image.pixel(x, y);
            // Scales grey to 0 through colours - 1: grey 200 with 16 colours gives 12. Without a
            // palette it is 0 and unused.
            const int index = qGray(p) * colours / 256;
            switch (bits) {
            // The leftmost pixel takes the highest bit: x = 9 goes to byte 1, shifted by 6.
            case 1: line[x / 8] = char(line[x / 8] | (index << (7 - x % 8))); break;
            // An even x takes the high half of the byte, an odd x the low half.
            case 4: line[x / 2] = char(line[x / 2] | (index << (x % 2 ? 0 : 4))); break;
            case 8: line[x] = char(index); break;
            case 16: {
                // Red 239, green 233 and blue 30 become 29, 58 and 3, packed as 0xEF43 and stored
                // low byte first.
                const int v = (qRed(p) >> 3) << 11 | (qGreen(p) >> 2) << 5 | qBlue(p) >> 3;
                line[2 * x] = char(v & 0xFF);
                line[2 * x + 1] = char(v >> 8);
                break;
            }
            default:
                line[x * (bits / 8)] = char(qBlue(p));
                line[x * (bits / 8) + 1] = char(qGreen(p));
                line[x * (bits / 8) + 2] = char(qRed(p));
                if (bits == 32) line[x * 4 + 3] = char(0xFF);
            }
        }
        b += line;
    }
    return b;
}

// 8-bit run-length coded: runs, an absolute stretch, a jump, the end.
QByteArray bmpRle8()
{
    QByteArray pixels;
    const auto add = [&](std::initializer_list<int> v) {
        for (int c : v) pixels.append(char(c));
    };
    // Rows are counted from the bottom, and this fills row 0. An absolute stretch of 4 indices has
    // an even length and needs no padding byte; together with the run of 4 after it, it fills row
    // 1. The jump and the end of line each move up a row, so row 2 gets no pixels and the last run
    // fills row 3.
    add({8, 1, 0, 0});             // a run of 8, end of line
    add({0, 4, 2, 3, 2, 3});       // absolute: 4 pixels
    add({4, 1, 0, 2, 1, 1, 0, 0}); // run, jump by (1,1), end of line
    add({8, 3, 0, 1});             // run, end of bitmap
    QByteArray b("BM");
    // The pixels start at 14 + 40 + 16 = 70.
    const int colours = 4, offset = 14 + 40 + colours * 4;
    le32(b, offset + pixels.size());
    le32(b, 0);
    le32(b, offset);
    le32(b, 40);
    // 8 pixels wide and 4 high; the positive height means bottom-up rows, which run-length coding
    // requires.
    le32(b, 8);
    le32(b, 4);
    le16(b, 1);
    le16(b, 8);
    le32(b, 1); // BI_RLE8
    le32(b, pixels.size());
    le32(b, 2835);
    le32(b, 2835);
    le32(b, colours);
    le32(b, 0);
    // Four greys, from 0x000000 in steps to 0xC0C0C0, with the reserved top byte left zero.
    for (int i = 0; i < colours; ++i) le32(b, qint64(i) * 0x404040);
    return b + pixels;
}

// ---- Texts.

QByteArray joined(std::initializer_list<std::string> parts, char separator)
{
    std::string s;
    bool first = true;
    for (const std::string& p : parts) {
        if (!first) s += separator;
        s += p;
        first = false;
    }
    // The size is passed on so that NUL separators survive. A separator stands only between parts,
    // none after the last.
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    root = QDir(QString::fromLocal8Bit(argv[1]));
    // Creates DIR itself, with its parents, if it is not there yet.
    root.mkpath(QStringLiteral("."));

    const struct {
        // Options left out of an entry keep the defaults of JpegOptions. Many sizes are not
        // multiples of the block size, so edge blocks are partly filled: 17 by 11 needs 3 by 2
        // blocks of 8. The restart entry has 3 by 2 MCUs of 16 pixels, with a marker between
        // neighbours.
        const char* name;
        int w, h;
        JpegOptions o;
    } jpegs[] = {
        {"baseline.jpg", 17, 11, {}},
        {"baseline-420.jpg", 33, 18, {.subsample = true}},
        {"progressive.jpg", 24, 16, {.progressive = true}},
        {"progressive-420.jpg", 19, 23, {.progressive = true, .subsample = true}},
        {"grey.jpg", 16, 9, {.components = 1}},
        {"grey-progressive.jpg", 9, 16, {.components = 1, .progressive = true}},
        {"cmyk-adobe.jpg", 12, 10, {.components = 4}},
        {"cmyk-plain.jpg", 10, 12, {.components = 4, .adobe = false}},
        {"restart.jpg", 40, 24, {.subsample = true, .restart = 1}},
        {"optimised.jpg", 20, 20, {.optimise = true}},
        {"arithmetic.jpg", 16, 16, {.arithmetic = true}},
        {"one-pixel.jpg", 1, 1, {}},
    };
    for (const auto& j : jpegs) {
        // The test for empty bytes has to come before put, which would end the program and lose
        // the seeds still to come.
        const QByteArray bytes = jpeg(j.w, j.h, j.o);
        if (!bytes.isEmpty()) // a libjpeg built without arithmetic coding says no
            put("fuzz_jpeg", QString::fromLatin1(j.name), bytes);
    }
    // A phone's photo turned a quarter: APP1, "Exif", one IFD entry 0x0112 = 6 (little-endian).
    static const char exif[] = "\xFF\xE1\x00\x22"
                               "Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0";
    const QByteArray turned = jpeg(17, 11, {});
    // The segment goes right behind the two-byte start marker. Its length field 0x22 is 34: 2 for
    // itself, 6 for the Exif mark, 8 for the TIFF header, 2 + 12 for the entry count and entry, 4
    // for the next-IFD offset. sizeof - 1 keeps the inner NULs and drops the literal's own. The
    // literal is split after \x22 because the E would be read as another hex digit.
    put("fuzz_jpeg", QStringLiteral("exif-orientation.jpg"),
        turned.left(2) + QByteArray(exif, sizeof exif - 1) + turned.mid(2));

    QImage palette = sample(16, 12, false).convertToFormat(QImage::Format_Indexed8);
    // The image format decides which PNG layout Qt writes, hence the conversions: indexed, 8-bit
    // grey, 1 bit a pixel and 16 bits a channel.
    put("fuzz_png", QStringLiteral("rgb.png"), qtEncoded(sample(16, 12, false), "png"));
    put("fuzz_png", QStringLiteral("alpha.png"), qtEncoded(sample(12, 16, true), "png"));
    put("fuzz_png", QStringLiteral("palette.png"), qtEncoded(palette, "png"));
    put("fuzz_png", QStringLiteral("grey.png"),
        qtEncoded(sample(9, 7, false).convertToFormat(QImage::Format_Grayscale8), "png"));
    put("fuzz_png", QStringLiteral("mono.png"),
        qtEncoded(sample(13, 5, false).convertToFormat(QImage::Format_Mono), "png"));
    put("fuzz_png", QStringLiteral("deep.png"),
        qtEncoded(sample(6, 6, true).convertToFormat(QImage::Format_RGBA64), "png"));

    // Most widths here leave a row that needs padding, such as 9 pixels of 4 bits: 5 bytes stored
    // as 8.
    put("fuzz_bmp", QStringLiteral("rgb24.bmp"), bmp(13, 7, 24));
    put("fuzz_bmp", QStringLiteral("rgb32.bmp"), bmp(8, 8, 32));
    put("fuzz_bmp", QStringLiteral("rgb32-top-down.bmp"), bmp(5, 9, 32, true));
    put("fuzz_bmp", QStringLiteral("palette8.bmp"), bmp(11, 6, 8));
    put("fuzz_bmp", QStringLiteral("palette4.bmp"), bmp(9, 5, 4));
    put("fuzz_bmp", QStringLiteral("mono.bmp"), bmp(17, 3, 1));
    put("fuzz_bmp", QStringLiteral("bitfields565.bmp"), bmp(7, 7, 16));
    put("fuzz_bmp", QStringLiteral("core24.bmp"), bmp(6, 4, 24, false, true));
    put("fuzz_bmp", QStringLiteral("core8.bmp"), bmp(6, 4, 8, false, true));
    put("fuzz_bmp", QStringLiteral("rle8.bmp"), bmpRle8());
    put("fuzz_bmp", QStringLiteral("qt.bmp"), qtEncoded(sample(10, 10, false), "bmp"));

    // pattern NUL text NUL escape
    const struct {
        const char* name;
        // A third part is the escape character. In "100!%%" the "!" makes the first percent sign
        // literal and the second stays a wildcard, so it fits "100% сделано". The dangling entry
        // ends in an escape with nothing behind it.
        QByteArray bytes;
    } likes[] = {
        {"contains", joined({"%рез%", "РЕЗИСТОР 10к"}, '\0')},
        {"latin", joined({"%Res%", "resistor"}, '\0')},
        {"one", joined({"к_т", "КОТ"}, '\0')},
        {"runs", joined({"%1%0%", "100 Ом"}, '\0')},
        {"yo", joined({"%ё%", "ЁМКОСТЬ ёж"}, '\0')},
        {"prefix", joined({"LM7%", "lm7805"}, '\0')},
        {"escape", joined({"100!%%", "100% сделано", "!"}, '\0')},
        {"escape-cyrillic", joined({"aжbж_", "ab_", "ж"}, '\0')},
        {"dangling", joined({"abc\\", "abc", "\\"}, '\0')},
        {"greek", joined({"%ΣΊΣ%", "σίσυφος"}, '\0')},
        {"broken-utf8", joined({"%\xD0%", "\xD0\xD0\xE2\x82"}, '\0')},
    };
    for (const auto& l : likes) put("fuzz_like", QString::fromLatin1(l.name), l.bytes);

    // Three texts, each ended as FuzzedDataProvider reads them: a backslash and one byte.
    const struct {
        const char* name;
        QByteArray bytes;
    } orders[] = {
        {"cyrillic", joined({"Ёмкость", "ежевика", "ЕЛКА"}, '\\')},
        {"mixed", joined({"резистор 10k", "Резистор 10K", "LED"}, '\\')},
        {"yo", joined({"ёлка", "елка", "Ёлка"}, '\\')},
        {"latin", joined({"Zener", "diode", "10k"}, '\\')},
        {"greek-kelvin", joined({"\xE2\x84\xAA", "k", "ΣΑΣ"}, '\\')},
        {"broken", joined({"\xD0", "\xFF\xFE", "\xE2\x82"}, '\\')},
    };
    for (const auto& o : orders) put("fuzz_text_order", QString::fromLatin1(o.name), o.bytes);

    for (const QString& name : theme::builtInSkinNames()) {
        QFile file(theme::builtInSkinPath(name));
        // A built-in skin that cannot be read ends the run with status 1; seeds written before it
        // stay in place.
        if (!file.open(QIODevice::ReadOnly)) return 1;
        put("fuzz_skin", theme::skinFileName(name), file.readAll());
    }
    // A small skin that packs in edge cases: an eight-digit colour, a closing brace inside a style
    // sheet comment, a placeholder with and without inner spaces, and a line after the end mark.
    const QByteArray small =
        "[skin]\nformat = 1\nname = Small\n[colours]\nwindow = #101010\nwindow-text = #eeeeee\nbase = #000000\n"
        "alternate-base = #111111\ntext = #eeeeee\nbutton = #333333\nbutton-text = #ffffff\nhighlight = #884422\n"
        "highlighted-text = #ffffff\nlink = #88aaff\ntooltip-base = #222222\ntooltip-text = #ffffff\n"
        "disabled-text = #777777\nedge = #80ff0000\n[stylesheet]\nQWidget { color: ${text}; /* } */ }\n"
        "QPushButton[flat=\"true\"] { border: 1px solid ${ edge }; }\n[end]\n# done\n";
    put("fuzz_skin", QStringLiteral("small.vskin"), small);
    put("fuzz_skin", QStringLiteral("cut-short.vskin"), small.left(small.indexOf("[end]")));
    // replace changes the array it is called on, so it works on a copy.
    put("fuzz_skin", QStringLiteral("crlf.vskin"), QByteArray(small).replace("\n", "\r\n"));
    return 0;
}
