/*
 * Tests pictures from loading to saving as JPEG: files written to a temporary directory are loaded
 * by extension, their kind, size and decoded image are checked, and toJpeg output is read back.
 * Loading a JPEG and decoding it are separate steps: the size is known from the header, while
 * faults in the scan data surface when image is called. Refusals are exceptions whose text is
 * compared through errorOf, so the wording of messages is part of what is fixed here. Hostile
 * input is also held to a memory limit, measured by peakmemory.
 */
#include "PeakMemory.h"
#include "kit/picture/Picture.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/FlatJpeg.h"
#include "tests/support/Files.h"
#include "tests/support/Pictures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <jerror.h>
#include <jpeglib.h>

using picture::Picture;
using Kind = picture::Picture::Kind;
using namespace support;

namespace {

// Each test gets its own temporary directory, which QTemporaryDir deletes when the fixture is
// destroyed. put returns the full path of the file it wrote, and a name may be used again, as the
// damaged file rounds do.
class PictureFiles : public ::testing::Test {
protected:
    QString put(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        writeFile(path, bytes);
        return path;
    }
    QTemporaryDir dir;
};

QImage withAlpha()
{
    QImage image(20, 10, QImage::Format_ARGB32);
    image.fill(qRgba(0, 0, 255, 128));
    // This pixel is fully transparent but still red. The format is not premultiplied, so the
    // colour survives under zero alpha.
    image.setPixel(0, 0, qRgba(255, 0, 0, 0));
    return image;
}

} // namespace

TEST_F(PictureFiles, LoadsByExtensionWhateverItsCase)
{
    const struct {
        const char* name;
        QByteArray bytes;
        Kind kind;
        // These names are also part of the refusal messages of toJpeg, for example "Cannot assign
        // a TIcon to a TJPEGImage".
        const char* kindName;
        QSize size;
        bool alpha;
    } cases[] = {
        {"a.jpg", encoded(quarters(64, 48), "jpeg"), Kind::Jpeg, "TJPEGImage", {64, 48}, false},
        {"B.JPEG", encoded(quarters(30, 20), "jpeg"), Kind::Jpeg, "TJPEGImage", {30, 20}, false},
        {"c.Png", encoded(withAlpha(), "png"), Kind::Png, "TPngImage", {20, 10}, true},
        {"d.bmp", encoded(quarters(7, 5), "bmp"), Kind::Bitmap, "TBitmap", {7, 5}, false},
        {"e.ICO", encoded(withAlpha().scaled(16, 16), "ico"), Kind::Icon, "TIcon", {16, 16}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture p = Picture::loadFromFile(put(QString::fromLatin1(c.name), c.bytes));
        EXPECT_EQ(p.kind(), c.kind);
        EXPECT_EQ(p.kindName(), QLatin1String(c.kindName));
        EXPECT_EQ(p.size(), c.size);
        EXPECT_EQ(p.hasAlpha(), c.alpha);
        // The size above may come from the header alone; this one is the size of the pixels really
        // decoded.
        EXPECT_EQ(p.image().size(), c.size);
    }
}

TEST_F(PictureFiles, ZeroLengthFileIsAnEmptyPicture)
{
    for (const char* name : {"z.jpg", "z.jpeg", "z.png", "z.bmp", "z.ico", "z.wmf", "z.tif"}) {
        SCOPED_TRACE(name);
        const Picture p = Picture::loadFromFile(put(QString::fromLatin1(name), {}));
        EXPECT_TRUE(p.isEmpty());
        EXPECT_TRUE(p.image().isNull());
        // An empty picture converts to an empty picture without an error, even for wmf and tif,
        // whose non-empty files are refused by toJpeg.
        EXPECT_TRUE(p.toJpeg().isEmpty());
    }
}

TEST_F(PictureFiles, RefusesWithTheExactText)
{
    const QByteArray jpeg = encoded(quarters(16, 16), "jpeg");
    QByteArray badMarker = jpeg.left(20);
    // Bytes 0 and 1 are the start mark, byte 2 is the 0xFF that opens the first segment and byte 3
    // is its marker code.
    badMarker[3] = char(0x01); // the first segment's marker is no marker at all
    QByteArray badHeader = jpeg;
    // Finds the baseline frame header, FF C0. Two marker bytes and two length bytes come before
    // the sample precision, hence the offset of 4.
    for (int i = 2; i + 1 < badHeader.size(); ++i) {
        if (uchar(badHeader[i]) == 0xFF && uchar(badHeader[i + 1]) == 0xC0) {
            badHeader[i + 4] = 12; // 12-bit samples
            break;
        }
    }
    // The directory and the pipe carry a good extension, so only a look at what the path refers to
    // can refuse them. An ordinary blocking open of a pipe with no writer would hang the test.
    QDir(dir.path()).mkdir(QStringLiteral("57.jpg"));
#ifndef _WIN32
    ::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo.jpg"))).constData(), 0600);
#endif
    const QString root = dir.path();
    const struct {
        const char* name;
        // Left empty, no file is written. That suits missing.png, the directory and the pipe made
        // above, and x.GIF, whose extension must be refused without a file of that name having
        // been written.
        QByteArray bytes;
        QString message;
    } cases[] = {
        {"x.gif", encoded(quarters(4, 4), "png"), "Unknown picture file extension (.gif)"},
        {"x.GIF", {}, "Unknown picture file extension (.GIF)"},
        {"x.jpg.txt", jpeg, "Unknown picture file extension (.txt)"},
        {"noext", jpeg, "Unknown picture file extension (.)"},
        {"text.jpg", "not a picture at all", QStringLiteral("JPEG error #%1").arg(JERR_NO_SOI)},
        // libjpeg passes over the stray marker and then meets the end before any frame
        {"marker.jpg", badMarker, QStringLiteral("JPEG error #%1").arg(JERR_NO_IMAGE)},
        {"depth.jpg", badHeader, QStringLiteral("JPEG error #%1").arg(JERR_BAD_PRECISION)},
        {"soi-only.jpg", "\xFF\xD8", QStringLiteral("JPEG error #%1").arg(JERR_NO_IMAGE)},
        {"text.png", "not a picture at all",
         QStringLiteral("Файл \"%1/text.png\" повреждён или не является рисунком PNG.").arg(root)},
        {"text.bmp", "not a picture at all",
         QStringLiteral("Файл \"%1/text.bmp\" повреждён или не является рисунком BMP.").arg(root)},
        {"57.jpg", {}, QStringLiteral("Cannot open file \"%1/57.jpg\". Is a directory").arg(root)},
#ifndef _WIN32
        {"fifo.jpg", {}, QStringLiteral("Cannot open file \"%1/fifo.jpg\". Not a regular file").arg(root)},
#endif
        {"missing.png", {}, QStringLiteral("Cannot open file \"%1/missing.png\". No such file or directory").arg(root)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        if (!c.bytes.isEmpty()) writeFile(path, c.bytes);
        // A 3 × 3 bitmap stands in for the picture the caller already holds. The load must throw
        // before the assignment happens, so both its kind and its size have to be unchanged
        // afterwards.
        Picture kept = Picture::fromImage(quarters(3, 3));
        const QString message = errorOf([&] { kept = Picture::loadFromFile(path); });
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(kept.kind(), Kind::Bitmap) << "a failed load must not touch the caller's picture";
        EXPECT_EQ(kept.size(), QSize(3, 3));
    }
}

TEST_F(PictureFiles, DeclaredSizeOverTheLimitIsRefusedBeforeDecoding)
{
    const QByteArray jpeg = encoded(quarters(16, 16), "jpeg");
    QByteArray bmp = encoded(quarters(4, 4), "bmp");
    // A BMP header keeps width at offset 18 and height at 22 as signed little-endian numbers. A
    // negative height means rows stored from the top down, and the message must show it without
    // the sign.
    qToLittleEndian<qint32>(70000, bmp.data() + 18);
    qToLittleEndian<qint32>(-70000, bmp.data() + 22); // top-down
    QByteArray png = encoded(quarters(4, 4), "png");
    // In a PNG the 8-byte signature and the length and type of the first chunk, 4 bytes each, put
    // the width at 16 and the height at 20, big-endian. The chunk's checksum is not updated, so
    // the size has to be refused before a decoder complains about the checksum.
    qToBigEndian<quint32>(70000, png.data() + 16);
    qToBigEndian<quint32>(70000, png.data() + 20);
    QByteArray manyPng = encoded(quarters(4, 4), "png");
    // 20000 × 20000 is 400 million points, or 1.6 GB at four bytes a point.
    qToBigEndian<quint32>(20000, manyPng.data() + 16);
    qToBigEndian<quint32>(20000, manyPng.data() + 20);
    // A JPEG within the sides is bounded by the memory of each decode instead (JpegLimitsTest).
    const struct {
        const char* name;
        QByteArray bytes;
        const char* size;
    } cases[] = {
        {"wide.jpg", withDeclaredSize(jpeg, 65535, 16), "65535 × 16"},
        {"many.png", manyPng, "20000 × 20000"},
        {"huge.bmp", bmp, "70000 × 70000"},
        {"huge.png", png, "70000 × 70000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { Picture::loadFromFile(put(QString::fromLatin1(c.name), c.bytes)); }),
                  QStringLiteral("Изображение слишком большое: %1 точек.").arg(QString::fromUtf8(c.size)));
    }
    // Just inside the limit the header alone is read; nothing is decoded yet.
    const Picture big = Picture::fromJpegBytes(withDeclaredSize(jpeg, 10000, 10000));
    EXPECT_EQ(big.size(), QSize(10000, 10000));
}

#ifndef _WIN32
// A slot file is read only as far as its header allows: neither a huge file nor one without an
// end (a link to a file of /proc) costs more memory than a picture of its size could need.
TEST_F(PictureFiles, AJpegIsReadOnlyAsFarAsItsHeaderCanNeed)
{
    const QByteArray small = Picture::fromImage(quarters(100, 80)).toJpeg().jpegBytes();
    // Just under the ceiling, and sparse: it costs the disk nothing.
    const auto huge = [&](const QString& name, const QByteArray& start) {
        const QString path = put(name, start);
        // The file grows to 1,073,741,823 bytes and the added part reads as zeros. So padded.jpg
        // begins with a sound picture and is refused for its length, while zeros.jpg has no start
        // mark and fails as a JPEG.
        EXPECT_EQ(::truncate(QFile::encodeName(path).constData(), (qint64(1) << 30) - 1), 0);
        return path;
    };
    const QString endless = dir.filePath(QStringLiteral("endless.jpg"));
    // Files under /proc report a length of 0 however much can be read from them, so the reader
    // cannot rely on the reported size to know when to stop.
    ASSERT_EQ(::symlink("/proc/self/pagemap", QFile::encodeName(endless).constData()), 0);
    const struct {
        const char* name;
        QString path;
        const char* error; // how the message starts; empty: the picture loads
    } cases[] = {
        {"a small picture, then a gigabyte", huge(QStringLiteral("padded.jpg"), small), "Файл \""},
        {"a gigabyte of nothing", huge(QStringLiteral("zeros.jpg"), QByteArray()), "JPEG error #"},
        {"no end", endless, "JPEG error #"},
        {"a picture with more after it than in it",
         put(QStringLiteral("trailer.jpg"), small + QByteArray(4 << 20, 'x')), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A load that throws never reaches the size comparison, so that check counts only for the
        // picture with the 4 MB trailer.
        const QString error = errorOf([&] { EXPECT_EQ(Picture::loadFromFile(c.path).size(), QSize(100, 80)); });
        if (*c.error) {
            EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.error))) << error.toStdString();
        } else {
            EXPECT_EQ(error, QStringLiteral("<no error>"));
        }
        // Only this message is known in full, since it contains the path. For the others the
        // prefix is enough and the libjpeg error number is left open.
        if (QByteArray(c.error) == "Файл \"") {
            EXPECT_EQ(error, QStringLiteral("Файл \"%1\" слишком велик для рисунка.").arg(c.path));
        }
        // The load is repeated in a child process, where a picture::Error is swallowed, so a
        // refusal still yields a figure. A result of -1 means that nothing was measured.
        const long grown = peakmemory::grownKilobytes([&] { Picture::loadFromFile(c.path); });
        EXPECT_GE(grown, 0);
        EXPECT_LT(grown, 96 * 1024) << "kilobytes";
    }
}
#endif

TEST_F(PictureFiles, PngChunkLongerThanTheFileIsRefusedWithoutAllocatingIt)
{
    // A palette picture's header, then a text chunk that claims 1.7 GB and ends the file.
    static const unsigned char lyingText[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x05, 0x01, 0x03, 0x00, 0x00,
        0x00, 0xA4, 0x76, 0xF4, 0x52, 0x6B, 0x00, 0x00, 0x00, 0x74, 0x45, 0x58, 0x74,
    };
    const QString path =
        put(QStringLiteral("lying.png"), QByteArray(reinterpret_cast<const char*>(lyingText), sizeof lyingText));
    // The refusal must be the ordinary message for a damaged PNG, not a failed allocation.
    EXPECT_EQ(errorOf([&] { Picture::loadFromFile(path); }),
              QStringLiteral("Файл \"%1\" повреждён или не является рисунком PNG.").arg(path));
    const long grown = peakmemory::grownKilobytes([&] { Picture::loadFromFile(path); });
    EXPECT_GE(grown, 0);
    EXPECT_LT(grown, 64 * 1024) << "kilobytes";

    // A sound picture with text chunks of its own still loads.
    QImage commented = quarters(64, 48);
    commented.setText(QStringLiteral("Comment"), QStringLiteral("резистор 10 кОм").repeated(50));
    const QByteArray sound = encoded(commented, "png");
    // indexOf gives -1 for a chunk type that is absent, so three misses add up to -3 and anything
    // greater proves that at least one text chunk was written. Without it the load below would
    // prove nothing.
    ASSERT_GT(sound.indexOf("tEXt") + sound.indexOf("iTXt") + sound.indexOf("zTXt"), -3);
    EXPECT_EQ(Picture::loadFromFile(put(QStringLiteral("commented.png"), sound)).size(), QSize(64, 48));
}

TEST_F(PictureFiles, DamagedFilesFailOrDecodeButNeverCrash)
{
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"bad.jpg", encoded(quarters(160, 120), "jpeg")},
        {"bad.png", encoded(withAlpha().scaled(160, 120), "png")},
        {"bad.bmp", encoded(quarters(160, 120), "bmp")},
    };
    // Two outcomes are accepted: a picture::Error, or a picture whose decoded size agrees with its
    // declared one. Any other exception escapes and fails the test.
    const auto survives = [&](const char* name, const QByteArray& bytes) {
        try {
            const Picture p = Picture::loadFromFile(put(QString::fromLatin1(name), bytes));
            // What is missing comes out grey (JPEG) or blank; a loaded picture keeps its size.
            const QImage full = p.image();
            EXPECT_EQ(full.size(), p.size());
            if (p.kind() == Kind::Jpeg) {
                // Damage may have changed the declared size, so the expected result is worked out
                // from p.size(). For an intact 160 × 120 picture n is 1 and the result is (160 +
                // 7) / 8 = 20 by (120 + 7) / 8 = 15.
                const int n = picture::jpegScaleFor(p.size(), QSize(20, 15));
                EXPECT_EQ(p.image(QSize(20, 15)).size(),
                          QSize((p.size().width() * n + 7) / 8, (p.size().height() * n + 7) / 8));
            }
        } catch (const picture::Error&) {
        }
    };
    // The fixed seed damages the same bytes on every run, so the file name and round in the trace
    // are enough to repeat a failure.
    std::mt19937 random(57);
    for (const auto& f : files) {
        // Cuts run from 1/32 to 31/32 of the file, so neither an empty nor a whole file is tried.
        for (int cut = 1; cut < 32; ++cut) {
            const qsizetype length = f.bytes.size() * cut / 32;
            SCOPED_TRACE(QStringLiteral("%1 cut at %2").arg(QLatin1String(f.name)).arg(length).toStdString());
            survives(f.name, f.bytes.left(length));
        }
        for (int round = 0; round < 200; ++round) {
            // Each round starts from the intact file, so damage does not build up from one round
            // to the next.
            QByteArray bytes = f.bytes;
            // Mostly the headers, where a wrong byte does the most harm.
            for (int k = 0; k < 4; ++k) {
                const qsizetype at =
                    random() % 2 ? random() % qMin<qsizetype>(bytes.size(), 700) : random() % bytes.size();
                bytes[at] = char(random());
            }
            SCOPED_TRACE(QStringLiteral("%1 damaged, round %2").arg(QLatin1String(f.name)).arg(round).toStdString());
            survives(f.name, bytes);
        }
    }
}

TEST(JpegDecode, EndlessProgressiveScansAreCutShort)
{
    QByteArray bytes;
    {
        // The inner block destroys the writer and closes the buffer before bytes is examined.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(quarters(64, 48)));
    }
    ASSERT_TRUE(layoutOf(bytes).progressive);
    // The first scan, header and entropy data, repeated: libjpeg only warns about that.
    const qsizetype first = bytes.indexOf("\xFF\xDA");
    // Moves to the marker that follows the scan. Inside entropy data 0xFF may be followed by 0, a
    // stuffed byte, or by D0 to D7, restart marks, and the mask 0xF8 maps all eight of those to
    // D0. A marker such as C4 or DA ends the search, and at the latest the end mark does.
    qsizetype end = first + 2;
    while (!(uchar(bytes[end]) == 0xFF && uchar(bytes[end + 1]) != 0 && (uchar(bytes[end + 1]) & 0xF8) != 0xD0)) ++end;
    const QByteArray scan = bytes.mid(first, end - first);
    const QByteArray bomb = bytes.left(end) + scan.repeated(600) + bytes.mid(end);
    // Creating the picture must succeed, because the header is untouched. The 600 extra scans are
    // met only by the decode on the next line, while ten extra ones stay below the limit and load.
    const Picture p = Picture::fromJpegBytes(bomb);
    EXPECT_EQ(errorOf([&] { p.image(); }), QStringLiteral("Файл JPEG повреждён: слишком много проходов (больше 100)."));
    EXPECT_EQ(Picture::fromJpegBytes(bytes.left(end) + scan.repeated(10) + bytes.mid(end)).image().size(),
              QSize(64, 48));
}

TEST(JpegScale, SmallestScaleThatStillCoversTheTarget)
{
    const struct {
        QSize full, target;
        // The scale is n eighths with sides rounded up, and both must reach the target. For 4000 ×
        // 3000 and a width of 1001, n = 2 gives 1000, one short, so 3 is needed. For 101 × 77, n =
        // 1 gives 13 × 10, which covers 13 but not 14. An empty target, or one larger than the
        // picture, gives 8, the full size.
        int n;
    } cases[] = {
        {{4000, 3000}, {160, 120}, 1}, {{4000, 3000}, {625, 469}, 2}, {{4000, 3000}, {1001, 10}, 3},
        {{4000, 3000}, {}, 8},         {{100, 100}, {200, 200}, 8},   {{101, 77}, {13, 10}, 1},
        {{101, 77}, {14, 10}, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(picture::jpegScaleFor(c.full, c.target), c.n) << c.full.width() << "x" << c.full.height();
}

TEST(JpegDecode, DrawsAtTheScaleAskedAndKeepsColour)
{
    const Picture p = Picture::fromJpegBytes(encoded(quarters(800, 600), "jpeg"));
    const struct {
        // At one eighth 800 × 600 is exactly 100 × 75, so asking for one more column doubles the
        // result to 200 × 150. The width of 700 alone forces seven eighths in the third case,
        // though a height of 10 would need far less.
        QSize target, decoded;
    } cases[] = {{{100, 75}, {100, 75}}, {{101, 75}, {200, 150}}, {{700, 10}, {700, 525}}, {{}, {800, 600}}};
    for (const auto& c : cases) {
        const QImage image = p.image(c.target);
        EXPECT_EQ(image.size(), c.decoded);
        // A quarter of the way in on both axes is the middle of the red quarter at any scale, well
        // away from edges where JPEG blurs colours. The tolerance covers lossy coding.
        const QColor red = image.pixelColor(image.width() / 4, image.height() / 4);
        EXPECT_NEAR(red.red(), 200, 6);
        EXPECT_NEAR(red.green(), 30, 6);
    }
    QImage grey(40, 30, QImage::Format_Grayscale8);
    grey.fill(128);
    const QImage fromGrey = Picture::fromJpegBytes(encoded(grey, "jpeg")).image();
    EXPECT_NEAR(qRed(fromGrey.pixel(5, 5)), 128, 2);
    // A file with one component must still come out with equal colour channels.
    EXPECT_EQ(qRed(fromGrey.pixel(5, 5)), qBlue(fromGrey.pixel(5, 5)));
}

TEST(ToJpeg, WritesBaselineColourAtQualityHundred)
{
    const struct {
        const char* what;
        Picture source;
    } cases[] = {
        {"jpeg", Picture::fromJpegBytes(encoded(quarters(64, 48), "jpeg"))},
        {"bitmap", Picture::fromImage(quarters(64, 48))},
        {"grey jpeg",
         Picture::fromJpegBytes(encoded(quarters(64, 48).convertToFormat(QImage::Format_Grayscale8), "jpeg"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture j = c.source.toJpeg();
        ASSERT_EQ(j.kind(), Kind::Jpeg);
        EXPECT_EQ(j.size(), QSize(64, 48));
        const JpegLayout l = layoutOf(j.jpegBytes());
        EXPECT_TRUE(l.baseline);
        EXPECT_FALSE(l.progressive);
        // This holds for the grey source too: the output has three components whatever the input
        // had.
        EXPECT_EQ(l.components, 3);
        ASSERT_FALSE(l.quant.empty());
        // At quality 100 libjpeg scales its standard quantisation tables down to ones, so a larger
        // divisor means that a lower quality was used.
        for (int q : l.quant) EXPECT_LE(q, 2);
        // Another decoder agrees it is a JPEG of that size.
        EXPECT_EQ(QImage::fromData(j.jpegBytes(), "jpeg").size(), QSize(64, 48));
        EXPECT_EQ(Picture::fromJpegBytes(j.jpegBytes()).image().size(), QSize(64, 48));
    }
}

TEST_F(PictureFiles, PngAlphaIsDroppedNotBlended)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(qRgba(0, 0, 255, 128));
    // The transparent corner is 16 × 16, a whole number of JPEG blocks even when colour is stored
    // at half resolution, so the two colours do not mix at the sampled points.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) image.setPixel(x, y, qRgba(255, 0, 0, 0));
    const Picture png = Picture::loadFromFile(put(QStringLiteral("alpha.png"), encoded(image, "png")));
    ASSERT_TRUE(png.hasAlpha());
    const QImage out = Picture::fromJpegBytes(png.toJpeg().jpegBytes()).image();
    // Blending would show at once: on white, the transparent red would turn white with blue at
    // 255, and the half-transparent blue would have red near 127. Dropping alpha leaves pure red
    // and pure blue.
    const QColor transparent = out.pixelColor(4, 4), half = out.pixelColor(28, 28);
    EXPECT_GT(transparent.red(), 240);
    EXPECT_LT(transparent.blue(), 20);
    EXPECT_GT(half.blue(), 240);
    EXPECT_LT(half.red(), 20);
}

TEST_F(PictureFiles, KindsWithoutJpegConversionAreRefused)
{
    const struct {
        const char* name;
        QByteArray bytes;
        const char* kind;
    } cases[] = {
        {"i.ico", encoded(quarters(16, 16), "ico"), "TIcon"},
        {"m.wmf", QByteArray("\xD7\xCD\xC6\x9A metafile", 13), "TMetafile"},
        {"m.EMF", QByteArray("\x01\0\0\0 metafile", 13), "TMetafile"},
        {"t.tif", "II*\0 tiff", "TWICImage"},
        {"t.tiff", "MM\0* tiff", "TWICImage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture p = Picture::loadFromFile(put(QString::fromLatin1(c.name), c.bytes));
        // The metafile and TIFF entries hold no complete picture, yet loading accepts them. The
        // refusal comes from toJpeg and depends on the kind, since the icon here is a sound one.
        EXPECT_FALSE(p.isEmpty());
        EXPECT_EQ(errorOf([&] { p.toJpeg(); }),
                  QStringLiteral("Cannot assign a %1 to a TJPEGImage").arg(QLatin1String(c.kind)));
    }
}

TEST(Placeholder, IsTheBaselineColourNotFoundPicture)
{
    const Picture p = Picture::fromResource(QStringLiteral(":/picture/placeholder.jpg"));
    ASSERT_EQ(p.kind(), Kind::Jpeg);
    EXPECT_EQ(p.size(), QSize(442, 320));
    const JpegLayout l = layoutOf(p.jpegBytes());
    EXPECT_TRUE(l.baseline);
    EXPECT_EQ(l.components, 3);
    const QImage image = p.image();
    EXPECT_LT(qGray(image.pixel(0, 160)), 90) << "frame along the edge";
    EXPECT_GT(qGray(image.pixel(20, 20)), 240) << "white ground";
    int dark = 0;
    // Row 160 is the middle of the 320 rows. Each comparison adds 1 for a dark point, and the
    // count must exceed what a thin frame at the two ends would give.
    for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, 160)) < 60;
    EXPECT_GT(dark, 20) << "black lettering across the middle line";
}

TEST(JpegDecode, CmykComesOutAsRgb)
{
    // libjpeg marks CMYK with Adobe's marker and takes the values inverted, as Adobe does: no cyan,
    // full magenta and yellow, no black.
    const Picture p = Picture::fromJpegBytes(flatJpeg(32, 16, JCS_CMYK, {255, 0, 0, 255}));
    // The same colour is checked along three routes: the full decode, the decode at one eighth,
    // where 32 × 16 becomes 4 × 2, and a round trip through toJpeg. Treating the inks as not
    // inverted in any one of them would turn red into another colour.
    for (const QImage& image :
         {p.image(), p.image(QSize(4, 2)), Picture::fromJpegBytes(p.toJpeg().jpegBytes()).image()}) {
        const QColor c = image.pixelColor(1, 1);
        EXPECT_GT(c.red(), 245);
        EXPECT_LT(c.green(), 10);
        EXPECT_LT(c.blue(), 10);
    }
}
