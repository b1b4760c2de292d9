// The picture paths the program takes, one per command, to be timed from the shell:
//   picture-bench preview A.jpg B.jpg   both pictures of a part drawn into 167 x 120
//   picture-bench view IN.jpg           one picture drawn into the 635 x 469 viewer
//   picture-bench save IN.jpg OUT.jpg   converted for the store and written
#include "kit/picture/Picture.h"
#include "kit/widgets/PictureBox.h"

#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstring>

namespace {

// Drawn as the picture box draws it, into an image standing in for the screen.
quint64 drawInto(const picture::Picture& p, QSize box)
{
    QImage screen(box, QImage::Format_RGB32);
    screen.fill(Qt::white);
    const QRect r = widgets::PictureBox::drawRect(p.size(), box, true, true, true);
    QImage image = p.image(r.size());
    if (image.size() != r.size()) image = image.scaled(r.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&screen);
    painter.drawImage(r.topLeft(), image);
    painter.end();
    return screen.pixel(box.width() / 2, box.height() / 2);
}

int usage()
{
    std::fprintf(stderr, "usage: picture-bench preview A.jpg [B.jpg] | view IN.jpg | save IN.jpg OUT.jpg\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return usage();
    const char* mode = argv[1];
    try {
        quint64 sum = 0;
        if (std::strcmp(mode, "preview") == 0) {
            for (int i = 2; i < argc; ++i)
                sum += drawInto(picture::Picture::loadFromFile(QString::fromLocal8Bit(argv[i])), QSize(167, 120));
        } else if (std::strcmp(mode, "view") == 0 && argc == 3) {
            sum = drawInto(picture::Picture::loadFromFile(QString::fromLocal8Bit(argv[2])), QSize(635, 469));
        } else if (std::strcmp(mode, "save") == 0 && argc == 4) {
            picture::Picture::loadFromFile(QString::fromLocal8Bit(argv[2]))
                .toJpeg()
                .saveToFile(QString::fromLocal8Bit(argv[3]));
        } else {
            return usage();
        }
        return sum == 1 ? 1 : 0; // keeps the drawing from being optimised away
    } catch (const picture::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
