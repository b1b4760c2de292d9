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
    const picture::Picture& picture() const { return picture_; }

    bool stretch() const { return stretch_; }
    void setStretch(bool on);
    bool proportional() const { return proportional_; }
    void setProportional(bool on);
    bool center() const { return center_; }
    void setCenter(bool on);
    // Leaves the background unpainted, so the parent shows through and behind alpha.
    bool transparent() const { return transparent_; }
    void setTransparent(bool on);

    // Where a picture of this size is drawn inside a box of that size.
    static QRect drawRect(QSize picture, QSize box, bool stretch, bool proportional, bool center);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void changed();
    static QImage fitted(const picture::Picture& picture, QSize size);

    picture::Picture picture_;
    bool stretch_ = false;
    bool proportional_ = false;
    bool center_ = false;
    bool transparent_ = false;
    // The picture as last drawn, already at the drawn size.
    QImage drawn_;
};

} // namespace widgets
