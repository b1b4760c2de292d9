/*
 * Runs the whole program and checks what a user sees and does in the main window, from layout and
 * start-up to deletion and exit. Each test builds its own Program, sends keys, clicks or events to
 * widgets of mainWindow(), and reads the result from catalogueData()->parts, whose current row the
 * grid, the navigator and the detail texts share. Rows count from 0, so the last of the demo's 52
 * is 51. Where an action opens a box or modal window, the answer is queued before it, because the
 * action returns only after the answer. Effects that come from timers are waited for.
 */
#include "Fixture.h"

#include "kit/widgets/DBGrid.h"
#include "kit/widgets/DBNavigator.h"
#include "kit/widgets/DBText.h"
#include "kit/widgets/PictureBox.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QToolButton>
#include <QWindow>
#include <sqlite3.h>

using fixture::Program;

namespace {

// The move buttons go grey when the query stands at an end, so the tests read that state through
// them.
bool enabled(widgets::DBNavigator* nav, widgets::DBNavigator::Button b) { return nav->button(b)->isEnabled(); }

} // namespace

TEST(MainWindow, LayoutNamesAndSizes)
{
    Program p;
    MainWindow* w = mainWindow();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Vantorel DB - 2021"));
    EXPECT_EQ(w->centralWidget()->size(), QSize(1008, 709));
    struct Place {
        const char* name;
        QRect geometry;
        // Compared for buttons only; null where there is no caption to compare.
        const char* text;
    };
    // Each rectangle is relative to the widget's own parent. That is why addButton at x 5 and
    // searchBox at x 34 can share y 18 without overlapping.
    const Place places[] = {
        {"addButton", {5, 18, 75, 25}, "Добавить"},     {"editButton", {86, 18, 75, 25}, "Изменить"},
        {"deleteButton", {167, 18, 75, 25}, "Удалить"}, {"searchPanel", {248, 0, 463, 55}, nullptr},
        {"searchBox", {34, 18, 263, 21}, ""},           {"searchButton", {303, 18, 75, 25}, "Поиск"},
        {"resetButton", {384, 18, 75, 25}, "Сброс"},    {"navigator", {10, 6, 169, 29}, nullptr},
        {"appearanceBox", {10, 25, 167, 120}, nullptr}, {"viewAppearanceButton", {146, 151, 34, 34}, nullptr},
        {"pinoutBox", {10, 198, 167, 120}, nullptr},    {"viewPinoutButton", {146, 324, 34, 34}, nullptr},
        {"nameText", {27, 383, 134, 17}, nullptr},      {"quantityText", {27, 425, 134, 17}, nullptr},
        {"typeText", {27, 467, 134, 17}, nullptr},      {"placeText", {27, 509, 134, 17}, nullptr},
        {"topPanel", {0, 0, 1008, 57}, nullptr},        {"detailsPanel", {0, 0, 187, 611}, nullptr},
    };
    for (const Place& pl : places) {
        auto* c = w->findChild<QWidget*>(QString::fromLatin1(pl.name));
        // ASSERT, because the pointer is used right after; the name tells which widget is missing.
        ASSERT_TRUE(c) << pl.name;
        EXPECT_EQ(c->geometry(), pl.geometry) << pl.name;
        auto* b = qobject_cast<QAbstractButton*>(c);
        if (pl.text && b) {
            EXPECT_EQ(b->text(), QString::fromUtf8(pl.text)) << pl.name;
        }
    }
    // The grid takes the width the details panel leaves, 1008 - 187 = 821, and has the panel's
    // height of 611.
    EXPECT_EQ(w->grid->size(), QSize(821, 611));
    EXPECT_FALSE(w->placeholderBox->isVisible());
    const QStringList captions = {"Наименование", "Количество", "Тип", "Место хранения"};
    const QList<QLabel*> labels = {w->nameCaption, w->quantityCaption, w->typeCaption, w->placeCaption};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(labels[i]->text(), captions[i]);
        EXPECT_TRUE(labels[i]->font().bold());
    }
    // The menu: captions as given, no shortcuts.
    EXPECT_EQ(w->fileMenu->title(), QStringLiteral("Файл"));
    EXPECT_EQ(w->exitAction->text(), QStringLiteral("Выход"));
    EXPECT_EQ(w->typesAction->text(), QStringLiteral("ДОП. БД \"Тип\""));
    EXPECT_EQ(w->placesAction->text(), QStringLiteral("ДОП БД \"Места хранения\""));
    EXPECT_EQ(w->aboutAction->text(), QStringLiteral("О Программе"));
    for (QAction* a : {w->aboutAction, w->exitAction, w->typesAction, w->placesAction})
        EXPECT_TRUE(a->shortcut().isEmpty());

    // Focus order.
    const QList<QWidget*> chain = {w->addButton,   w->editButton,           w->deleteButton,
                                   w->resetButton, w->searchButton,         w->searchBox,
                                   w->grid,        w->viewAppearanceButton, w->viewPinoutButton};
    // Finds where Tab would go next, passing over widgets that are hidden, disabled or don't take
    // focus by Tab. It ends at the starting widget after a full circle, so it can't run forever.
    auto nextStop = [](QWidget* from) {
        QWidget* next = from->nextInFocusChain();
        while (next != from && !((next->focusPolicy() & Qt::TabFocus) && next->isVisible() && next->isEnabled()))
            next = next->nextInFocusChain();
        return next;
    };
    // Nine widgets give eight steps. Within the search panel the expected order runs from right to
    // left: reset, search, then the box.
    for (int i = 0; i + 1 < chain.size(); ++i) EXPECT_EQ(nextStop(chain[i]), chain[i + 1]) << i;
}

TEST(MainWindow, GridShowsTheVisibleFieldsWithTheirWidths)
{
    Program p;
    widgets::DBGrid* g = mainWindow()->grid;
    ASSERT_EQ(g->model()->columnCount(), 5);
    const QStringList titles = {"Наименование", "Тип", "Количество", "Цена (шт)", "Место"};
    // Widths in characters. A column gets that many times the width of a 0 plus 4 pixels: with a
    // digit of 7 pixels, 11 becomes 81.
    const int widths[] = {35, 39, 11, 11, 30};
    const int digit = QFontMetrics(g->font()).horizontalAdvance(u'0');
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(g->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), titles[c]);
        // The title plus 4 pixels is the lower limit, so a narrow column with a long title is
        // widened to show it.
        const int title = QFontMetrics(g->horizontalHeader()->font()).horizontalAdvance(titles[c]) + 4;
        EXPECT_EQ(g->columnWidth(c), std::max(widths[c] * digit + 4, title)) << c;
    }
    // Column 2 is the quantity. The role's value may carry a vertical flag as well, so only the
    // right-aligned bit is compared.
    EXPECT_EQ(g->model()->data(g->model()->index(0, 2), Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
              Qt::AlignRight);
    EXPECT_EQ(g->verticalHeader()->defaultSectionSize(), 17);
    // Watches the model from here on, while the query below is closed, reopened, and given a new
    // row that is dropped again.
    fixture::ModelCheck check(g->model());
    catalogueData()->parts->close();
    catalogueData()->parts->open();
    catalogueData()->parts->insert();
    catalogueData()->parts->cancel();
}

// The catalogue is opened only once the window has been painted, so a slow start shows a drawn window.
TEST(MainWindow, CatalogueOpensAfterTheWindowIsPainted)
{
    // The hidden start leaves time to install the event filter and the signal handler before
    // anything is painted or opened.
    Program p(Program::Catalogue::Demo, {}, Program::Start::Hidden);
    // Remembers that a Paint event came by, and returns false so the window still handles it.
    struct Painted : QObject {
        bool seen = false;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) seen = true;
            return false;
        }
    } painted;
    mainWindow()->installEventFilter(&painted);
    bool paintedBeforeOpen = false;
    // Reads the flag at the moment the query becomes active. Looking at it after the start would
    // say nothing about which came first.
    QObject::connect(catalogueData()->parts, &db::Query::activeChanged, [&](bool on) {
        if (on) paintedBeforeOpen = painted.seen;
    });
    QTest::qWait(50); // ticks of the start-up timer while nothing is on the screen
    EXPECT_FALSE(catalogueData()->parts->isActive());
    mainWindow()->show();
    // The start-up timer stops when the start is done, so it serves as the sign to go on.
    QTRY_VERIFY_WITH_TIMEOUT(!mainWindow()->startUpTimer->isActive(), 5000);
    EXPECT_TRUE(catalogueData()->parts->isActive());
    EXPECT_TRUE(paintedBeforeOpen);
    mainWindow()->removeEventFilter(&painted);
}

// A catalogue another program holds at start-up: the user is told what to do and may try again.
TEST(MainWindow, LockedCatalogueAtStartOffersToTryAgain)
{
    sqlite3* holder = nullptr;
    struct Release { // whatever happens, the other program lets go before the window closes
        // A reference to holder and not a copy: when the answer below closes the connection and
        // sets it to null, this destructor sees the null and doesn't close it twice.
        sqlite3*& h;
        ~Release()
        {
            if (h) {
                sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
                sqlite3_close(h);
            }
        }
    };
    // The exclusive transaction begins in the setup callback, so the file is already locked when
    // the program first tries it.
    Program p(
        Program::Catalogue::Demo,
        [&](const QString& db) {
            sqlite3_open(db.toUtf8().constData(), &holder);
            sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
        },
        Program::Start::Hidden);
    // Declared after p and therefore destroyed before it, since locals go in reverse order.
    Release release{holder};
    QString asked;
    // Lets go of the file inside the answer, before OK brings on the next try, so that try can
    // succeed.
    fixture::answerBox(QMessageBox::Ok, [&](QMessageBox& box) {
        asked = box.text();
        sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
        holder = nullptr;
    });
    mainWindow()->show();
    (void)QTest::qWaitFor([] { return catalogueData()->parts->isActive(); }, 20000);
    EXPECT_TRUE(catalogueData()->parts->isActive());
    // Tells the lock question from other boxes: it must say that the other program should be
    // closed. Since the second try worked, no error may be left over.
    EXPECT_TRUE(asked.contains(QStringLiteral("Закройте другую программу"))) << asked.toStdString();
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'|').toStdString();
}

TEST(MainWindow, CountLabelFollowsItsTimer)
{
    Program p;
    // Straight after the start the label still shows its own name; the count comes with a later
    // tick, so the next line waits up to 2 seconds.
    EXPECT_EQ(mainWindow()->countLabel->text(), QStringLiteral("countLabel"));
    QTRY_COMPARE_WITH_TIMEOUT(mainWindow()->countLabel->text(), QStringLiteral("Всего записей - 52"), 2000);
    // The label is resized along with its text, so a longer count isn't cut off.
    EXPECT_EQ(mainWindow()->countLabel->width(), mainWindow()->countLabel->sizeHint().width());
}

TEST(MainWindow, EmptyCatalogue)
{
    Program p(Program::Catalogue::Empty);
    QTRY_COMPARE_WITH_TIMEOUT(mainWindow()->countLabel->text(), QStringLiteral("Всего записей - 0"), 2000);
    EXPECT_EQ(mainWindow()->grid->model()->rowCount(), 0);
    EXPECT_TRUE(mainWindow()->nameText->text().isEmpty());
    using B = widgets::DBNavigator;
    // With no rows there is nowhere to move, so all four go grey. Refresh stays on, because other
    // rows may be there to read.
    for (B::Button b : {B::First, B::Prior, B::Next, B::Last}) EXPECT_FALSE(enabled(mainWindow()->navigator, b));
    EXPECT_TRUE(enabled(mainWindow()->navigator, B::Refresh));
    EXPECT_TRUE(p.errors.isEmpty());
}

// The start leaves the query at the beginning, with First and Prior off. Last goes to row 51 and
// swaps the two pairs, and a single Prior from there turns Next on again.
TEST(MainWindow, NavigatorEnablingAtBothEnds)
{
    Program p;
    using B = widgets::DBNavigator;
    auto* nav = mainWindow()->navigator;
    EXPECT_FALSE(enabled(nav, B::First));
    EXPECT_FALSE(enabled(nav, B::Prior));
    EXPECT_TRUE(enabled(nav, B::Next));
    EXPECT_TRUE(enabled(nav, B::Last));
    nav->button(B::Last)->click();
    EXPECT_EQ(catalogueData()->parts->recNo(), 51);
    EXPECT_TRUE(enabled(nav, B::First));
    EXPECT_FALSE(enabled(nav, B::Next));
    EXPECT_FALSE(enabled(nav, B::Last));
    nav->button(B::Prior)->click();
    EXPECT_TRUE(enabled(nav, B::Next));
    nav->button(B::First)->click();
    EXPECT_FALSE(enabled(nav, B::Prior));
    // The detail text must have followed the moves back to the first row.
    EXPECT_EQ(mainWindow()->nameText->text(), catalogueData()->partName->asString());
}

TEST(MainWindow, KeyboardAndWheelMoveTheCurrentRow)
{
    Program p;
    widgets::DBGrid* g = mainWindow()->grid;
    g->setFocus();
    const QString first = mainWindow()->nameText->text();
    QTest::keyClick(g, Qt::Key_Down);
    EXPECT_EQ(catalogueData()->parts->recNo(), 1);
    EXPECT_NE(mainWindow()->nameText->text(), first);
    EXPECT_EQ(mainWindow()->nameText->text(), catalogueData()->partName->asString());
    // With Ctrl, End and Home change the row, to 51 and back to 0.
    QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(catalogueData()->parts->recNo(), 51);
    QTest::keyClick(g, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(catalogueData()->parts->recNo(), 0);
    QTest::keyClick(g, Qt::Key_Down); // not past the end, and no new row appended
    QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier);
    // In the list windows this key appends a row. The grid here is read-only, so the count has to
    // stay at 52.
    QTest::keyClick(g, Qt::Key_Down);
    EXPECT_EQ(catalogueData()->parts->recordCount(), 52);
    EXPECT_EQ(catalogueData()->parts->state(), db::Query::State::Browse);
    QTest::keyClick(g, Qt::Key_Insert);
    QTest::keyClick(g, Qt::Key_A);
    EXPECT_EQ(catalogueData()->parts->state(), db::Query::State::Browse); // read-only grid
    // An angle of 120 is one notch of the wheel turned away from the user, which means one row up,
    // from 51 to 50. It is sent to the viewport, where a scrolling view receives its wheel events.
    QWheelEvent wheel(QPointF(50, 50), g->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(g->viewport(), &wheel);
    EXPECT_EQ(catalogueData()->parts->recNo(), 50);
}

// A key move that runs into an end, and Ctrl+Home/Ctrl+End, leave the navigator as its own moves do.
TEST(MainWindow, GridKeysAtTheEndsSetTheNavigatorState)
{
    Program p;
    using B = widgets::DBNavigator;
    widgets::DBGrid* g = mainWindow()->grid;
    auto* nav = mainWindow()->navigator;
    g->setFocus();
    const struct {
        const char* what;
        // The row made current before the key is pressed.
        int from;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int row;
        // True when the move ran into that end, not merely when it stopped on the end row. Down
        // from 50 arrives at 51 and leaves Next on; Down from 51 can't move and turns Next off.
        bool atStart, atEnd;
    } cases[] = {
        {"Ctrl+End", 3, Qt::Key_End, Qt::ControlModifier, 51, false, true},
        {"Down on the last row", 51, Qt::Key_Down, Qt::NoModifier, 51, false, true},
        {"PgDn to the end", 40, Qt::Key_PageDown, Qt::NoModifier, 51, false, true},
        {"Ctrl+Home", 30, Qt::Key_Home, Qt::ControlModifier, 0, true, false},
        {"Up on the first row", 0, Qt::Key_Up, Qt::NoModifier, 0, true, false},
        {"PgUp to the top", 10, Qt::Key_PageUp, Qt::NoModifier, 0, true, false},
        {"Down inside", 10, Qt::Key_Down, Qt::NoModifier, 11, false, false},
        {"Down to the last row", 50, Qt::Key_Down, Qt::NoModifier, 51, false, false},
        {"Up to the first row", 1, Qt::Key_Up, Qt::NoModifier, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the last case left behind. The first case ends on row 51 and the second
        // starts there, so going through row 5 makes the next call a real move.
        catalogueData()->parts->moveTo(5);
        catalogueData()->parts->moveTo(c.from); // a move that stops inside sets neither end
        // Column 3 lies away from both edges, so a key that changed the column would be noticed.
        g->setCurrentIndex(g->model()->index(c.from, 3));
        QTest::keyClick(g, c.key, c.mods);
        EXPECT_EQ(catalogueData()->parts->recNo(), c.row);
        EXPECT_EQ(g->currentIndex().row(), c.row);
        EXPECT_EQ(g->currentIndex().column(), 3); // the column stays
        EXPECT_EQ(enabled(nav, B::First), !c.atStart);
        EXPECT_EQ(enabled(nav, B::Prior), !c.atStart);
        EXPECT_EQ(enabled(nav, B::Next), !c.atEnd);
        EXPECT_EQ(enabled(nav, B::Last), !c.atEnd);
    }
    // Typed characters are no search: the row stays.
    catalogueData()->parts->moveTo(5);
    g->setCurrentIndex(g->model()->index(5, 0));
    // By default a Qt item view jumps to a row that starts with the typed letters. That must not
    // happen here, neither with one letter nor with several.
    fixture::typeText(g, QStringLiteral("Д"));
    EXPECT_EQ(catalogueData()->parts->recNo(), 5);
    fixture::typeText(g, QStringLiteral("R1 "));
    EXPECT_EQ(catalogueData()->parts->recNo(), 5);
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'|').toStdString();
}

// The current cell is marked only while the grid has the focus; under the mouse only a title lights up.
TEST(MainWindow, GridMarksOnlyTheCurrentCellAndOnlyTheTitlesTrackTheMouse)
{
    Program p;
    widgets::DBGrid* g = mainWindow()->grid;
    QApplication::setActiveWindow(mainWindow());
    // Row 2 is the current one in this test; rows 3 and 4 serve as plain rows to compare with.
    catalogueData()->parts->moveTo(2);
    // A cell's ground, beside its text.
    auto ground = [g](int row, int column) {
        const QRect r = g->visualRect(g->model()->index(row, column));
        // Grabbing draws the viewport afresh, so the colour shows the state at this moment without
        // waiting for a repaint.
        return g->viewport()->grab().toImage().pixelColor(r.left() + 2, r.top() + 2);
    };
    // Tells the widget of the mouse both ways, by a hover event sent to it and by a simulated
    // move.
    auto hover = [](QWidget* on, QPoint at) {
        QHoverEvent e(QEvent::HoverMove, QPointF(at), QPointF(on->mapToGlobal(at)), QPointF(at));
        QApplication::sendEvent(on, &e);
        QTest::mouseMove(on, at);
    };
    const QColor plain = ground(4, 0);

    // The focus goes elsewhere first: without it the current row must look like a plain one.
    mainWindow()->searchBox->setFocus();
    QTRY_VERIFY(!g->hasFocus());
    EXPECT_EQ(ground(2, 0), plain) << "unfocused";
    g->setFocus();
    QTRY_VERIFY(g->hasFocus());
    EXPECT_NE(ground(2, 0), plain) << "focused";
    EXPECT_EQ(ground(3, 0), plain);

    hover(g->viewport(), g->visualRect(g->model()->index(4, 0)).center());
    EXPECT_EQ(ground(4, 0), plain) << "a cell under the mouse";
    // Passing over a cell must not make its row current.
    EXPECT_EQ(catalogueData()->parts->recNo(), 2);

    QHeaderView* titles = g->horizontalHeader();
    auto titleGround = [titles](int section) {
        // Measured from the section's left edge and 2 pixels in, so the place is right whatever
        // the column widths are.
        return titles->grab().toImage().pixelColor(titles->sectionViewportPosition(section) + 2, 2);
    };
    auto hoverTitle = [&](int section) {
        hover(titles, QPoint(titles->sectionViewportPosition(section) + 10, titles->height() / 2));
    };
    // The mouse on another title first: an earlier test may have left the cursor on this one.
    hoverTitle(2);
    const QColor title = titleGround(1);
    hoverTitle(1);
    EXPECT_NE(titleGround(1), title) << "a title under the mouse";
}

// The outer size, frame included, is what the minimum and the centring are about.
TEST(MainWindow, MinimumAndCentringCountTheFrame)
{
    Program p;
    MainWindow* w = mainWindow();
    // The margins belong to the native window, so it must exist already. Without a frame the outer
    // and inner sizes would be equal and the checks below would prove nothing.
    const QMargins frame = w->windowHandle()->frameMargins();
    ASSERT_FALSE(frame.isNull()) << "the test platform draws no frame";
    // The minimum is set for the inside of the window, but its outer size is what must come to 816
    // x 659. With a frame of 8 pixels at the sides and bottom and 31 on top, the inside would be
    // 800 x 620.
    QTRY_COMPARE(w->minimumSize().grownBy(frame), QSize(816, 659));
    const QRect desktop = w->screen()->virtualGeometry();
    // On each axis the place is half of the free room. On a desktop 800 wide starting at 0, an
    // outer width of 1024 would give (800 - 1024) / 2 = -112, and max() lifts that to 0.
    const QRect outer = w->geometry().marginsAdded(frame);
    // Centred, its top-left corner kept on the desktop (the test screen is smaller than the window).
    EXPECT_EQ(outer.x(), std::max(desktop.x(), desktop.x() + (desktop.width() - outer.width()) / 2));
    EXPECT_EQ(outer.y(), std::max(desktop.y(), desktop.y() + (desktop.height() - outer.height()) / 2));
}

// Enter and the keypad's Enter press the focused button; in the search box Enter does nothing.
TEST(MainWindow, EnterPressesTheFocusedButton)
{
    Program p;
    MainWindow* w = mainWindow();
    QApplication::setActiveWindow(w);
    w->searchBox->setText(QStringLiteral("Диод"));
    // The order matters. A search leaves 5 rows and a reset brings back 52, so up to the last case
    // each key has to change the count, and one that did nothing would be caught. Return in the
    // search box starts a search as well. The last case is the opposite: Return in the grid must
    // leave the 5 rows alone.
    const struct {
        const char* what;
        QWidget* focus;
        // Qt has two codes here: Key_Return for the main key and Key_Enter for the one on the
        // keypad.
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int rows;
    } cases[] = {
        {"Return on Поиск", w->searchButton, Qt::Key_Return, Qt::NoModifier, 5},
        {"keypad Enter on Сброс", w->resetButton, Qt::Key_Enter, Qt::KeypadModifier, 52},
        {"Return in the search box: a search", w->searchBox, Qt::Key_Return, Qt::NoModifier, 5},
        {"Return on Сброс", w->resetButton, Qt::Key_Return, Qt::NoModifier, 52},
        {"keypad Enter in the search box", w->searchBox, Qt::Key_Enter, Qt::KeypadModifier, 5},
        {"keypad Enter on Сброс, again", w->resetButton, Qt::Key_Enter, Qt::KeypadModifier, 52},
        {"keypad Enter on Поиск", w->searchButton, Qt::Key_Enter, Qt::KeypadModifier, 5},
        {"Return in the grid", w->grid, Qt::Key_Return, Qt::NoModifier, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.focus->setFocus();
        QTRY_VERIFY(c.focus->hasFocus());
        QTest::keyClick(c.focus, c.key, c.mods);
        EXPECT_EQ(catalogueData()->parts->recordCount(), c.rows);
    }
    QString viewer;
    // Closing the viewer from here lets the key press below return; its title is kept for the
    // check afterwards.
    fixture::whenModal(pictureViewer(), [&](QWidget* m) {
        viewer = m->windowTitle();
        m->close();
    });
    w->viewAppearanceButton->setFocus();
    QTest::keyClick(w->viewAppearanceButton, Qt::Key_Return);
    EXPECT_EQ(viewer, QStringLiteral("Vantorel DB - 2021/Внешний вид"));
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'|').toStdString();
}

TEST(MainWindow, CtrlDeleteRemovesOnlyTheDatabaseRow)
{
    Program p;
    widgets::DBGrid* g = mainWindow()->grid;
    // Taken before the deletion, because afterwards another row is current.
    const qint64 id = catalogueData()->partId->asInteger();
    // An empty file in the place of the part's picture is enough, since only its existence is
    // checked.
    QFile picture(p.imagePath(1, id));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.close();
    g->setFocus();
    // The refused question comes first and must leave all 52 rows, so the later loss of one is due
    // to OK.
    fixture::answerBox(QMessageBox::Cancel);
    QTest::keyClick(g, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(catalogueData()->parts->recordCount(), 52);
    QString asked;
    fixture::answerBox(QMessageBox::Ok, asked);
    QTest::keyClick(g, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(asked, QStringLiteral("Delete record?"));
    EXPECT_EQ(catalogueData()->parts->recordCount(), 51);
    const QString db = p.appDir.filePath(QStringLiteral("DATA/BD.bin"));
    // Looks for this very id in the file, so deleting some other row would not pass.
    EXPECT_EQ(fixture::sqlOne(db, QStringLiteral("SELECT count(*) FROM BD WHERE id = %1").arg(id)),
              QStringLiteral("0"));
    EXPECT_TRUE(QFile::exists(p.imagePath(1, id)));
    QTRY_COMPARE_WITH_TIMEOUT(mainWindow()->countLabel->text(), QStringLiteral("Всего записей - 51"), 2000);
}

// The grid's delete question shows its whole title and takes Enter as OK.
TEST(MainWindow, CtrlDeleteQuestionFitsItsTitleAndEnterIsOk)
{
    Program p;
    widgets::DBGrid* g = mainWindow()->grid;
    g->setFocus();
    int titleRoom = 0, boxWidth = 0;
    fixture::driveBox([&](QMessageBox& box) {
        // The frame draws the title itself, so its width is estimated with the box's own font in
        // bold.
        QFont bold = box.font();
        bold.setBold(true);
        titleRoom = QFontMetrics(bold).horizontalAdvance(box.windowTitle());
        boxWidth = box.width();
        // The key goes to the box and not to a button, so the default button takes it. One row
        // less afterwards shows that this button is OK.
        QTest::keyClick(&box, Qt::Key_Return);
    });
    QTest::keyClick(g, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(catalogueData()->parts->recordCount(), 51);
    // An empty title would measure 0 and make the next comparison say little.
    EXPECT_GT(titleRoom, 0);
    EXPECT_GE(boxWidth, titleRoom + 100) << "room for the title beside the frame's icon and buttons";
}

namespace {
enum class Way { CloseBox, ExitItem };
enum class Answer { Ok, Cancel, Escape };

// Queues the answer, tries to leave in the given way, and returns how often the question came;
// callers expect 1. The texts are checked inside the callback, while the box is still there.
int closeWith(Way way, Answer answer)
{
    int questions = 0;
    const auto look = [&questions](QMessageBox& box) {
        ++questions;
        EXPECT_EQ(box.text(), QStringLiteral("Вы действительно хотите выйти?"));
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Внимание!!!"));
        EXPECT_EQ(box.icon(), QMessageBox::NoIcon);
        EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Отмена"));
    };
    // Escape is pressed as a real key, to show that it counts as Cancel; the other answers go
    // through a button.
    if (answer == Answer::Escape)
        fixture::driveBox([look](QMessageBox& box) {
            look(box);
            QTest::keyClick(&box, Qt::Key_Escape);
        });
    else fixture::answerBox(answer == Answer::Ok ? QMessageBox::Ok : QMessageBox::Cancel, look);
    // A second question would come unanswered and fail the test.
    if (way == Way::CloseBox) mainWindow()->close();
    else mainWindow()->exitAction->trigger();
    return questions;
}
} // namespace

TEST(MainWindow, ExitQuestion)
{
    struct Case {
        Way way;
        Answer answer;
        // Whether the window should be gone after the answer.
        bool closes;
    };
    const Case cases[] = {
        {Way::CloseBox, Answer::Cancel, false}, {Way::CloseBox, Answer::Escape, false},
        {Way::CloseBox, Answer::Ok, true},      {Way::ExitItem, Answer::Cancel, false},
        {Way::ExitItem, Answer::Ok, true},
    };
    for (const Case& c : cases) {
        Program p;
        // Leaves row 0, where a reloaded catalogue would also stand, so finding row 1 later shows
        // that nothing was reopened.
        catalogueData()->parts->next();
        EXPECT_EQ(closeWith(c.way, c.answer), 1);
        EXPECT_EQ(mainWindow()->isVisible(), !c.closes);
        if (!c.closes) {
            // A refused exit must not leave this set. The next close then asks again, as its count
            // of 1 shows.
            EXPECT_FALSE(mainWindow()->exitConfirmed());
            EXPECT_EQ(catalogueData()->parts->recNo(), 1);      // nothing changed
            EXPECT_EQ(closeWith(Way::CloseBox, Answer::Ok), 1); // Cancel, then the close box with OK
            EXPECT_FALSE(mainWindow()->isVisible());
        }
    }
}

TEST(MainWindow, MissingOrForeignDatabaseIsReportedOnceAndTheWindowStaysUsable)
{
    for (bool missing : {true, false}) {
        Program p(Program::Catalogue::Missing, [missing](const QString& db) {
            // Leaves DATA without a database; otherwise plain text is written under the database's
            // name.
            if (missing) return;
            QFile f(db);
            f.open(QIODevice::WriteOnly);
            f.write("not a catalogue");
        });
        // Gives the program 400 ms more, in which a repeated report would be collected as a second
        // error.
        QTest::qWait(400);
        ASSERT_EQ(p.errors.size(), 1) << p.errors.join(u'|').toStdString();
        EXPECT_NE(p.errors[0].indexOf(QDir::toNativeSeparators(p.appDir.filePath(QStringLiteral("DATA/BD.bin")))), -1)
            << p.errors[0].toStdString();
        EXPECT_TRUE(mainWindow()->isVisible());
        EXPECT_EQ(mainWindow()->grid->model()->rowCount(), 0);
        // Empty, and not a count of 0 as for a catalogue that opened without rows, so the two can
        // be told apart.
        EXPECT_TRUE(mainWindow()->countLabel->text().isEmpty());
        EXPECT_FALSE(catalogueData()->parts->isActive());
        // SQLite by default creates a missing file when it opens one, so its absence is worth
        // checking.
        EXPECT_EQ(QFile::exists(p.appDir.filePath(QStringLiteral("DATA/BD.bin"))), !missing); // never created
    }
}

// The program folder and the working folder are separate in Program, so taking the database or the
// pictures from the wrong one shows in the paths.
TEST(MainWindow, DatabaseComesFromTheProgramFolderAndPicturesFromTheWorkingFolder)
{
    Program p;
    EXPECT_EQ(QDir::fromNativeSeparators(pictures::root()), p.workDir.path()); // written with "\\" on Windows
    EXPECT_TRUE(catalogueData()->connection->dataSource().startsWith(p.appDir.path()));
    // A database in a local file, not on a server, so location() can be compared as a file path.
    EXPECT_FALSE(catalogueData()->connection->isServer());
    EXPECT_EQ(catalogueData()->connection->location().path(), p.appDir.path() + QStringLiteral("/DATA/BD.bin"));
}
