// Photos from phones and cameras carry their orientation in an EXIF tag; we draw and save them upright.
#include "kit/picture/JpegCodec.h"
#include "kit/picture/Picture.h"
#include "kit/widgets/PictureBox.h"
#include "tests/support/Pictures.h"

#include <gtest/gtest.h>

using picture::Picture;
using namespace support;

namespace {

// An APP1 segment with one IFD entry, tag 0x0112, as cameras write it in either byte order.
QByteArray exifSegment(int orientation, bool bigEndian)
{
    QByteArray tiff;
    const auto u16 = [&](int v) {
        tiff.append(char(bigEndian ? v >> 8 : v & 0xFF)).append(char(bigEndian ? v & 0xFF : v >> 8));
    };
    const auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i) tiff.append(char(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i)));
    };
    tiff.append(bigEndian ? "MM" : "II");
    u16(42);
    u32(8);
    u16(2);
    u16(0x010F); // Make, ASCII, pointing past the IFD
    u16(2);
    u32(6);
    u32(38);
    u16(0x0112);
    u16(3);
    u32(1);
    u16(orientation);
    u16(0);
    u32(0);
    tiff.append("Phone\0", 6);
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xFF));
    return segment + body;
}

QByteArray withExif(const QByteArray& jpeg, int orientation, bool bigEndian)
{
    return jpeg.left(2) + exifSegment(orientation, bigEndian) + jpeg.mid(2);
}

// Where the upright pixel (x, y) lies in what the camera stored, by the tag's definition.
QPoint storedAt(int orientation, int x, int y, QSize stored)
{
    const int w = stored.width(), h = stored.height();
    switch (orientation) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {y, h - 1 - x};
    case 7: return {w - 1 - y, h - 1 - x};
    case 8: return {w - 1 - y, x};
    default: return {x, y};
    }
}

QImage storedFor(const QImage& upright, int orientation)
{
    const QSize size = orientation >= 5 ? upright.size().transposed() : upright.size();
    QImage stored(size, QImage::Format_RGB32);
    for (int y = 0; y < upright.height(); ++y)
        for (int x = 0; x < upright.width(); ++x)
            stored.setPixel(storedAt(orientation, x, y, size), upright.pixel(x, y));
    return stored;
}

// The colour of each quarter's centre: red, blue / green, light grey when upright.
void expectUpright(const QImage& image)
{
    ASSERT_EQ(image.width(), image.height() * 2);
    const int w = image.width(), h = image.height();
    const QRgb want[] = {qRgb(200, 30, 30), qRgb(30, 30, 200), qRgb(30, 200, 30), qRgb(240, 240, 240)};
    const QPoint at[] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
    for (int i = 0; i < 4; ++i) {
        const QRgb got = image.pixel(at[i]);
        EXPECT_NEAR(qRed(got), qRed(want[i]), 12) << "quarter " << i;
        EXPECT_NEAR(qGreen(got), qGreen(want[i]), 12) << "quarter " << i;
        EXPECT_NEAR(qBlue(got), qBlue(want[i]), 12) << "quarter " << i;
    }
}

} // namespace

TEST(Orientation, AllEightAreDrawnAndSavedUpright)
{
    const QImage upright = quarters(128, 64);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        for (const bool bigEndian : {false, true}) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << (bigEndian ? " MM" : " II"));
            const Picture p = Picture::fromJpegBytes(
                withExif(encoded(storedFor(upright, orientation), "jpeg"), orientation, bigEndian));
            EXPECT_EQ(p.size(), QSize(128, 64));
            expectUpright(p.image());
            expectUpright(p.image(QSize(32, 16))); // a preview's scaled decode
            widgets::PictureBox box;
            box.resize(100, 50);
            box.setStretch(true);
            box.setProportional(true);
            box.setPicture(p);
            QImage shown(box.size(), QImage::Format_RGB32);
            box.render(&shown);
            expectUpright(shown);
            // Saved upright, so any other viewer shows it upright too: no tag left to turn it again.
            const QByteArray saved = p.toJpeg().jpegBytes();
            EXPECT_EQ(saved.indexOf("Exif"), -1);
            expectUpright(QImage::fromData(saved, "jpeg"));
        }
    }
}

TEST(Orientation, ATagThatCannotBeReadCountsAsUpright)
{
    const auto payload = [](const QByteArray& segment) { return segment.mid(4); };
    QByteArray good = payload(exifSegment(6, false));
    ASSERT_EQ(picture::jpeg::exifOrientation(reinterpret_cast<const uchar*>(good.constData()), good.size()), 6);
    const auto patched = [&](int at, const QByteArray& bytes) {
        QByteArray b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    // Offsets into the payload: TIFF starts at 6, its IFD at 14, the orientation entry at 28.
    const struct {
        const char* what;
        QByteArray bytes;
        int orientation;
    } cases[] = {
        {"value 9", patched(36, QByteArray("\x09\x00", 2)), 1},
        {"value 0", patched(36, QByteArray("\x00\x00", 2)), 1},
        {"type LONG", patched(30, QByteArray("\x04\x00", 2)), 1},
        {"count 2", patched(32, QByteArray("\x02\x00\x00\x00", 4)), 1},
        {"IFD beyond the end", patched(10, QByteArray("\xF0\xFF\xFF\x7F", 4)), 1},
        {"IFD at the last byte", patched(10, QByteArray(1, char(good.size() - 7)) + QByteArray(3, '\0')), 1},
        {"cut in the entry", good.left(34), 1},
        {"cut in the header", good.left(12), 1},
        {"no TIFF order mark", patched(6, "XX"), 1},
        {"not 42", patched(8, QByteArray("\x2B\x00", 2)), 1},
        {"not Exif", patched(0, "Exif\1"), 1},
        {"empty", QByteArray(), 1},
        // Entries are read up to the segment's end, whatever the count says.
        {"entry count beyond the end", patched(14, QByteArray("\xFF\xFF", 2)), 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy of exactly its length, so a read past the end is seen by the sanitizer.
        std::vector<uchar> exact(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(picture::jpeg::exifOrientation(exact.data(), qsizetype(exact.size())), c.orientation);
    }
    // A file whose tag cannot be read is still a picture, shown as stored.
    const QByteArray jpeg = encoded(quarters(128, 64), "jpeg");
    QByteArray broken = withExif(jpeg, 6, false);
    broken[2 + 4 + 36] = 9; // the orientation's value
    const Picture p = Picture::fromJpegBytes(broken);
    EXPECT_EQ(p.size(), QSize(128, 64));
    expectUpright(p.image());
}
