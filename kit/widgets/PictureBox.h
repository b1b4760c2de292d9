#pragma once
#include "kit/picture/Picture.h"

#include <QImage>
#include <QRect>
#include <QWidget>

namespace widgets {

// Shows one picture. Stretch with proportional fits it into the box keeping its aspect
// (small ones grow too); stretch alone fills the box; without stretch it keeps its size.
class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    // Throws picture::Error for a picture that cannot be drawn; the box then keeps its own.
    void setPicture(const picture::Picture& picture);
    const picture::Picture& picture() const { return m_picture; }

    bool stretch() const { return m_stretch; }
    void setStretch(bool on);
    bool proportional() const { return m_proportional; }
    void setProportional(bool on);
    bool center() const { return m_center; }
    void setCenter(bool on);
    // Leaves the background unpainted, so the parent shows through and behind alpha.
    bool transparent() const { return m_transparent; }
    void setTransparent(bool on);

    // Where a picture of this size is drawn inside a box of that size.
    static QRect drawRect(QSize picture, QSize box, bool stretch, bool proportional, bool center);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void changed();
    static QImage fitted(const picture::Picture& picture, QSize size);

    picture::Picture m_picture;
    bool m_stretch = false;
    bool m_proportional = false;
    bool m_center = false;
    bool m_transparent = false;
    // The picture as last drawn, already at the drawn size.
    QImage m_drawn;
};

} // namespace widgets
