/*
 * Checks where a picture box places its picture and what it then paints. The geometry is tested
 * through the static drawRect, which needs no widget, with a table of picture size, box size and
 * flags against the expected rectangle. The painting tests go through a real box: the settings and
 * picture are put in first, rendered() then draws the box over solid green, and single pixels are
 * read back. A pixel that is still exactly green was not painted by the box.
 */
#include "kit/widgets/PictureBox.h"
#include "tests/support/Pictures.h"

#include <gtest/gtest.h>

using picture::Picture;
using widgets::PictureBox;

TEST(PictureBox, DrawRect)
{
    // Sizes are rounded to whole pixels and centring halves the space left over. 334x120 in
    // 167x120 scales by 0.5 to 167x60, so y is (120-60)/2 = 30. 4000x3000 becomes 160x120 and x is
    // 7/2, cut to 3. 1000x1 scales to a height of 0.01, yet one pixel row must remain.
    const struct {
        QSize picture, box;
        bool stretch, proportional, center;
        QRect rect;
    } cases[] = {
        // Fitted, keeping the aspect; small pictures grow to the box too.
        {{334, 120}, {167, 120}, true, true, true, {0, 30, 167, 60}},
        {{100, 400}, {167, 120}, true, true, true, {68, 0, 30, 120}},
        {{50, 36}, {167, 120}, true, true, true, {0, 0, 167, 120}},
        {{442, 320}, {635, 469}, true, true, false, {0, 0, 635, 460}},
        {{400, 300}, {635, 469}, true, true, false, {0, 0, 625, 469}},
        {{40, 30}, {635, 469}, true, true, false, {0, 0, 625, 469}},
        {{4000, 3000}, {167, 120}, true, true, true, {3, 0, 160, 120}},
        {{1000, 1}, {10, 10}, true, true, true, {0, 4, 10, 1}},
        // Stretched without proportion: the whole box.
        {{40, 30}, {100, 50}, true, false, true, {0, 0, 100, 50}},
        // Natural size, centred (even when larger than the box) or from the corner.
        {{40, 30}, {100, 50}, false, true, true, {30, 10, 40, 30}},
        {{40, 30}, {100, 50}, false, false, false, {0, 0, 40, 30}},
        {{300, 100}, {100, 50}, false, false, true, {-100, -25, 300, 100}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PictureBox::drawRect(c.picture, c.box, c.stretch, c.proportional, c.center), c.rect)
            << c.picture.width() << "x" << c.picture.height() << " in " << c.box.width() << "x" << c.box.height();
    }
    // A default QSize is invalid, not 0x0, and must still give an empty rectangle.
    EXPECT_TRUE(PictureBox::drawRect({}, {100, 50}, true, true, true).isEmpty());
}

namespace {

// The box rendered over a green parent.
QImage rendered(PictureBox& box)
{
    // The green has to be in place before render(). DrawWindowBackground is left out of the flags,
    // so render() does not fill in a background on the box's behalf.
    QImage screen(box.size(), QImage::Format_ARGB32);
    screen.fill(Qt::green);
    box.render(&screen, {}, {}, QWidget::DrawChildren);
    return screen;
}

} // namespace

// 800x400 fits 200x100 at exactly a quarter, so the colour borders lie at x = 100 and y = 50 and
// the sampled points are well inside their quarters. The tolerance of 10 allows for JPEG loss.
TEST(PictureBox, PaintsThePictureAtTheDrawnSize)
{
    PictureBox box;
    box.resize(200, 100);
    box.setStretch(true);
    box.setProportional(true);
    box.setCenter(true);
    box.setPicture(Picture::fromJpegBytes(support::encoded(support::quarters(800, 400), "jpeg")));
    const QImage shown = rendered(box);
    EXPECT_NEAR(qRed(shown.pixel(60, 30)), 200, 10);   // top-left quarter, red
    EXPECT_NEAR(qBlue(shown.pixel(150, 30)), 200, 10); // top-right quarter, blue
    EXPECT_NE(shown.pixel(0, 0), qRgb(0, 255, 0)) << "an opaque box paints its own background";
}

TEST(PictureBox, TransparentLetsTheParentShowThrough)
{
    // Columns 0 to 4 are opaque red and 5 to 9 fully transparent. In a box 20 wide, x = 2, 7 and
    // 15 therefore sample the red, the alpha and the area beside the picture.
    QImage half(10, 10, QImage::Format_ARGB32);
    half.fill(qRgba(0, 0, 0, 0));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 5; ++x) half.setPixel(x, y, qRgb(255, 0, 0));
    PictureBox box;
    box.resize(20, 10);
    box.setTransparent(true);
    box.setPicture(Picture::fromImage(half));
    const QImage shown = rendered(box);
    EXPECT_EQ(shown.pixel(2, 5), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(7, 5), qRgb(0, 255, 0)) << "alpha shows the parent";
    EXPECT_EQ(shown.pixel(15, 5), qRgb(0, 255, 0)) << "no background outside the picture";

    box.setPicture(Picture());
    const QImage blank = rendered(box);
    EXPECT_EQ(blank.pixel(2, 5), qRgb(0, 255, 0)) << "an empty picture draws nothing";
}
