#include "kit/widgets/PictureBox.h"

#include <QPainter>

namespace widgets {

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::setPicture(const picture::Picture& picture)
{
    // Decoded now, at the size it will be drawn: a damaged picture is refused here, where
    // the caller can report it, and the box keeps what it showed.
    QImage image;
    if (!picture.decodedOnce()) {
        const QRect target = drawRect(picture.size(), size(), m_stretch, m_proportional, m_center);
        if (target.isEmpty()) picture.image(QSize(1, 1));
        else image = fitted(picture, target.size());
    }
    m_picture = picture;
    m_drawn = image;
    update();
}

QImage PictureBox::fitted(const picture::Picture& picture, QSize size)
{
    const QImage image = picture.image(size);
    return image.size() == size ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void PictureBox::setStretch(bool on)
{
    if (m_stretch != on) {
        m_stretch = on;
        changed();
    }
}

void PictureBox::setProportional(bool on)
{
    if (m_proportional != on) {
        m_proportional = on;
        changed();
    }
}

void PictureBox::setCenter(bool on)
{
    if (m_center != on) {
        m_center = on;
        changed();
    }
}

void PictureBox::setTransparent(bool on)
{
    if (m_transparent != on) {
        m_transparent = on;
        update();
    }
}

void PictureBox::changed()
{
    m_drawn = QImage();
    update();
}

QRect PictureBox::drawRect(QSize picture, QSize box, bool stretch, bool proportional, bool center)
{
    if (picture.isEmpty()) return {};
    QSize size = picture;
    if (stretch && !proportional) {
        size = box;
    } else if (stretch && !box.isEmpty()) {
        const qint64 pw = picture.width(), ph = picture.height();
        const qint64 bw = box.width(), bh = box.height();
        // Whichever side of the box binds first; the other side is rounded to the nearest.
        if (pw * bh >= ph * bw) size = QSize(int(bw), int(qMax<qint64>(1, (2 * ph * bw + pw) / (2 * pw))));
        else size = QSize(int(qMax<qint64>(1, (2 * pw * bh + ph) / (2 * ph))), int(bh));
    }
    QPoint at(0, 0);
    if (center) at = QPoint((box.width() - size.width()) / 2, (box.height() - size.height()) / 2);
    return QRect(at, size);
}

QSize PictureBox::sizeHint() const { return m_picture.isEmpty() ? QSize(105, 105) : m_picture.size(); }

void PictureBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_transparent) painter.fillRect(rect(), palette().window());
    const QRect target = drawRect(m_picture.size(), size(), m_stretch, m_proportional, m_center);
    if (target.isEmpty()) return;
    if (m_drawn.size() != target.size()) {
        // Painting is no place to report: what was drawn before stands in, stretched.
        try {
            m_drawn = fitted(m_picture, target.size());
        } catch (const std::exception&) {
            if (m_drawn.isNull()) return;
            painter.drawImage(target, m_drawn);
            return;
        }
    }
    painter.drawImage(target.topLeft(), m_drawn);
}

} // namespace widgets
