/*
 * Supplies the application's pictures as icons or pixmaps from the embedded resources. Most are
 * SVGs rendered on demand at the requested size through an icon engine; the About picture comes
 * instead from a multi-size .ico, with its SVG as the fallback. The public functions register the
 * resources first, because the helpers open resource paths without checking that they are there.
 */
#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#ifndef VANTOREL_NO_SVG
#include <QSvgRenderer>
#endif

#include "theme/Resources.h"
#include "theme/Theme.h"

namespace theme {

namespace {

QString svgPath(Icon which)
{
    switch (which) {
    case Icon::Zoom: return QStringLiteral(":/theme/icons/zoom.svg");
    case Icon::OpenFolder: return QStringLiteral(":/theme/icons/open.svg");
    case Icon::WasteBin: return QStringLiteral(":/theme/icons/bin.svg");
    case Icon::Exit: return QStringLiteral(":/theme/icons/exit.svg");
    case Icon::Information: return QStringLiteral(":/theme/icons/info.svg");
    case Icon::Application: return QStringLiteral(":/theme/icons/app.svg");
    case Icon::About: return QStringLiteral(":/theme/icons/about.svg");
    }
    // Reached only by a value outside the enum; the empty path then renders as a transparent
    // picture.
    return {};
}

QImage renderSvg(const QString& path, QSize size)
{
#ifdef VANTOREL_NO_SVG
    // Drawn beforehand by the build at four times the size (a PNG under the SVG's name).
    const QImage drawn(path);
    if (!drawn.isNull())
        return drawn.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
#endif
    // Also the result when the picture cannot be loaded: a transparent image of the right size,
    // not a null one.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
#ifndef VANTOREL_NO_SVG
    QSvgRenderer renderer(path);
    if (renderer.isValid()) {
        QPainter p(&image);
        renderer.render(&p, QRectF(QPointF(0, 0), size));
    }
#endif
    return image;
}

QPixmap forMode(QPixmap pm, QIcon::Mode mode)
{
    // The style that greys or highlights a picture belongs to the application, so without one the
    // picture stays as it is.
    if (mode == QIcon::Normal || !qApp) return pm;
    QStyleOption option;
    option.palette = QApplication::palette();
    return QApplication::style()->generatedIconPixmap(mode, pm, &option);
}

// Renders the SVG at whatever size is asked, so glyphs stay sharp on any button; the
// icon-engine plugin is not needed.
class SvgEngine final : public QIconEngine {
public:
    explicit SvgEngine(QString path) : m_path(std::move(path)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        if (size.isEmpty()) return {};
        return forMode(QPixmap::fromImage(renderSvg(m_path, size)), mode);
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new SvgEngine(m_path); }
    QString key() const override { return QStringLiteral("vantorel-svg"); }

private:
    QString m_path;
};

// Every picture in the .ico, each size drawn for itself. Kept as images: pixmaps must not
// outlive the application.
const QList<QImage>& aboutImages()
{
    // Filled once and kept for the life of the process, even if empty. The resources must
    // therefore be registered before the first call, which icon() sees to.
    static const QList<QImage> images = [] {
        QList<QImage> list;
        QImageReader reader(QStringLiteral(":/theme/icons/about.ico"));
        // A reader may report 0 when it cannot tell the count; one read is still tried then.
        const int count = std::max(1, reader.imageCount());
        for (int i = 0; i < count; ++i) {
            // The reader already stands at the first picture, so jumping starts with the second. A
            // failure keeps those read so far.
            if (i > 0 && !reader.jumpToImage(i)) break;
            QImage image = reader.read();
            if (image.isNull()) break;
            list << image.convertToFormat(QImage::Format_ARGB32);
        }
        return list;
    }();
    return images;
}

QIcon aboutIcon()
{
    QIcon icon;
    for (const QImage& image : aboutImages()) icon.addPixmap(QPixmap::fromImage(image));
    // The SVG fills in should the file be unreadable.
    if (icon.isNull()) return QIcon(new SvgEngine(svgPath(Icon::About)));
    return icon;
}

} // namespace

QSize naturalSize(Icon which)
{
    switch (which) {
    case Icon::Zoom:
    case Icon::OpenFolder:
    case Icon::WasteBin: return {32, 32};
    case Icon::Exit: return {25, 25};
    case Icon::Information: return {24, 24};
    case Icon::Application: return {64, 64};
    case Icon::About: return {32, 32};
    }
    return {32, 32};
}

QIcon icon(Icon which)
{
    // Must come before aboutIcon(), whose image list is read only once.
    initResources();
    if (which == Icon::About) return aboutIcon();
    return QIcon(new SvgEngine(svgPath(which)));
}

QPixmap pixmap(Icon which, QSize size)
{
    initResources();
    // An invalid size or one with a zero side means the picture's natural size.
    if (!size.isValid() || size.isEmpty()) size = naturalSize(which);
    if (which == Icon::About) {
        QPixmap pm = icon(which).pixmap(size);
        // QIcon does not enlarge its pixmaps, so a request bigger than the largest .ico picture
        // comes back smaller. The SVG is then rendered at the exact size.
        return pm.size() == size ? pm : QPixmap::fromImage(renderSvg(svgPath(which), size));
    }
    return QPixmap::fromImage(renderSvg(svgPath(which), size));
}

} // namespace theme
