#include "kit/picture/JpegCodec.h"
#include "kit/picture/Limits.h"

#include <QCoreApplication>
#include <QTransform>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

// Nothing with a destructor may live in a frame that longjmp crosses: the functions that
// call setjmp below take plain pointers only, and the C++ callers own every resource.

namespace picture::jpeg {
namespace {

enum class Stop { Error, TooManyScans, Damaged };

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    Stop stop;
    int scans;     // scans read so far
    qint64 work;   // blocks entropy-decoded so far
    qint64 budget; // blocks this file may cost
    qint64 width, height;
};

Error tooLittleData(qint64 width, qint64 height)
{
    return Error(
        QCoreApplication::translate("picture", "Damaged JPEG file: too little data for a picture of %1 × %2 pixels.")
            .arg(width)
            .arg(height));
}

// A progressive file may declare scan after scan of nothing and keep the decoder busy
// for minutes; real photographs have a dozen or so.
constexpr int maxScans = 100;

extern "C" void onError(j_common_ptr c)
{
    auto* em = reinterpret_cast<ErrorManager*>(c->err);
    em->stop = Stop::Error;
    std::longjmp(em->jump, 1);
}

// libjpeg fills what it cannot read with grey and goes on; we would rather keep the
// picture the user had. A few stray bytes before the end mark are an encoder's slip, and
// a missing end mark or a bad colour profile (which we do not use) loses no pixels.
bool isDamage(const jpeg_error_mgr& e)
{
    if (e.msg_code == JWRN_EXTRANEOUS_DATA) return e.msg_parm.i[1] != 0xD9 || e.msg_parm.i[0] > 16;
    if (e.msg_code == JWRN_BOGUS_ICC || e.msg_code < 0 || e.msg_code > e.last_jpeg_message) return false;
    // The arithmetic decoder's code is not in every build's header; the text is.
    return std::strncmp(e.jpeg_message_table[e.msg_code], "Corrupt JPEG data", 17) == 0;
}

extern "C" void onMessage(j_common_ptr c, int level)
{
    auto* em = reinterpret_cast<ErrorManager*>(c->err);
    if (level < 0 && isDamage(em->pub)) {
        em->stop = Stop::Damaged;
        std::longjmp(em->jump, 1);
    }
}
extern "C" void onOutput(j_common_ptr) {}

void setUp(ErrorManager& em)
{
    jpeg_std_error(&em.pub);
    em.pub.error_exit = onError;
    em.pub.emit_message = onMessage;
    em.pub.output_message = onOutput;
}

[[noreturn]] void fail(const ErrorManager& em)
{
    if (em.stop == Stop::TooManyScans && em.scans == 1) throw tooLittleData(em.width, em.height);
    if (em.stop == Stop::TooManyScans)
        throw Error(QCoreApplication::translate("picture", "Damaged JPEG file: too many scans (more than %1).")
                        .arg(em.scans - 1));
    if (em.stop == Stop::Damaged)
        throw Error(
            QCoreApplication::translate("picture", "Damaged JPEG file: spoiled picture data (JPEG warning #%1).")
                .arg(em.pub.msg_code));
    throw Error(QCoreApplication::translate("picture", "JPEG error #%1").arg(em.pub.msg_code));
}

// Zeroed, so destroying one whose creation failed half-way is harmless.
struct Decoder {
    jpeg_decompress_struct d{};
    ErrorManager em{};
    jpeg_progress_mgr progress{};
    ~Decoder() { jpeg_destroy_decompress(&d); }
};

qint64 blocksOf(const jpeg_component_info& c)
{
    const auto padded = [](qint64 n, int by) { return by > 0 ? (n + by - 1) / by * by : n; };
    return padded(c.width_in_blocks, c.h_samp_factor) * padded(c.height_in_blocks, c.v_samp_factor);
}

// Each scan walks every block of its components, however little data it carries: the
// work a file may ask for grows with its size, as an honest file's does.
qint64 workBudget(qint64 fileBytes) { return qMax<qint64>(4'000'000, 64 * fileBytes); }

// Called before every row of input: a new scan is charged in full when it starts.
extern "C" void onProgress(j_common_ptr c)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    auto* em = reinterpret_cast<ErrorManager*>(c->err);
    if (d->input_scan_number == em->scans) return;
    em->scans = d->input_scan_number;
    for (int i = 0; i < d->comps_in_scan; ++i) em->work += blocksOf(*d->cur_comp_info[i]);
    if (em->scans > maxScans || em->work > em->budget) {
        em->stop = Stop::TooManyScans;
        std::longjmp(em->jump, 1);
    }
}

// libjpeg refuses sides over 65500 itself, after it has read them: say so in our words.
[[noreturn]] void failDecoding(const Decoder& dec)
{
    if (dec.em.stop == Stop::Error && dec.em.pub.msg_code == JERR_IMAGE_TOO_BIG)
        checkSides(dec.d.image_width, dec.d.image_height);
    if (dec.em.stop == Stop::Error
        && (dec.em.pub.msg_code == JERR_NO_BACKING_STORE || dec.em.pub.msg_code == JERR_OUT_OF_MEMORY))
        outOfMemory(dec.d.image_width, dec.d.image_height);
    fail(dec.em);
}

bool isCmyk(const jpeg_decompress_struct* d)
{
    return d->jpeg_color_space == JCS_CMYK || d->jpeg_color_space == JCS_YCCK;
}

// Bytes of libjpeg's whole-image coefficient buffer, which it needs at any scale for a
// progressive file or one whose components come in scans of their own; a single
// interleaved scan is decoded a row at a time.
qint64 coefficientBytes(const jpeg_decompress_struct* d)
{
    if (!d->progressive_mode && d->comps_in_scan == d->num_components) return 0;
    qint64 total = 0;
    for (int i = 0; i < d->num_components; ++i) total += blocksOf(d->comp_info[i]) * qint64(sizeof(JBLOCK));
    return total;
}

// What a file of this size may make libjpeg hold. Its first scan of a component spends at
// least a bit on every block, and a block holds 128 bytes: a few kilobytes that declare a
// huge progressive picture are a trap, not a photograph.
qint64 coefficientLimit(qint64 fileBytes) { return qMin(maxDecodeBytes, 4 * 1024 * 1024 + 1024 * fileBytes); }

void checkCoefficients(const jpeg_decompress_struct* d, qint64 fileBytes, qint64 outputBytes)
{
    const qint64 coefficients = coefficientBytes(d);
    qint64 blocks = 0;
    for (int i = 0; i < d->num_components; ++i) blocks += blocksOf(d->comp_info[i]);
    if (coefficients + outputBytes > maxDecodeBytes) tooLarge(d->image_width, d->image_height);
    // Every block costs a Huffman-coded file two bits at least, so its pixels stay far below
    // this; an arithmetic-coded blank can claim any size in a few bytes.
    const bool plausible = coefficients <= coefficientLimit(fileBytes) && blocks <= workBudget(fileBytes)
                           && outputBytes <= 64 * 1024 * 1024 + 4096 * fileBytes;
    if (!plausible) throw tooLittleData(d->image_width, d->image_height);
}

// Header and output dimensions; scaleNum 0 leaves the decoder untouched after the header
// and keeps the APP1 segments for their orientation.
bool begin(Decoder* dec, const unsigned char* data, unsigned long size, int scaleNum, bool rgb888)
{
    if (setjmp(dec->em.jump)) return false;
    jpeg_create_decompress(&dec->d);
    // libjpeg's own net behind ours, with room for its row buffers.
    dec->d.mem->max_memory_to_use = long(coefficientLimit(qint64(size)) + 64 * 1024 * 1024);
    dec->em.budget = workBudget(qint64(size));
    dec->progress.progress_monitor = onProgress;
    dec->d.progress = &dec->progress;
    jpeg_mem_src(&dec->d, data, size);
    if (scaleNum == 0) jpeg_save_markers(&dec->d, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&dec->d, TRUE);
    dec->em.width = dec->d.image_width;
    dec->em.height = dec->d.image_height;
    if (scaleNum == 0) return true;
    dec->d.scale_num = unsigned(scaleNum);
    dec->d.scale_denom = 8;
    dec->d.out_color_space = isCmyk(&dec->d) ? JCS_CMYK : (rgb888 ? JCS_RGB : JCS_EXT_RGBX);
    jpeg_calc_output_dimensions(&dec->d);
    return true;
}

bool run(Decoder* dec, unsigned char* bits, qsizetype bytesPerLine)
{
    if (setjmp(dec->em.jump)) return false;
    jpeg_start_decompress(&dec->d);
    while (dec->d.output_scanline < dec->d.output_height) {
        JSAMPROW rows[4];
        const JDIMENSION left = dec->d.output_height - dec->d.output_scanline;
        const JDIMENSION count = left < 4 ? left : 4;
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = bits + qsizetype(dec->d.output_scanline + i) * bytesPerLine;
        // Never expected from a memory source; finish_decompress reports the shortfall.
        if (jpeg_read_scanlines(&dec->d, rows, count) == 0) break;
    }
    jpeg_finish_decompress(&dec->d);
    return true;
}

// Adobe writes CMYK inverted; anyone else writes it plain.
void cmykToRgb(QImage& image, bool inverted)
{
    for (int y = 0; y < image.height(); ++y) {
        uchar* p = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x, p += 4) {
            int c = p[0], m = p[1], yl = p[2], k = p[3];
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                yl = 255 - yl;
                k = 255 - k;
            }
            p[0] = uchar(c * k / 255);
            p[1] = uchar(m * k / 255);
            p[2] = uchar(yl * k / 255);
            p[3] = 255;
        }
    }
}

// Growable memory destination of our own: libjpeg's keeps the live buffer where an
// error exit cannot reach it.
struct Sink {
    jpeg_destination_mgr pub;
    unsigned char* data = nullptr;
    size_t capacity = 0;
};

extern "C" void sinkInit(j_compress_ptr c)
{
    auto* s = reinterpret_cast<Sink*>(c->dest);
    s->pub.next_output_byte = s->data;
    s->pub.free_in_buffer = s->capacity;
}

extern "C" boolean sinkGrow(j_compress_ptr c)
{
    auto* s = reinterpret_cast<Sink*>(c->dest);
    const size_t used = s->capacity;
    const size_t capacity = used * 2;
    auto* grown = static_cast<unsigned char*>(std::realloc(s->data, capacity));
    if (!grown) ERREXIT1(c, JERR_OUT_OF_MEMORY, 0);
    s->data = grown;
    s->capacity = capacity;
    s->pub.next_output_byte = grown + used;
    s->pub.free_in_buffer = capacity - used;
    return TRUE;
}

extern "C" void sinkTerm(j_compress_ptr) {}

struct Encoder {
    jpeg_compress_struct c{};
    ErrorManager em{};
    Sink sink{};
    ~Encoder()
    {
        jpeg_destroy_compress(&c);
        std::free(sink.data);
    }
};

bool compress(Encoder* enc, const unsigned char* bits, qsizetype bytesPerLine, int width, int height)
{
    if (setjmp(enc->em.jump)) return false;
    jpeg_create_compress(&enc->c);
    enc->c.dest = &enc->sink.pub;
    enc->c.image_width = JDIMENSION(width);
    enc->c.image_height = JDIMENSION(height);
    enc->c.input_components = 3;
    enc->c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&enc->c);
    jpeg_set_quality(&enc->c, 100, TRUE);
    jpeg_start_compress(&enc->c, TRUE);
    while (enc->c.next_scanline < enc->c.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(bits + qsizetype(enc->c.next_scanline) * bytesPerLine);
        jpeg_write_scanlines(&enc->c, &row, 1);
    }
    jpeg_finish_compress(&enc->c);
    return true;
}

} // namespace

Header readHeader(const QByteArray& bytes)
{
    Decoder dec;
    setUp(dec.em);
    dec.d.err = &dec.em.pub;
    if (!begin(&dec, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), 0, false))
        failDecoding(dec);
    checkCoefficients(&dec.d, bytes.size(), 0);
    Header header{QSize(int(dec.d.image_width), int(dec.d.image_height)), dec.d.num_components};
    for (jpeg_saved_marker_ptr m = dec.d.marker_list; m; m = m->next) {
        const int orientation = exifOrientation(m->data, qsizetype(m->data_length));
        if (orientation != 1) {
            header.orientation = orientation;
            break;
        }
    }
    return header;
}

int exifOrientation(const unsigned char* data, qsizetype size)
{
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
    const unsigned char* tiff = data + 6;
    const qint64 n = size - 6;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
    // Every offset in the file is the writer's word: read nothing outside the segment.
    const auto u16 = [&](qint64 at) -> qint64 {
        if (at < 0 || at + 2 > n) return -1;
        return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
    };
    const auto u32 = [&](qint64 at) -> qint64 {
        if (at < 0 || at + 4 > n) return -1;
        const qint64 a = u16(at), b = u16(at + 2);
        return little ? b << 16 | a : a << 16 | b;
    };
    if (u16(2) != 42) return 1;
    const qint64 ifd = u32(4);
    const qint64 count = u16(ifd);
    for (qint64 i = 0; i < count; ++i) {
        const qint64 entry = ifd + 2 + 12 * i;
        if (entry + 12 > n) break;
        if (u16(entry) != 0x0112) continue;
        const qint64 value = u16(entry + 8);
        return u16(entry + 2) == 3 && u32(entry + 4) == 1 && value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

QImage upright(const QImage& stored, int orientation)
{
    switch (orientation) {
    case 2: return stored.mirrored(true, false);
    case 3: return stored.mirrored(true, true);
    case 4: return stored.mirrored(false, true);
    case 5: return stored.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6: return stored.transformed(QTransform().rotate(90));
    case 7: return stored.transformed(QTransform().rotate(90)).mirrored(false, true);
    case 8: return stored.transformed(QTransform().rotate(270));
    default: return stored;
    }
}

QImage decode(const QByteArray& bytes, int scaleNum, QImage::Format format)
{
    Decoder dec;
    setUp(dec.em);
    dec.d.err = &dec.em.pub;
    const bool rgb888 = format == QImage::Format_RGB888;
    if (!begin(&dec, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), scaleNum, rgb888))
        failDecoding(dec);
    const bool cmyk = dec.d.out_color_space == JCS_CMYK;
    // CMYK for the store is converted through a second buffer.
    const int bytesPerPixel = cmyk ? (rgb888 ? 7 : 4) : (rgb888 ? 3 : 4);
    checkCoefficients(&dec.d, bytes.size(), qint64(dec.d.output_width) * dec.d.output_height * bytesPerPixel);
    QImage image(int(dec.d.output_width), int(dec.d.output_height), cmyk ? QImage::Format_RGBX8888 : format);
    if (image.isNull()) outOfMemory(dec.d.output_width, dec.d.output_height);
    if (!run(&dec, image.bits(), image.bytesPerLine())) failDecoding(dec);
    if (cmyk) {
        cmykToRgb(image, dec.d.saw_Adobe_marker);
        if (rgb888) image.convertTo(QImage::Format_RGB888);
    }
    return image;
}

QByteArray encode(const QImage& rgb)
{
    Q_ASSERT(rgb.format() == QImage::Format_RGB888);
    Encoder enc;
    setUp(enc.em);
    enc.c.err = &enc.em.pub;
    // Quality 100 lands near a third of the raw size; start there to spare most regrowth.
    enc.sink.capacity = size_t(rgb.width()) * size_t(rgb.height()) + 65536;
    enc.sink.data = static_cast<unsigned char*>(std::malloc(enc.sink.capacity));
    if (!enc.sink.data) outOfMemory(rgb.width(), rgb.height());
    enc.sink.pub.init_destination = sinkInit;
    enc.sink.pub.empty_output_buffer = sinkGrow;
    enc.sink.pub.term_destination = sinkTerm;
    if (!compress(&enc, rgb.constBits(), rgb.bytesPerLine(), rgb.width(), rgb.height())) fail(enc.em);
    const size_t used = enc.sink.capacity - enc.sink.pub.free_in_buffer;
    return QByteArray(reinterpret_cast<const char*>(enc.sink.data), qsizetype(used));
}

} // namespace picture::jpeg
