// Every control of every window has a name a screen reader can say, and the keyboard alone
// reaches every button and box.
#include "../forms/Fixture.h"
#include "forms/RecordEditor.h"
#include "forms/AboutWindow.h"
#include "forms/PictureViewer.h"
#include "forms/ListWindow.h"
#include "forms/ListWindow.h"
#include "kit/widgets/DBGrid.h"
#include "kit/widgets/DBNavigator.h"
#include "kit/widgets/DBText.h"
#include "kit/widgets/PictureBox.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QToolButton>

namespace {

QString nameOf(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    // A widget without an accessible interface gives an empty name, so expectNamed() fails on it
    // just as on an unnamed one.
    return a ? a->text(QAccessible::Name) : QString();
}

std::string describe(QWidget* w)
{
    return std::string(w->metaObject()->className()) + " \"" + w->objectName().toStdString() + "\"";
}

// Parts of a compound control (a combo box's line edit, a view's scroll bars) are spoken
// through the control itself.
bool isPartOfAnother(QWidget* w, QWidget* window)
{
    // The walk starts at the parent and stops short of the window: a combo box is not a part of
    // itself, and the window's own type does not matter.
    for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractScrollArea*>(p))
            return true;
    return false;
}

bool isControl(QWidget* w)
{
    // The focus policy finds what takes keys. The types listed after it count even without focus,
    // because they show or do something that a screen reader user would otherwise miss.
    return w->focusPolicy() != Qt::NoFocus || qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractItemView*>(w)
           || qobject_cast<widgets::PictureBox*>(w) || qobject_cast<widgets::DBText*>(w) || qobject_cast<QMenuBar*>(w);
}

QList<QWidget*> controlsOf(QWidget* window)
{
    QList<QWidget*> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Needs the window to be shown: isVisible() is false for everything in a hidden window or
        // on a hidden page. Child windows are left out as controls of their own.
        if (!w->isVisible() || w->isWindow() || isPartOfAnother(w, window) || !isControl(w)) continue;
        out << w;
    }
    return out;
}

void expectNamed(QWidget* window)
{
    const QList<QWidget*> controls = controlsOf(window);
    // An empty list would let the loop below pass without having checked anything.
    EXPECT_FALSE(controls.isEmpty()) << describe(window);
    for (QWidget* w : controls)
        EXPECT_FALSE(nameOf(w).trimmed().isEmpty()) << describe(w) << " in " << describe(window);
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        // Goes one level deep: an item that opens a submenu is checked by its own text, not by
        // what is in it. Every entry of the bar must have a menu, since menu() is used unchecked.
        for (QAction* menu : main->menuBar()->actions()) {
            EXPECT_FALSE(menu->text().isEmpty());
            for (QAction* item : menu->menu()->actions()) {
                if (item->isSeparator()) continue;
                EXPECT_FALSE(item->text().isEmpty()) << menu->text().toStdString();
            }
        }
    }
}

// Walks the window with Tab (Ctrl+Tab out of a control that keeps Tab for itself) and
// expects every button and box that takes input to be reached.
void expectReachableByKeyboard(QWidget* window)
{
    // The walk follows QApplication::focusWidget(), which is null while no window of the program
    // has the focus, so the window is made active first.
    QApplication::setActiveWindow(window);
    window->activateWindow();
    QWidget* start = QApplication::focusWidget();
    // ASSERT leaves only this function; the test that called it goes on.
    ASSERT_TRUE(start) << "nothing has the focus in " << describe(window);
    QSet<QWidget*> reached{start};
    QWidget* at = start;
    // The limit ends a walk that gets caught in a ring without the start in it, such as A, B, C,
    // B, C. Whatever was not reached by then is reported below.
    for (int i = 0; i < 100; ++i) {
        QTest::keyClick(at, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now) break;
        // The focus stayed where it was, or went into a child such as a cell editor: this control
        // uses Tab itself. Ctrl+Tab goes to the widget that has the focus now, and the result is
        // read again.
        if (now == at || (at->isAncestorOf(now))) {
            QTest::keyClick(now, Qt::Key_Tab, Qt::ControlModifier);
            now = QApplication::focusWidget();
        }
        ASSERT_TRUE(now);
        if (now == at) break; // the only control there
        at = now;
        reached << at;
        // Back at the start, the round is complete.
        if (at == start) break;
    }
    for (QWidget* w : controlsOf(window)) {
        const bool wantsKeys = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w)
                               || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)
                               || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QAbstractItemView*>(w);
        // The navigator bars are no focus stop: the grids' keys do what their buttons do.
        const bool onNavigator = qobject_cast<widgets::DBNavigator*>(w->parentWidget()) != nullptr;
        // Tab passes over disabled controls, so they cannot be expected among those reached.
        if (!wantsKeys || !w->isEnabled() || onNavigator) continue;
        EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus) << describe(w) << " in " << describe(window);
        // A control with a focus proxy never holds the focus itself; it counts as reached when its
        // proxy was.
        EXPECT_TRUE(reached.contains(w) || (w->focusProxy() && reached.contains(w->focusProxy())))
            << describe(w) << " not reached by Tab in " << describe(window);
    }
}

// Runs `check` on the modal window `open` brings up, then closes it.
void inModal(const std::function<void()>& open, const std::function<void(QWidget*)>& check)
{
    bool ran = false;
    // Set before open(), which may not return until the modal window is closed. The lambda refers
    // to locals of this function, so it must have run by the time the function ends.
    fixture::whenModal([&](QWidget* w) {
        ran = true;
        check(w);
        w->close();
    });
    open();
    // Without this, a window that never came up would pass, as its checks would simply not run.
    EXPECT_TRUE(ran);
}

} // namespace

TEST(Accessibility, MainWindow)
{
    fixture::Program p;
    expectNamed(mainWindow());
    expectReachableByKeyboard(mainWindow());
}

TEST(Accessibility, NavigatorButtonsHaveRussianNames)
{
    fixture::Program p;
    using B = widgets::DBNavigator;
    // Compared as std::string, which the test framework prints as readable text when the names
    // differ.
    EXPECT_EQ(nameOf(typeList()->navigator->button(B::First)).toStdString(), "Первая запись");
    EXPECT_EQ(nameOf(typeList()->navigator->button(B::Refresh)).toStdString(), "Обновить");
    EXPECT_EQ(nameOf(mainWindow()->grid).toStdString(), "Каталог");
    EXPECT_EQ(nameOf(typeList()->grid).toStdString(), "Типы");
    EXPECT_EQ(nameOf(placeList()->grid).toStdString(), "Места хранения");
    EXPECT_EQ(nameOf(mainWindow()->pinoutBox).toStdString(), "Распиновка");
}

TEST(Accessibility, RecordDetailsAreSpokenWithTheirValues)
{
    fixture::Program p;
    const QString first = mainWindow()->nameText->text();
    // An empty value would make the name below end after the caption and prove nothing about the
    // record.
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(nameOf(mainWindow()->nameText).toStdString(), ("Наименование: " + first).toStdString());
    mainWindow()->navigator->button(widgets::DBNavigator::Next)->click();
    // Two neighbouring records with the same name could not show whether the spoken text follows
    // the move, so the test stops here if they match.
    ASSERT_NE(mainWindow()->nameText->text(), first);
    EXPECT_EQ(nameOf(mainWindow()->nameText).toStdString(),
              ("Наименование: " + mainWindow()->nameText->text()).toStdString());
}

TEST(Accessibility, RecordEditor)
{
    fixture::Program p;
    inModal([] { mainWindow()->editButton->click(); },
            [](QWidget* w) {
                // Makes sure that the checks look at the editor and not at some other modal
                // window, such as a message.
                EXPECT_EQ(w, recordEditor());
                expectNamed(w);
                expectReachableByKeyboard(w);
            });
}

TEST(Accessibility, ListWindows)
{
    fixture::Program p;
    // Both windows are opened in one run of the program, the second after inModal() has closed the
    // first.
    for (QAction* command : {mainWindow()->typesAction, mainWindow()->placesAction}) {
        inModal([command] { command->trigger(); },
                [](QWidget* w) {
                    expectNamed(w);
                    expectReachableByKeyboard(w);
                });
    }
}

TEST(Accessibility, Viewer)
{
    fixture::Program p;
    inModal([] { mainWindow()->viewAppearanceButton->click(); },
            [](QWidget* w) {
                EXPECT_EQ(w, pictureViewer());
                // Only the names are checked here, not the way through the window by Tab.
                expectNamed(w);
            });
}

TEST(Accessibility, AboutWindow)
{
    fixture::Program p;
    inModal([] { mainWindow()->aboutAction->trigger(); },
            [](QWidget* w) {
                EXPECT_EQ(w, aboutWindow());
                expectNamed(w);
                expectReachableByKeyboard(w);
            });
}

// The menu commands without a mouse: Alt alone lights up the menu bar, the arrows choose.
TEST(Accessibility, MenuByKeyboard)
{
    fixture::Program p;
    QApplication::setActiveWindow(mainWindow());
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    // Press and release are sent one after the other with no key between them: Alt opens the way
    // to the menu bar only when it is let go alone.
    QTest::keyPress(focus, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(focus, Qt::Key_Alt);
    QMenuBar* bar = mainWindow()->menuBar();
    ASSERT_TRUE(bar->activeAction()) << "Alt did not light up the menu bar";
    EXPECT_EQ(bar->activeAction()->text().toStdString(), "Файл");
    bool about = false;
    // Has to be in place before Return is sent below, because the window may open and wait while
    // that key is still being handled.
    fixture::whenModal(aboutWindow(), [&](QWidget* w) {
        about = true;
        w->close();
    });
    // Two steps to the right of "Файл" the help menu is expected; a menu added between them
    // changes this count.
    QTest::keyClick(bar, Qt::Key_Right);
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(bar->activeAction()->text().toStdString(), "Справка");
    QTest::keyClick(bar, Qt::Key_Down);
    QMenu* menu = mainWindow()->helpMenu;
    ASSERT_TRUE(menu->isVisible());
    // Whether an opened menu already has its first item selected depends on how it was opened. A
    // further Down is sent only when nothing is selected, since otherwise it would move on to the
    // second item.
    if (!menu->activeAction()) QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    // Keeps events running for up to three seconds, in case the command opens its window only
    // after the key has been handled.
    QTRY_VERIFY_WITH_TIMEOUT(about, 3000);
}
