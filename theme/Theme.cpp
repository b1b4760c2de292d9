/*
 * Supplies the fonts and text colours of the interface and styles the widgets that have colours of
 * their own while no skin is on. applyOwnColours() stores a role on the widget as a dynamic
 * property and styles it at once. When the appearance changes, refreshOwnColours() finds the
 * marked widgets by that property and styles them again. Font requests go through tahoma(), which
 * registers the font files on first use and picks a face by measuring its strokes when bold is
 * wanted.
 */
#include "theme/Theme.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QVariant>
#include <QWidget>
#include <climits>
#include <map>
#include <utility>

#include "theme/Appearance.h"

namespace theme {

namespace {

const QString tahomaFamily = QStringLiteral("Tahoma");
const QString fallbackFamily = QStringLiteral("DejaVu Sans");
// The key under which a widget carries its role; applyOwnColours() writes it and
// refreshOwnColours() reads it.
constexpr char roleProperty[] = "vantorelOwnRole";
const QColor ownCellText(196, 185, 185);

// Asks the font database anew each time, since registerFonts() may just have added the family.
bool hasTahoma() { return QFontDatabase::families().contains(tahomaFamily, Qt::CaseInsensitive); }

QString dataGridSheet()
{
    const QString gradient =
        QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(18,17,17), stop:1 rgb(37,36,36))");
    // The marker %1 stands in the text twice; a single arg() call fills both places.
    return QStringLiteral("QAbstractItemView { background-color: black; color: rgb(196,185,185); }\n"
                          "QHeaderView { background-color: rgb(18,17,17); }\n"
                          "QHeaderView::section { background-color: %1; color: rgb(196,185,185);"
                          " border: none; border-right: 1px solid rgb(56,54,54);"
                          " border-bottom: 1px solid rgb(56,54,54); padding: 1px 4px; }\n"
                          "QTableCornerButton::section { background-color: %1; border: none;"
                          " border-right: 1px solid rgb(56,54,54); border-bottom: 1px solid rgb(56,54,54); }\n")
        .arg(gradient);
}

void applyRole(QWidget* widget, Role role)
{
    if (role == Role::DetailCaption) {
        // The face is chosen for 11 pixels, then setPointSize() replaces the pixel size with 8
        // points. This happens with or without a skin.
        QFont f = tahoma(11, true);
        f.setPointSize(8);
        widget->setFont(f);
    }
    QString sheet;
    // With a skin on, the sheet stays empty, which clears the widget's own colours and lets the
    // application's sheet show.
    if (!activeSkin()) {
        switch (role) {
        case Role::DataGrid: sheet = dataGridSheet(); break;
        case Role::RecordEdit: {
            // Window text on black, unless the window text is itself dark: then the values
            // would be unreadable, and the grid's cell colour stands in.
            QColor text = QApplication::palette().color(QPalette::WindowText);
            // Lightness runs from 0 to 255: black text (0) is replaced, white (255) is kept.
            if (text.lightness() < 96) text = ownCellText;
            sheet = QStringLiteral("background-color: black; color: %1;").arg(text.name());
            break;
        }
        case Role::DetailCaption: break;
        }
    }
    // Setting a style sheet makes Qt style the widget again, so an unchanged one is not set.
    if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

// The narrowest stroke, in whole pixels of ink, that the font draws across the middle of the
// small letters of a caption.
int thinnestStroke(const QFont& font)
{
    const QString sample = QStringLiteral("Наименование");
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(sample) + 8, metrics.height() * 2, QImage::Format_Grayscale8);
    image.fill(255);
    const int baseline = metrics.height() + metrics.ascent() / 2;
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(4, baseline, sample);
    }
    // Half the x-height above the baseline, the scan line crosses the upright strokes of the small
    // letters.
    const int y = baseline - metrics.xHeight() / 2;
    int thinnest = INT_MAX, run = 0;
    for (int x = 0; x < image.width(); ++x) {
        // Grey below 128 counts as ink: 255, 40, 60, 200 gives one run of 2. With no ink at all
        // the result stays INT_MAX.
        if (qGray(image.pixel(x, y)) < 128) ++run;
        else if (run > 0) thinnest = std::min(thinnest, std::exchange(run, 0));
    }
    return thinnest;
}

// Wine's Tahoma Bold, the only one Debian has, draws one-pixel strokes at small sizes, where it
// looks regular. There the nearest bold face in width whose strokes are two pixels wide stands in.
QString boldFamily(int pixelSize)
{
    // Drawing and scanning a sample is slow, so the choice is kept for each pixel size and later
    // font changes do not alter it.
    static std::map<int, QString> chosen;
    if (const auto it = chosen.find(pixelSize); it != chosen.end()) return it->second;
    const QString usual = registerFonts() ? tahomaFamily : fallbackFamily;
    // Stands when no candidate reaches two pixels.
    QString pick = usual;
    for (const QString& family : {usual, QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")}) {
        QFont f(family);
        f.setPixelSize(pixelSize);
        f.setBold(true);
        if (QFontInfo(f).family().compare(family, Qt::CaseInsensitive) != 0) continue; // not installed
        if (thinnestStroke(f) >= 2) {
            pick = family;
            break;
        }
    }
    chosen.emplace(pixelSize, pick);
    return pick;
}

} // namespace

bool registerFonts()
{
    // The files are tried once per run, even after a failure; the answer below is still worked out
    // on each call.
    static bool tried = false;
    if (!tried) {
        tried = true;
        for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"}) {
            const QString path = QString::fromLatin1(file);
            if (QFile::exists(path) && QFontDatabase::addApplicationFont(path) < 0)
                qWarning("Не удалось загрузить шрифт %s", file);
        }
    }
    return hasTahoma();
}

QFont tahoma(int pixelSize, bool bold)
{
    QFont f(bold ? boldFamily(pixelSize) : registerFonts() ? tahomaFamily : fallbackFamily);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

QFont defaultFont() { return tahoma(11); }

QColor linkColour()
{
    if (const Skin* skin = activeSkin()) return skin->colour(QStringLiteral("link"));
    return QApplication::palette().color(QPalette::WindowText);
}

QColor textColour()
{
    if (const Skin* skin = activeSkin()) return skin->colour(QStringLiteral("text"));
    return QApplication::palette().color(QPalette::WindowText);
}

QColor gridTextColour()
{
    if (const Skin* skin = activeSkin()) return skin->colour(QStringLiteral("text"));
    return ownCellText;
}

void applyOwnColours(QWidget* widget, Role role)
{
    if (!widget) return;
    // A skin going on or off reaches these widgets through the signal every drawer follows.
    static const bool following = [] {
        // The static initialiser runs once, so there is one connection however many widgets get a
        // role.
        QObject::connect(Appearance::instance(), &Appearance::changed, Appearance::instance(), refreshOwnColours);
        return true;
    }();
    Q_UNUSED(following);
    // An int, because refreshOwnColours() reads it back with toInt().
    widget->setProperty(roleProperty, static_cast<int>(role));
    applyRole(widget, role);
}

void refreshOwnColours()
{
    // Without an application object there are no widgets to go through.
    if (!qApp) return;
    for (QWidget* widget : QApplication::allWidgets()) {
        const QVariant role = widget->property(roleProperty);
        // A widget that was given no role returns an invalid QVariant and is left alone.
        if (role.isValid()) applyRole(widget, static_cast<Role>(role.toInt()));
    }
}

} // namespace theme
