#pragma once
// Stand-in until the picture layer lands: same names, no pixels.
#include <QImage>
namespace picture {
class Picture {
public:
    bool isEmpty() const { return m_image.isNull(); }
    QSize size() const { return m_image.size(); }
private:
    QImage m_image;
};
} // namespace picture
