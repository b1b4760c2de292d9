/*
 * Draws two pictures for a catalogue part with QPainter and saves them as JPEG files named by the
 * part's id. writeDemoPictures walks the rows of BD and passes their texts to demoAppearance,
 * which paints a labelled card, and to demoPinout, which finds the first matching name prefix in a
 * table and hands the pin names to the drawer for that package. The drawers paint in plain pixel
 * coordinates on a canvas of one fixed size. Because text is drawn, a QGuiApplication must exist
 * before either picture function runs.
 */
#include "tools/demo/DemoPictures.h"

#include "kit/db/Engine.h"
#include "kit/picture/Picture.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <cmath>

namespace catalogue {
namespace {

// The drawers use fixed coordinates made for this size, with x = 240 as the middle, so changing it
// alone would push their drawings off centre.
constexpr QSize pictureSize(480, 360);

enum class Package { Axial, Radial, Led, Pot, To92, To220, Sot223, Dip, Row };

struct Drawing {
    const char* nameStart; // the demo part whose name starts so
    Package package;
    // Read for Pot, Row and Dip; the axial, radial and transistor drawers have their lead count
    // built in.
    int pins;
    // Listed in pin order. An empty entry leaves that pin with its number alone: "|Движок|" splits
    // into three entries and names just pin 2.
    const char* names; // pin names, '|'-separated, or none: numbers only
};

// Pin names as the makers' data sheets give them.
const Drawing drawings[] = {
    {"Резистор переменный", Package::Pot, 3, "|Движок|"},
    {"Подстроечный резистор", Package::Pot, 3, "|Движок|"},
    {"Резистор", Package::Axial, 2, nullptr},
    {"Конденсатор танталовый", Package::Radial, 2, "+|−"},
    {"Конденсатор 100мкФ", Package::Radial, 2, "+|−"},
    {"Конденсатор 1000мкФ", Package::Radial, 2, "+|−"},
    {"Конденсатор", Package::Radial, 2, nullptr},
    {"Ёмкость", Package::Radial, 2, nullptr},
    {"Диод", Package::Axial, 2, "Анод|Катод"},
    {"Стабилитрон", Package::Axial, 2, "Анод|Катод"},
    {"Светодиод красный", Package::Led, 2, "Анод|Катод"},
    {"Светодиод зелёный", Package::Led, 2, "Анод|Катод"},
    {"Светодиодная лента", Package::Row, 3, "+5V|DIN|GND"},
    {"Транзистор КТ315", Package::To92, 3, nullptr},
    {"Транзистор BC547", Package::To92, 3, "C|B|E"},
    {"Транзистор 2N2222", Package::To92, 3, "E|B|C"},
    {"MOSFET", Package::To220, 3, "G|D|S"},
    {"Микросхема NE555", Package::Dip, 8, "GND|TRIG|OUT|RESET|CTRL|THR|DIS|VCC"},
    {"Микросхема LM358", Package::Dip, 8, "OUT1|IN1−|IN1+|GND|IN2+|IN2−|OUT2|VCC"},
    {"Микросхема 74HC595", Package::Dip, 16, "QB|QC|QD|QE|QF|QG|QH|GND|QH'|SRCLR|SRCLK|RCLK|OE|SER|QA|VCC"},
    {"Микроконтроллер ATmega328P", Package::Dip, 28, nullptr},
    {"Оптрон PC817", Package::Dip, 4, "A|K|E|C"},
    {"Панелька DIP-8", Package::Dip, 8, nullptr},
    {"Стабилизатор LM7805", Package::To220, 3, "IN|GND|OUT"},
    {"Стабилизатор LM317", Package::To220, 3, "ADJ|OUT|IN"},
    {"Стабилизатор AMS1117", Package::Sot223, 3, "GND|OUT|IN"},
    {"Кварцевый резонатор", Package::Radial, 2, nullptr},
    {"Дроссель", Package::Radial, 2, nullptr},
    {"Клеммник", Package::Row, 2, nullptr},
    {"Кнопка тактовая", Package::Row, 4, nullptr},
    {"Переключатель движковый", Package::Row, 3, nullptr},
    {"Предохранитель", Package::Axial, 2, nullptr},
    {"Дисплей LCD1602", Package::Row, 4, "GND|VCC|SDA|SCL"},
    {"Дисплей OLED", Package::Row, 4, "GND|VCC|SCL|SDA"},
    {"Датчик температуры DS18B20", Package::To92, 3, "GND|DQ|VDD"},
    {"Датчик влажности DHT22", Package::Row, 4, "VCC|DATA|NC|GND"},
    {"Модуль Bluetooth HC-05", Package::Row, 6, "STATE|RXD|TXD|GND|VCC|EN"},
    {"Зуммер", Package::Radial, 2, "+|−"},
};

// Takes the first row that matches, so a longer prefix must stand before a shorter one it begins
// with: "Резистор переменный" after "Резистор" would never be reached and would be drawn as an
// axial part. The match is case-sensitive.
const Drawing* drawingFor(const QString& name)
{
    for (const Drawing& d : drawings)
        if (name.startsWith(QString::fromUtf8(d.nameStart))) return &d;
    return nullptr;
}

QColor typeColour(const QString& type)
{
    // A stable hue per type, so the cards of one drawer look alike.
    const uint hue = qHash(type) % 360;
    // The remainder keeps the hue within 0 to 359, the range fromHsv accepts; the low saturation
    // and high value keep the colour pale enough for dark text.
    return QColor::fromHsv(int(hue), 90, 225);
}

QFont font(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    // A size in pixels, not points, keeps the text in proportion to the fixed coordinates whatever
    // the screen's resolution.
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QImage canvas()
{
    QImage image(pictureSize, QImage::Format_RGB32);
    // A new QImage holds uninitialised memory, so it must be filled before anything is painted
    // over it.
    image.fill(Qt::white);
    return image;
}

const QColor ink(40, 40, 48);
const QColor metal(150, 150, 160);

void label(QPainter& p, QPointF at, const QString& text, int pixels = 16, Qt::Alignment align = Qt::AlignCenter)
{
    p.setFont(font(pixels, true));
    p.setPen(ink);
    // The box is 200 by 28 and centred on `at`, so with the default alignment `at` is the middle
    // of the text, not its baseline.
    const QRectF box(at.x() - 100, at.y() - 14, 200, 28);
    p.drawText(box, int(align), text);
}

// A lead from a to b, numbered at its free end b.
void lead(QPainter& p, QPointF a, QPointF b, int number, const QString& name, QPointF textAt)
{
    // This leaves the painter with the lead's pen, and label then changes pen and font; callers
    // set their own pen again before drawing a body.
    p.setPen(QPen(metal, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a, b);
    label(p, textAt, name.isEmpty() ? QString::number(number) : QStringLiteral("%1  %2").arg(number).arg(name));
}

// Lead 1 goes left and lead 2 right. names may be empty: value() returns an empty string past the
// end, and lead then shows the number alone.
void drawAxial(QPainter& p, const QStringList& names, bool banded)
{
    const QRectF body(170, 150, 140, 50);
    lead(p, {body.left(), body.center().y()}, {60, body.center().y()}, 1, names.value(0), {90, 230});
    lead(p, {body.right(), body.center().y()}, {420, body.center().y()}, 2, names.value(1), {390, 230});
    p.setPen(QPen(ink, 2));
    p.setBrush(QColor(214, 190, 150));
    p.drawRoundedRect(body, 18, 18);
    // The band sits at the right end, x 280 to 294, next to lead 2, which the table names as the
    // cathode in its named axial rows.
    if (banded) {
        p.setBrush(QColor(70, 70, 70));
        p.drawRect(QRectF(body.right() - 30, body.top(), 14, body.height()));
    }
}

void drawRadial(QPainter& p, const QStringList& names, bool led)
{
    const QRectF body(180, 70, 120, 150);
    lead(p, {215, body.bottom()}, {215, 300}, 1, names.value(0), {150, 320});
    // An LED's second lead ends 20 pixels higher than its first, marking the cathode by the
    // shorter leg.
    lead(p, {265, body.bottom()}, {265, led ? 280.0 : 300.0}, 2, names.value(1), {330, 320});
    p.setPen(QPen(ink, 2));
    if (led) {
        p.setBrush(QColor(235, 90, 80));
        QPainterPath dome;
        dome.moveTo(body.left(), body.bottom());
        dome.lineTo(body.left(), body.top() + 60);
        // The arc's box is 120 by 120, so its left end lies at body.top() + 60, just where the
        // line above stopped. Qt counts angles counter-clockwise, so a sweep of -180 from 180
        // passes over the top and comes down on the right.
        dome.arcTo(QRectF(body.left(), body.top(), body.width(), 120), 180, -180);
        dome.lineTo(body.right(), body.bottom());
        dome.closeSubpath();
        p.drawPath(dome);
        p.drawLine(QPointF(body.right() - 8, body.top() + 60),
                   QPointF(body.right() - 8, body.bottom())); // the flat, at the cathode
    } else {
        p.setBrush(QColor(70, 110, 170));
        p.drawRoundedRect(body, 16, 16);
        // This is the true minus sign used in the table, not the ASCII hyphen; a row written with
        // a hyphen would get no stripe.
        if (names.value(1) == QStringLiteral("−")) {
            p.setBrush(QColor(210, 215, 225));
            p.drawRect(QRectF(body.right() - 28, body.top() + 4, 20, body.height() - 8)); // the minus stripe
        }
    }
}

void drawRowOfPins(QPainter& p, int pins, const QStringList& names, bool pot)
{
    // Pins stand 70 apart until the row would grow wider than 380: 4 pins keep 70, while 6 pins
    // get about 63.3.
    const qreal pitch = qMin<qreal>(70, 380.0 / pins);
    // Centres the row on x = 240. With 4 pins the first is at 240 - 70 * 3 / 2 = 135 and the last
    // at 345.
    const qreal left = 240 - pitch * (pins - 1) / 2;
    const QRectF body(left - pitch / 2 - 10, 80, pitch * pins + 20, 120);
    for (int i = 0; i < pins; ++i) {
        const qreal x = left + i * pitch;
        p.setPen(QPen(metal, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x, body.bottom()), QPointF(x, 270));
        p.save();
        // Moving the origin to the label's centre first makes the rotation turn the text about
        // itself; restore() then undoes both for the next pin.
        p.translate(x, 290);
        if (pins > 4) p.rotate(-45);
        label(p, {0, 0}, QString::number(i + 1), 16);
        p.restore();
        if (!names.value(i).isEmpty()) {
            p.save();
            p.translate(x, 330);
            // Names are wider than numbers, so they are tilted from 4 pins on, the numbers only
            // from 5.
            if (pins > 3) p.rotate(-30);
            label(p, {0, 0}, names.value(i), 13);
            p.restore();
        }
    }
    p.setPen(QPen(ink, 2));
    p.setBrush(pot ? QColor(60, 90, 160) : QColor(60, 60, 70));
    // Painted after the leads, so its outline covers their rounded upper ends.
    p.drawRoundedRect(body, 8, 8);
    if (pot) {
        p.setBrush(QColor(220, 220, 225));
        p.drawEllipse(body.center(), 34, 34);
        p.drawLine(body.center() - QPointF(0, 30), body.center() + QPointF(0, 30));
    }
}

void drawTransistor(QPainter& p, Package package, const QStringList& names)
{
    const qreal xs[] = {170, 240, 310};
    // Must equal the lower edge of the body drawn below: 110 + 60 = 170 for Sot223, 200 for the
    // other two.
    const qreal bottom = package == Package::Sot223 ? 170 : 200;
    // The name is left empty here so that lead prints just the number; the names go on a line of
    // their own underneath.
    for (int i = 0; i < 3; ++i) lead(p, {xs[i], bottom}, {xs[i], 290}, i + 1, QString(), {xs[i], 310});
    for (int i = 0; i < 3; ++i) label(p, {xs[i], 340}, names.value(i), 15);
    p.setPen(QPen(ink, 2));
    if (package == Package::To92) {
        p.setBrush(QColor(45, 45, 50));
        QPainterPath body;
        body.moveTo(130, 200);
        body.lineTo(350, 200);
        // The arc's box is centred on (240, 200), so it starts at (350, 200), where the line
        // ended, and runs over the top back to (130, 200).
        body.arcTo(QRectF(130, 60, 220, 280), 0, 180);
        body.closeSubpath();
        p.drawPath(body);
        p.setPen(QColor(230, 230, 230));
        p.setFont(font(12, true));
        p.drawText(QRectF(130, 140, 220, 30), Qt::AlignCenter, QStringLiteral("вид на плоскую сторону"));
    } else {
        p.setBrush(metal);
        QPainterPath tab;
        tab.addRoundedRect(QRectF(140, 30, 200, 90), 6, 6);
        // QPainterPath fills by the odd-even rule, so a circle inside the rectangle becomes a hole
        // that shows the background.
        tab.addEllipse(QPointF(240, 70), 20, 20);
        p.drawPath(tab);
        p.setBrush(QColor(45, 45, 50));
        p.drawRect(QRectF(140, 110, 200, package == Package::Sot223 ? 60 : 90));
    }
}

// Expects an even pin count, split equally between the two sides.
void drawDip(QPainter& p, int pins, const QStringList& names)
{
    const int perSide = pins / 2;
    // 8 pins make 4 rows at the full 36; 28 pins make 14 rows at about 18.6, which also selects
    // the smaller text below.
    const qreal pitch = qMin<qreal>(36, 260.0 / perSide);
    const qreal top = 180 - pitch * (perSide - 1) / 2;
    const QRectF body(190, top - pitch / 2 - 8, 100, pitch * perSide + 16);
    p.setPen(QPen(ink, 2));
    p.setBrush(QColor(45, 45, 50));
    p.drawRect(body);
    p.setBrush(Qt::white);
    // drawChord takes sixteenths of a degree. Half a turn counter-clockwise from 180 degrees is
    // the lower half of the circle, the part inside the body.
    p.drawChord(QRectF(body.center().x() - 16, body.top() - 16, 32, 32), 180 * 16, 180 * 16); // the notch
    p.drawEllipse(QPointF(body.left() + 16, body.top() + 22), 5, 5);                          // pin 1's dot
    const int text = pitch < 24 ? 12 : 15;
    for (int i = 0; i < perSide; ++i) {
        const qreal y = top + i * pitch;
        // With 8 pins the top row is 1 and 8, the bottom row 4 and 5.
        const int leftPin = i + 1, rightPin = pins - i; // counter-clockwise from pin 1, as seen from above
        p.setPen(QPen(metal, qMin<qreal>(6, pitch / 3), Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(body.left() - 22, y), QPointF(body.left(), y));
        p.drawLine(QPointF(body.right(), y), QPointF(body.right() + 22, y));
        const QString ln = names.value(leftPin - 1), rn = names.value(rightPin - 1);
        p.setPen(ink);
        p.setFont(font(text, true));
        p.drawText(QRectF(body.left() - 62, y - 12, 36, 24), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(leftPin));
        p.drawText(QRectF(body.right() + 26, y - 12, 36, 24), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(rightPin));
        p.setFont(font(text));
        // Going outwards from the body come the lead, the number and the name, each in its own
        // box, so a long name cannot run into the number's space.
        p.drawText(QRectF(10, y - 12, body.left() - 76, 24), Qt::AlignRight | Qt::AlignVCenter, ln);
        p.drawText(QRectF(body.right() + 66, y - 12, 470 - body.right() - 66, 24), Qt::AlignLeft | Qt::AlignVCenter,
                   rn);
    }
}

// A cut name keeps 33 characters plus the ellipsis, 34 in all, so the title stays on one line of
// the pinout.
QString shortName(const QString& name) { return name.size() > 34 ? name.left(33) + QChar(0x2026) : name; }

} // namespace

QImage demoAppearance(const QString& name, const QString& type, const QString& notes)
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = typeColour(type);
    p.fillRect(image.rect(), colour.lighter(115));
    p.setPen(QPen(colour.darker(160), 3));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(16, 16, pictureSize.width() - 32, pictureSize.height() - 32), 18, 18);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(16, 16, pictureSize.width() - 32, 64), 18, 18);
    // Squares off the band's lower corners: the rounded ones span y 62 to 80, and this strip
    // covers 56 to 80.
    p.drawRect(QRectF(16, 56, pictureSize.width() - 32, 24));
    p.setPen(colour.darker(250));
    p.setFont(font(26, true));
    p.drawText(QRectF(36, 16, pictureSize.width() - 72, 64), Qt::AlignLeft | Qt::AlignVCenter, type.toUpper());
    p.setPen(ink);
    p.setFont(font(30, true));
    p.drawText(QRectF(40, 96, pictureSize.width() - 80, 170), Qt::AlignCenter | Qt::TextWordWrap, name);
    if (!notes.isEmpty()) {
        p.setFont(font(18));
        p.setPen(ink.lighter(170));
        p.drawText(QRectF(40, 266, pictureSize.width() - 80, 60), Qt::AlignCenter | Qt::TextWordWrap, notes);
    }
    return image;
}

QImage demoPinout(const QString& name)
{
    const Drawing* d = drawingFor(name);
    // The null image tells writeDemoPictures to write no pinout for this part.
    if (!d) return {};
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 200, 205), 2));
    p.drawRect(QRectF(1, 1, pictureSize.width() - 2, pictureSize.height() - 2));
    p.setPen(ink);
    p.setFont(font(15, true));
    p.drawText(QRectF(12, 6, pictureSize.width() - 24, 24), Qt::AlignLeft | Qt::AlignVCenter, shortName(name));
    // split() keeps empty entries, which holds later names at their pin's index. A null pointer
    // becomes an empty list.
    const QStringList names = d->names ? QString::fromUtf8(d->names).split(u'|') : QStringList();
    switch (d->package) {
    // Having names also decides the band: in the table the named axial parts are the diodes, while
    // resistors and fuses have none.
    case Package::Axial: drawAxial(p, names, !names.isEmpty()); break;
    case Package::Radial: drawRadial(p, names, false); break;
    case Package::Led: drawRadial(p, names, true); break;
    case Package::Pot: drawRowOfPins(p, d->pins, names, true); break;
    case Package::Row: drawRowOfPins(p, d->pins, names, false); break;
    case Package::To92:
    case Package::To220:
    case Package::Sot223: drawTransistor(p, d->package, names); break;
    case Package::Dip: drawDip(p, d->pins, names); break;
    }
    return image;
}

int writeDemoPictures(const QString& catalogueFile)
{
    const QDir beside = QFileInfo(catalogueFile).absoluteDir();
    // mkpath also succeeds when the folder already exists, so a second run gets past this point.
    for (const char* slot : {"IMAGE/1", "IMAGE/2"})
        if (!beside.mkpath(QLatin1String(slot)))
            throw kit::Error(QStringLiteral("Cannot create folder \"%1\".").arg(beside.filePath(QLatin1String(slot))));
    const auto engine = db::Engine::openFile(catalogueFile);
    const auto rows = engine->prepare(QStringLiteral("SELECT id, Naimenovanie, tip, other FROM BD ORDER BY id"));
    int written = 0;
    const auto put = [&](int slot, std::int64_t id, const QImage& image) {
        const QString path = beside.filePath(QStringLiteral("IMAGE/%1/%2.jpg").arg(slot).arg(id));
        // The image has been drawn by now even if the file exists; the check protects the file,
        // not the drawing time. After an interrupted run, the next one fills in what is absent.
        if (image.isNull() || QFileInfo::exists(path)) return;
        picture::Picture::fromImage(image).toJpeg().saveToFile(path);
        ++written;
    };
    const auto text = [&](int column) {
        const std::string_view t = rows->text(column);
        return QString::fromUtf8(t.data(), qsizetype(t.size()));
    };
    while (rows->step()) {
        const std::int64_t id = rows->integer(0);
        const QString name = text(1);
        // A null note becomes an empty string, for which the card leaves out its bottom text.
        put(1, id, demoAppearance(name, text(2), rows->isNull(3) ? QString() : text(3)));
        put(2, id, demoPinout(name));
    }
    return written;
}

} // namespace catalogue
