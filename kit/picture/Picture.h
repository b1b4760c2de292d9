#pragma once
// Stand-in until the picture layer lands: same names, no pixels.
#include <QImage>
#include <QString>
namespace picture {
class Picture {
public:
    bool isEmpty() const { return m_image.isNull(); }
    QSize size() const { return m_image.size(); }
    static Picture loadFromFile(const QString&) { return {}; }
    Picture toJpeg() const { return *this; }
    QImage image(QSize = {}) const { return m_image; }
    void saveToFile(const QString&) const {}
private:
    QImage m_image;
};
} // namespace picture
