/*
 * Renders the navigator glyphs and the icon pictures to images and judges them by their pixels.
 * The glyph tests fetch each picture through glyph(), whose fixed 32-bit format lets
 * opaquePixels() and inkIs() measure it and lets whole images be compared byte for byte. The icon
 * tests hold sizes against a table and walk the .ico resource by hand, so its entries are checked
 * apart from Qt's own icon reader. Pixmaps and the palette need a QApplication that exists before
 * the tests start.
 */
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QtEndian>
#include <gtest/gtest.h>
#include <cmath>
#include <map>
#include <set>

#include "kit/widgets/DBNavigator.h"
#include "theme/SkinManager.h"
#include "theme/Theme.h"

namespace {

using Nav = widgets::DBNavigator;
// Its length is compared with theme::navigatorGlyphCount, so a newly drawn glyph needs an entry
// here too.
constexpr Nav::Button allButtons[] = {
    Nav::First,  Nav::Prior, Nav::Next, Nav::Last,   Nav::Insert,
    Nav::Delete, Nav::Edit,  Nav::Post, Nav::Cancel, Nav::Refresh,
};

int opaquePixels(const QImage& image)
{
    // The threshold of 200 leaves out soft antialiased edges and faded ink; each comparison adds 0
    // or 1.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 200;
    return n;
}

// Whether every fully opaque pixel is the colour (give or take the rounding where
// antialiased edges overlap).
bool inkIs(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Partly transparent pixels are passed over. An image with no fully opaque pixel
            // therefore counts as matching, which is why the caller also checks opaquePixels().
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) == 255
                && (std::abs(qRed(p) - colour.red()) > 3 || std::abs(qGreen(p) - colour.green()) > 3
                    || std::abs(qBlue(p) - colour.blue()) > 3))
                return false;
        }
    return true;
}

QImage glyph(Nav::Button kind, int size, QIcon::Mode mode = QIcon::Normal)
{
    return theme::navigatorGlyph(int(kind))
        .pixmap(QSize(size, size), mode)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST(NavigatorGlyphs, DrawnDistinctInTheTextColour)
{
    theme::SkinManager skin;
    skin.setName(QStringLiteral("Garnet II"));
    for (bool skinned : {false, true}) {
        SCOPED_TRACE(skinned ? "skin on" : "no skin");
        skin.setActive(skinned);
        // Only the chosen side is evaluated, so skin.skin() is not touched while no skin is on.
        const QColor expected =
            skinned ? skin.skin()->colour(QStringLiteral("text")) : QApplication::palette().color(QPalette::WindowText);
        EXPECT_EQ(theme::textColour(), expected);
        std::set<QByteArray> seen;
        for (auto kind : allButtons) {
            SCOPED_TRACE(static_cast<int>(kind));
            for (int size : {16, 24}) {
                const QImage image = glyph(kind, size);
                ASSERT_EQ(image.size(), QSize(size, size));
                // Rejects a blank or nearly blank picture: at 16 px the bound is 256 / 25 = 10, at
                // 24 px it is 576 / 25 = 23.
                EXPECT_GT(opaquePixels(image), size * size / 25);
                EXPECT_TRUE(inkIs(image, expected));
                if (size == 16)
                    seen.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
            }
            // With 40 solid pixels in the normal glyph, the disabled one must have fewer than 11.
            // The added 1 lets a count of zero pass even when the quarter rounds down to 0.
            EXPECT_LT(opaquePixels(glyph(kind, 16, QIcon::Disabled)), opaquePixels(glyph(kind, 16)) / 4 + 1)
                << "disabled glyphs are faint";
        }
        // Identical pictures merge in the set, so a full count proves that no two glyphs are alike
        // at 16 px.
        EXPECT_EQ(seen.size(), std::size(allButtons));
    }
    skin.setActive(false);
}

TEST(NavigatorGlyphs, NoneBeyondTheDrawnButtons)
{
    EXPECT_EQ(theme::navigatorGlyphCount, int(std::size(allButtons)));
    // The first two values lie just outside either end of the range; the other two are real
    // buttons that have no glyph.
    for (int button : {-1, theme::navigatorGlyphCount, int(Nav::ApplyUpdates), int(Nav::CancelUpdates)})
        EXPECT_TRUE(theme::navigatorGlyph(button).isNull()) << button;
}

TEST(Icons, EveryPictureRendersAtItsSize)
{
    const std::map<theme::Icon, QSize> sizes{
        {theme::Icon::Zoom, {32, 32}},  {theme::Icon::OpenFolder, {32, 32}},  {theme::Icon::WasteBin, {32, 32}},
        {theme::Icon::Exit, {25, 25}},  {theme::Icon::Information, {24, 24}}, {theme::Icon::Application, {64, 64}},
        {theme::Icon::About, {32, 32}},
    };
    for (const auto& [which, size] : sizes) {
        SCOPED_TRACE(static_cast<int>(which));
        EXPECT_EQ(theme::naturalSize(which), size);
        EXPECT_FALSE(theme::icon(which).isNull());
        const QImage image = theme::pixmap(which).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), size);
        EXPECT_GT(opaquePixels(image), size.width() * size.height() / 5);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the corners stay clear";
        EXPECT_EQ(theme::pixmap(which, QSize(96, 96)).size(), QSize(96, 96));
    }
}

TEST(Icons, AboutIconHoldsEverySize)
{
    // Constructing the QFile only stores the name. The icon call must come before open(), which
    // looks the resource up.
    QFile file(QStringLiteral(":/theme/icons/about.ico"));
    theme::icon(theme::Icon::About); // registers the resources
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray ico = file.readAll();
    ASSERT_GE(ico.size(), 6);
    // Neither reader checks bounds, so the size assertions have to come before each use.
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(ico.constData() + at); };
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(ico.constData() + at); };
    ASSERT_EQ(u16(2), 1) << "an icon, not a cursor";
    const int count = u16(4);
    std::set<std::pair<int, int>> entries; // size, bits per pixel
    for (int i = 0; i < count; ++i) {
        // Directory entries of 16 bytes follow the 6-byte header, so entry 1 starts at byte 22.
        const int e = 6 + 16 * i;
        ASSERT_LE(e + 16, ico.size());
        // A size of 256 does not fit in the byte and is stored as 0.
        const int size = quint8(ico[e]) ? quint8(ico[e]) : 256;
        const quint32 length = u32(e + 8), offset = u32(e + 12);
        // Adding in 64 bits keeps a huge offset and length from wrapping round to a small sum.
        ASSERT_LE(qint64(offset) + length, ico.size());
        const QByteArray body = ico.mid(offset, length);
        // PNG bodies are entered with 0 bits, as their depth is not read here.
        if (body.startsWith("\x89PNG")) {
            entries.insert({size, 0});
            continue;
        }
        const int bits = qFromLittleEndian<quint16>(body.constData() + 14);
        EXPECT_EQ(qFromLittleEndian<qint32>(body.constData() + 4), size);
        entries.insert({size, bits});
    }
    const std::set<std::pair<int, int>> wanted{
        {256, 0}, {64, 32}, {48, 32}, {40, 32}, {32, 32}, {24, 32}, {20, 32},
        {16, 32}, {48, 8},  {32, 8},  {16, 8},  {32, 4},  {16, 4},
    };
    EXPECT_EQ(entries, wanted);

    const QList<QSize> available = theme::icon(theme::Icon::About).availableSizes();
    for (int s : {256, 64, 48, 40, 32, 24, 20, 16}) EXPECT_TRUE(available.contains(QSize(s, s))) << s;
}
