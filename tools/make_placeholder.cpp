// Draws the "picture not found" placeholder and writes it as a baseline colour JPEG:
//   make-placeholder kit/picture/resources/placeholder.jpg
#include "kit/picture/Picture.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

// Returns 2 for a wrong argument count, 1 when a picture::Error is caught, and 0 once the file is
// written.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-placeholder OUT.jpg\n");
        return 2;
    }
    // Must come before QGuiApplication, which picks its platform plugin on construction.
    // "offscreen" needs no display; a platform already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QImage image(442, 320, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // Lives in its own block so that painting has ended before the image is encoded.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(1, 1, image.width() - 2, image.height() - 2));

        QFont font(QStringLiteral("DejaVu Sans"));
        font.setStyleHint(QFont::SansSerif);
        font.setBold(true);
        font.setPixelSize(62);
        p.setFont(font);
        p.setPen(Qt::black);
        const int line = 84;
        // Centres three lines of 84: (320 - 252) / 2 = 34, so they start at y 34, 118 and 202.
        const int top = (image.height() - 3 * line) / 2;
        const char* words[] = {"IMAGE", "NOT", "FOUND"};
        for (int i = 0; i < 3; ++i)
            p.drawText(QRect(0, top + i * line, image.width(), line), Qt::AlignCenter, QLatin1String(words[i]));
    }
    try {
        picture::Picture::fromImage(image).toJpeg().saveToFile(QString::fromLocal8Bit(argv[1]));
    } catch (const picture::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
