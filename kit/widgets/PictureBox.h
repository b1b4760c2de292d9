#pragma once
// Stand-in until the picture layer lands.
#include "kit/picture/Picture.h"
#include <QWidget>
namespace widgets {
class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr) : QWidget(parent) {}
    void setPicture(const picture::Picture& p) { m_picture = p; update(); }
    const picture::Picture& picture() const { return m_picture; }
    void setStretch(bool) {}
    void setProportional(bool) {}
    void setCenter(bool) {}
    void setTransparent(bool) {}
private:
    picture::Picture m_picture;
};
} // namespace widgets
