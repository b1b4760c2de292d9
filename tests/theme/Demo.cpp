// Sample windows for looking at the skin:
//   theme_tests --demo skin|plain [seconds] [menu|hover]
//   theme_tests --demo sheet [file prefix]     every glyph and picture into two PNGs
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QCoreApplication>
#include <QDockWidget>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include "forms/AboutWindow.h"
#include "kit/widgets/DBNavigator.h"
#include "theme/SkinManager.h"
#include "theme/Theme.h"

namespace {

// Builds one window with a sample of many widget kinds, enabled and disabled, at fixed positions.
// Everything in it, the model included, ends up owned by the window, so the caller only has to
// delete that.
QWidget* sampleWindow()
{
    auto* window = new QMainWindow;
    window->setWindowTitle(QStringLiteral("Vantorel DB — образец"));
    window->setWindowIcon(theme::icon(theme::Icon::Application));
    window->setFont(theme::defaultFont());
    // This menu has to stay first in the bar: the demo's menu option opens the first one.
    auto* file = window->menuBar()->addMenu(QStringLiteral("Файл"));
    file->addAction(theme::icon(theme::Icon::OpenFolder), QStringLiteral("Открыть"));
    file->addAction(theme::icon(theme::Icon::Exit), QStringLiteral("Выход"));
    window->menuBar()->addMenu(QStringLiteral("Правка"));
    window->menuBar()->addMenu(QStringLiteral("Справка"));

    auto* central = new QWidget;
    window->setCentralWidget(central);

    auto* nav = new QWidget(central);
    // Ten slots of 26 pixels. The buttons are 25 wide, which leaves a gap of one pixel; an
    // eleventh would fall outside the strip and be clipped.
    nav->setGeometry(8, 8, 10 * 26, 26);
    int x = 0;
    for (int kind = 0; kind < theme::navigatorGlyphCount; ++kind) {
        auto* b = new QToolButton(nav);
        b->setIcon(theme::navigatorGlyph(kind));
        b->setIconSize(QSize(16, 16));
        b->setGeometry(x, 0, 25, 25);
        // Two buttons are disabled so that the greyed look of the glyphs can be seen beside the
        // normal one. The glyph number is compared with the navigator's own button constants, so
        // both must keep the same order.
        b->setEnabled(kind != widgets::DBNavigator::Post && kind != widgets::DBNavigator::Cancel);
        x += 26;
    }

    // Starts to the right of the button strip, which ends at 8+260 = 268. Steps of 40 put the
    // seventh picture at 290+6*40 = 530.
    int ix = 290;
    for (auto which : {theme::Icon::Zoom, theme::Icon::OpenFolder, theme::Icon::WasteBin, theme::Icon::Exit,
                       theme::Icon::Information, theme::Icon::Application, theme::Icon::About}) {
        auto* l = new QLabel(central);
        const QSize s = which == theme::Icon::Application ? QSize(32, 32) : theme::naturalSize(which);
        l->setPixmap(theme::pixmap(which, s));
        l->setGeometry(ix, 4, s.width(), s.height());
        ix += 40;
    }

    // Parented to the window because a view does not take ownership of the model it is given.
    auto* model = new QStandardItemModel(30, 4, window);
    model->setHorizontalHeaderLabels(
        {QStringLiteral("Название"), QStringLiteral("Тип"), QStringLiteral("Кол-во"), QStringLiteral("Место")});
    const char* names[] = {"КТ315Б", "NE555", "ATmega328P", "1N4148", "BC547", "LM317T", "ULN2003", "74HC595"};
    // The columns repeat at different rates: names every 8 rows, types every 2 and boxes every 5.
    // Row 8 gets the first name again, a count of 56 % 50 = 6 and box 8 % 5 + 1 = 4.
    for (int r = 0; r < 30; ++r) {
        model->setItem(r, 0, new QStandardItem(QString::fromUtf8(names[r % 8])));
        model->setItem(r, 1, new QStandardItem(r % 2 ? QStringLiteral("Микросхема") : QStringLiteral("Транзистор")));
        model->setItem(r, 2, new QStandardItem(QString::number(r * 7 % 50)));
        model->setItem(r, 3, new QStandardItem(QStringLiteral("Коробка %1").arg(r % 5 + 1)));
    }
    auto* table = new QTableView(central);
    table->setModel(model);
    table->setGeometry(8, 44, 420, 300);
    table->selectRow(2);
    // 30 rows of 18 pixels make 540, more than the table's height of 300, so the vertical scroll
    // bar shows too.
    table->verticalHeader()->setDefaultSectionSize(18);
    theme::applyOwnColours(table, theme::Role::DataGrid);

    auto* group = new QGroupBox(QStringLiteral("Деталь"), central);
    group->setGeometry(440, 44, 330, 300);
    auto* caption = new QLabel(QStringLiteral("Название:"), group);
    caption->setGeometry(12, 24, 120, 16);
    theme::applyOwnColours(caption, theme::Role::DetailCaption);
    auto* name = new QLineEdit(QStringLiteral("КТ315Б"), group);
    name->setGeometry(12, 42, 200, 22);
    theme::applyOwnColours(name, theme::Role::RecordEdit);
    // Gets no role of its own, unlike the edit beside it, so the two ways of colouring can be
    // compared.
    auto* plain = new QLineEdit(QStringLiteral("обычное поле"), group);
    plain->setGeometry(220, 42, 100, 22);
    auto* combo = new QComboBox(group);
    combo->addItems({QStringLiteral("Транзистор"), QStringLiteral("Микросхема")});
    combo->setGeometry(12, 72, 200, 22);
    auto* spin = new QSpinBox(group);
    spin->setValue(12);
    spin->setGeometry(220, 72, 100, 22);
    auto* notes = new QTextEdit(group);
    notes->setPlainText(QStringLiteral("Заметки: n-p-n, 50 мА, 15 В.\nКорпус КТ-13."));
    notes->setGeometry(12, 102, 308, 90);
    auto* check = new QCheckBox(QStringLiteral("Есть в наличии"), group);
    check->setChecked(true);
    check->setGeometry(12, 198, 200, 20);
    auto* ok = new QPushButton(QStringLiteral("Сохранить"), group);
    ok->setGeometry(12, 230, 90, 25);
    auto* disabled = new QPushButton(QStringLiteral("Недоступна"), group);
    disabled->setEnabled(false);
    disabled->setGeometry(110, 230, 90, 25);
    auto* del = new QPushButton(theme::icon(theme::Icon::WasteBin), QStringLiteral("Удалить"), group);
    del->setGeometry(208, 230, 110, 25);
    del->setToolTip(QStringLiteral("Удалить деталь"));
    auto* dim = new QLineEdit(QStringLiteral("недоступное поле"), group);
    dim->setEnabled(false);
    dim->setGeometry(12, 264, 200, 22);

    auto* dock = new QDockWidget(QStringLiteral("Изображения"), window);
    // Created without a parent; the dock takes it over in setWidget().
    auto* pictures = new QLabel(QStringLiteral("Нет изображения"));
    pictures->setAlignment(Qt::AlignCenter);
    pictures->setMinimumSize(180, 120);
    dock->setWidget(pictures);
    window->addDockWidget(Qt::RightDockWidgetArea, dock);
    window->statusBar()->showMessage(QStringLiteral("Записей: 30"));
    window->resize(1000, 420);
    window->move(10, 10);
    return window;
}

} // namespace

// Every glyph and picture at a few sizes on the skin's window colour and on white.
int writeSheet(const QString& file)
{
    theme::SkinManager skin;
    skin.setName(QStringLiteral("Garnet II"));
    const theme::Icon icons[] = {theme::Icon::Zoom, theme::Icon::OpenFolder,  theme::Icon::WasteBin,
                                 theme::Icon::Exit, theme::Icon::Information, theme::Icon::Application,
                                 theme::Icon::About};
    const int sizes[] = {16, 24, 32, 48};
    // Ten columns and, for each half, four rows of 56-pixel cells plus a margin of 8, which gives
    // 568x456.
    QImage sheet(10 * 56 + 8, 2 * (4 * 56) + 8, QImage::Format_ARGB32);
    QPainter p(&sheet);
    for (int half = 0; half < 2; ++half) {
        // Switched before anything in this half is fetched or drawn. activeSkin() below is
        // dereferenced only in the first half, while a skin is active.
        skin.setActive(half == 0);
        // The halves overlap by 8 pixels, and the second fill covers the end of the first. No
        // glyph is cut: the last row starts at 8+3*56 = 176 and its 48 pixels end just before 224,
        // where the second half begins.
        const QRect area(0, half * 4 * 56, sheet.width(), 4 * 56 + 8);
        p.fillRect(area, half == 0 ? theme::activeSkin()->colour(QStringLiteral("window")) : QColor(Qt::white));
        for (int row = 0; row < 4; ++row) {
            const int s = sizes[row];
            const int y = area.y() + 8 + row * 56;
            for (int i = 0; i < theme::navigatorGlyphCount; ++i)
                p.drawPixmap(8 + i * 56, y, theme::navigatorGlyph(i).pixmap(s, s));
        }
    }
    p.end();
    // Seven columns of 72 pixels in two rows: the default size at y = 8 and 64x64 at y = 80. The
    // skin is off by now, as the loop above ended with its second half.
    QImage icons2(7 * 72 + 8, 2 * 72 + 8, QImage::Format_ARGB32);
    icons2.fill(QColor(0x80, 0x80, 0x80));
    QPainter q(&icons2);
    for (int i = 0; i < 7; ++i) {
        q.drawPixmap(8 + i * 72, 8, theme::pixmap(icons[i]));
        q.drawPixmap(8 + i * 72, 80, theme::pixmap(icons[i], QSize(64, 64)));
    }
    q.end();
    // When the first file cannot be saved the second is not tried, and the result is 1.
    const bool ok =
        sheet.save(file + QStringLiteral("-glyphs.png")) && icons2.save(file + QStringLiteral("-icons.png"));
    return ok ? 0 : 1;
}

int runDemo(const QString& mode)
{
    // Argument 0 is the program, 1 the --demo switch and 2 the mode, so the file prefix is number
    // 3.
    if (mode == QStringLiteral("sheet"))
        return writeSheet(QCoreApplication::arguments().value(3, QStringLiteral("/tmp/theme")));
    theme::SkinManager skin;
    skin.setName(QStringLiteral("Garnet II"));
    skin.setSkinDirectory(theme::SkinManager::applicationSkinDirectory());
    QApplication::setFont(theme::defaultFont());
    // Any mode other than skin and sheet gives the unskinned window.
    if (mode == QStringLiteral("skin")) skin.setActive(true);
    QWidget* window = sampleWindow();
    window->show();
    auto* about = new AboutWindow(window);
    about->show();
    // The main window's content is 420 high, so 470 leaves 50 pixels for its frame and a gap
    // between the two.
    about->move(window->x() + 200, window->y() + 470);
    const QStringList args = QCoreApplication::arguments();
    // Text that is not a number becomes 0, and the demo then quits as soon as its event loop
    // starts.
    const int seconds = args.size() > 3 ? args[3].toInt() : 6;
    // The option is the fifth argument, so the number of seconds has to be given before it.
    if (args.size() > 4 && args[4] == QStringLiteral("menu")) {
        // Opens a menu and a tooltip so they can be looked at too.
        QTimer::singleShot(500, window, [window] {
            // popup() returns at once, so the callback ends and the quit timer keeps its time. The
            // window is the timer's context object, so nothing runs once it is gone.
            auto* bar = window->findChild<QMenuBar*>();
            QMenu* menu = bar->actions().first()->menu();
            menu->popup(window->mapToGlobal(QPoint(10, bar->height())));
        });
    }
    if (args.size() > 4 && args[4] == QStringLiteral("hover")) {
        QTimer::singleShot(500, window, [window] {
            auto* table = window->findChild<QTableView*>();
            QCursor::setPos(table->horizontalHeader()->mapToGlobal(QPoint(140, 8)));
        });
        // Comes a second after the pointer has moved to the table header, so both effects show
        // together. The tooltip may last 5 seconds, to 6500 ms, so a demo of 6 seconds ends before
        // it does.
        QTimer::singleShot(1500, window, [window] {
            QToolTip::showText(window->mapToGlobal(QPoint(660, 330)), QStringLiteral("Удалить деталь"), nullptr, {},
                               5000);
        });
    }
    // Started before exec(), but it can only fire once the event loop runs.
    QTimer::singleShot(seconds * 1000, qApp, &QApplication::quit);
    const int rc = QApplication::exec();
    delete window; // and the About window with it
    return rc;
}
