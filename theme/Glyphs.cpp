/*
 * Draws the navigator button pictures as vector shapes and hands them out as icons.
 * navigatorGlyph() wraps a button number in an icon engine; Qt then asks that engine to paint
 * straight onto a painter or to give a pixmap, and the pixmap route runs through the same paint().
 * There the grid and colour are set up, and draw() picks the shape by number. The number is the
 * engine's only state, so each call draws afresh.
 */
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "theme/Theme.h"

namespace theme {

namespace {

// Draws on a 16×16 grid scaled to the button, in the text colour of the moment, so a glyph
// follows the skin going on or off without being asked again.
class NavigatorEngine final : public QIconEngine {
public:
    explicit NavigatorEngine(int button) : m_button(button) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor colour = textColour();
        if (mode == QIcon::Disabled) colour.setAlphaF(0.35f);
        const qreal side = std::min(rect.width(), rect.height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Centres the square grid in the rectangle: for 24×20 the side is 20, the origin moves 2
        // to the right and one grid unit becomes 1.25 pixels.
        painter->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / 16.0, side / 16.0);
        draw(*painter, colour);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it must be cleared before anything is drawn over
        // it.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is converted below.
            QPainter p(&image);
            paint(&p, QRect(QPoint(0, 0), size), mode, state);
        }
        return QPixmap::fromImage(image);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new NavigatorEngine(m_button); }
    QString key() const override { return QStringLiteral("vantorel-navigator"); }

private:
    void draw(QPainter& p, const QColor& colour) const
    {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        const auto triangle = [&](QPointF a, QPointF b, QPointF c) { p.drawPolygon(QPolygonF{a, b, c}); };
        // Switches from filled shapes to outlines. The pen and brush stay changed until paint()
        // restores the painter.
        const auto stroke = [&](qreal width) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        };
        switch (m_button) {
        case 0: // first
            p.drawRect(QRectF(3, 3.5, 2, 9));
            triangle({12.5, 3}, {12.5, 13}, {6, 8});
            break;
        case 1: // prior
            triangle({11, 3}, {11, 13}, {4.5, 8});
            break;
        case 2: // next
            triangle({5, 3}, {5, 13}, {11.5, 8});
            break;
        case 3: // last
            triangle({3.5, 3}, {3.5, 13}, {10, 8});
            p.drawRect(QRectF(11, 3.5, 2, 9));
            break;
        case 4: // insert
            p.drawRect(QRectF(7, 3, 2, 10));
            p.drawRect(QRectF(3, 7, 10, 2));
            break;
        case 5: // delete
            p.drawRect(QRectF(3, 7, 10, 2));
            break;
        case 6: { // edit
            // A pencil lying from the lower left to the upper right.
            p.drawPolygon(QPolygonF{{2.5, 13.5}, {3.4, 10.2}, {10.6, 3.0}, {13.0, 5.4}, {5.8, 12.6}});
            // Clear mode erases whatever the pen covers, whatever its colour, so these two lines
            // cut gaps that part the pencil's end and tip from its body.
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.setPen(QPen(Qt::black, 0.9));
            p.drawLine(QPointF(9.3, 4.3), QPointF(11.7, 6.7));
            p.drawLine(QPointF(3.4, 10.2), QPointF(5.8, 12.6));
            // Back to normal drawing, or the lead triangle would erase as well.
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            p.setPen(Qt::NoPen);
            triangle({2.5, 13.5}, {3.0, 11.6}, {4.4, 13.0});
            break;
        }
        case 7: // post
            stroke(2.2);
            p.drawPolyline(QPolygonF{{3, 8.5}, {6.5, 12}, {13, 4.5}});
            break;
        case 8: // cancel
            stroke(2.2);
            p.drawLine(QPointF(4, 4), QPointF(12, 12));
            p.drawLine(QPointF(12, 4), QPointF(4, 12));
            break;
        case 9: { // refresh
            const QPointF centre(8, 8.3);
            const qreal radius = 4.6;
            const qreal start = 50; // degrees, counter-clockwise from three o'clock
            const qreal span = 285;
            stroke(1.8);
            // Keeps the empty brush set by stroke(), so the arc is not filled, but ends it flat
            // where the head joins.
            p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::FlatCap));
            const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
            QPainterPath arc;
            // The arc runs from 50° counter-clockwise to 335°, leaving a 75° gap on the right for
            // the head to point into.
            arc.arcMoveTo(circle, start);
            arc.arcTo(circle, start, span);
            p.drawPath(arc);
            // The head at the start, pointing the way the arrow turns (clockwise).
            const qreal a = qDegreesToRadians(start);
            // Screen y grows downwards, hence the minus before the sine: at 50° this point is
            // about (10.96, 4.78).
            const QPointF at = centre + QPointF(std::cos(a), -std::sin(a)) * radius;
            // The clockwise tangent at that point, about (0.77, 0.64), so the tip lands near
            // (13.4, 6.8).
            const QPointF along(std::sin(a), std::cos(a));
            const QPointF out(std::cos(a), -std::sin(a));
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            triangle(at + along * 3.2, at + out * 2.6 - along * 0.6, at - out * 2.6 - along * 0.6);
            break;
        }
        }
    }

    int m_button;
};

} // namespace

QIcon navigatorGlyph(int button)
{
    // A number outside the range gives a null icon. QIcon takes ownership of the engine created
    // below.
    if (button < 0 || button >= navigatorGlyphCount) return {};
    return QIcon(new NavigatorEngine(button));
}

} // namespace theme
