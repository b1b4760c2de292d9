// What one decode may cost, and what a damaged file does to the box that shows it.
#include "CraftedJpeg.h"
#include "PeakMemory.h"
#include "kit/picture/Picture.h"
#include "kit/widgets/PictureBox.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/FlatJpeg.h"
#include "tests/support/Pictures.h"

#include <gtest/gtest.h>

#include <random>
#include <jerror.h>
#include <jpeglib.h>

using picture::Picture;
using namespace support;

namespace {

// A flat grey baseline JPEG of any size.
QByteArray greyJpeg(int w, int h) { return flatJpeg(w, h, JCS_GRAYSCALE, {128}); }

// Both boxes of a record's preview.
void preview(const QByteArray& bytes) { Picture::fromJpegBytes(bytes).image(QSize(167, 120)); }

crafted::Layout layout(int side, int components, int acBands, bool withData = true)
{
    crafted::Layout s;
    s.width = s.height = side;
    s.components.assign(size_t(components), crafted::Component{});
    s.acBands = acBands;
    s.withData = withData;
    return s;
}

} // namespace

TEST(JpegLimits, SmallCraftedFilesAreRefusedCheaply)
{
    crafted::Layout unscanned = layout(10000, 1, 10);
    unscanned.components = {{1, 1, true}, {4, 4, false}, {4, 4, false}, {4, 4, false}};
    const QString tooLittle =
        QStringLiteral("Файл JPEG повреждён: для изображения %1 × %1 точек в нём слишком мало данных.");
    const QString tooMany = QStringLiteral("Файл JPEG повреждён: слишком много проходов (больше %1).");
    const struct {
        const char* what;
        crafted::Layout layout;
        QString message;
    } cases[] = {
        // 508 scans with their data cut away: seconds and most of a gigabyte for a few kilobytes.
        {"CMYK scan headers only", layout(10000, 4, 63, false), tooLittle.arg(10000)},
        // Whole data for a small component, none for three large ones it leaves unsent.
        {"unsent components", unscanned, tooLittle.arg(10000)},
        // Every scan complete and cheap, each walking 360,000 blocks.
        {"many honest scans", layout(4800, 1, 63), tooMany.arg(11)},
        {"many scans of a tiny picture", layout(16, 1, 63), tooMany.arg(100)},
        {"one scan's data cut away", layout(64, 1, 0, false),
         QStringLiteral("Файл JPEG повреждён: испорчены данные изображения (JPEG warning #%1).").arg(JWRN_HIT_MARKER)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = crafted::progressive(c.layout);
        ASSERT_LT(bytes.size(), 64 * 1024);
        EXPECT_EQ(errorOf([&] { preview(bytes); }), c.message);
        const long grown = peakmemory::grownKilobytes([&] { preview(bytes); });
        EXPECT_GE(grown, 0);
        EXPECT_LT(grown, 100 * 1024) << "kilobytes";
    }
}

TEST(JpegLimits, HonestFilesOfTheSameKindsDecode)
{
    const struct {
        const char* what;
        crafted::Layout layout;
    } cases[] = {
        {"a few passes over a large picture", layout(4800, 1, 3)},
        {"CMYK", layout(1200, 4, 5)},
        {"a hundred scans of a tiny picture", layout(16, 1, 49)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture p = Picture::fromJpegBytes(crafted::progressive(c.layout));
        const int n = picture::jpegScaleFor(p.size(), QSize(167, 120));
        EXPECT_EQ(p.image(QSize(167, 120)).size(), QSize((c.layout.width * n + 7) / 8, (c.layout.height * n + 7) / 8));
    }
}

TEST(JpegLimits, LargeCameraPhotosLoadAndTheBoundIsTheMemoryOfTheDecode)
{
    for (const QSize size : {QSize(12000, 9000), QSize(11648, 8736)}) {
        SCOPED_TRACE(size.width());
        const Picture p = Picture::fromJpegBytes(greyJpeg(size.width(), size.height()));
        EXPECT_EQ(p.size(), size);
        EXPECT_EQ(p.image(QSize(167, 120)).size(), size / 8);
    }
    // 1.09 GB at full size, 17 MB at an eighth: the scale decides, before anything is allocated.
    const Picture big = Picture::fromJpegBytes(greyJpeg(16500, 16500));
    EXPECT_EQ(big.image(QSize(167, 120)).size(), QSize(2063, 2063));
    EXPECT_EQ(errorOf([&] { big.image(); }), QStringLiteral("Изображение слишком большое: 16500 × 16500 точек."));
    EXPECT_LT(peakmemory::grownKilobytes([&] { big.image(); }), 16 * 1024) << "kilobytes";
    // Within the gigabyte but far beyond what its few hundred bytes could describe.
    const Picture claims = Picture::fromJpegBytes(withDeclaredSize(greyJpeg(64, 64), 12000, 12000));
    EXPECT_EQ(errorOf([&] { claims.toJpeg(); }),
              QStringLiteral("Файл JPEG повреждён: для изображения 12000 × 12000 точек в нём слишком мало данных."));
}

namespace {

// A photograph-like picture: flat areas leave whole runs of bytes in the scan that
// random bytes would not disturb.
QByteArray noisyJpeg()
{
    QImage image(320, 240, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(int(random() % 256), (x * 255) / 320, (y * 255) / 240));
    return encoded(image, "jpeg");
}

// 200 random bytes over the middle of the scan, the header left whole.
QByteArray damaged(const QByteArray& good, unsigned seed)
{
    QByteArray bytes = good;
    std::mt19937 random(seed);
    const qsizetype middle = (bytes.indexOf("\xFF\xDA") + bytes.size()) / 2;
    for (int i = 0; i < 200; ++i) bytes[middle + i] = char(random());
    return bytes;
}

QImage rendered(widgets::PictureBox& box)
{
    QImage screen(box.size(), QImage::Format_RGB32);
    box.render(&screen);
    return screen;
}

} // namespace

TEST(JpegDamage, DamagedDataIsReportedAndTheBoxKeepsItsPicture)
{
    const QByteArray good = noisyJpeg();
    widgets::PictureBox box;
    box.resize(190, 189);
    box.setStretch(true);
    box.setProportional(true);
    box.setPicture(Picture::fromImage(quarters(40, 30)));
    const QImage before = rendered(box);
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        const Picture p = Picture::fromJpegBytes(damaged(good, seed)); // the header is sound
        const QString message = errorOf([&] { box.setPicture(p); });
        EXPECT_TRUE(message.startsWith(QLatin1String("JPEG error #"))
                    || message.startsWith(QStringLiteral("Файл JPEG повреждён")))
            << message.toStdString();
        EXPECT_EQ(box.picture().kind(), Picture::Kind::Bitmap);
        EXPECT_EQ(rendered(box), before);
    }
    box.setPicture(Picture::fromJpegBytes(good));
    EXPECT_NE(rendered(box), before);
}

TEST(JpegDamage, SlipsThatLoseNoPixelsStillLoad)
{
    const QByteArray good = noisyJpeg();
    ASSERT_TRUE(good.endsWith("\xFF\xD9"));
    const QByteArray cases[] = {
        good.chopped(2),                                  // no end mark
        good.chopped(2) + QByteArray(12, 0) + "\xFF\xD9", // padding before it
    };
    const QImage whole = Picture::fromJpegBytes(good).image();
    for (const QByteArray& bytes : cases) EXPECT_EQ(Picture::fromJpegBytes(bytes).image(), whole);
}
