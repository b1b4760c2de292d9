/*
 * Drives the two list windows, types and places, with simulated keys and clicks, and compares the
 * query's state, the grid's model and the database file read by separate SQL. An entry typed into
 * a cell first sits in the query as a pending row; leaving the row, refreshing or closing the
 * window stores it, and the tests check each of these, with the refusals. The tests that open a
 * window through the main menu queue their steps beforehand, because the menu action doesn't
 * return until the window closes.
 */
#include "Fixture.h"

#include "forms/ListWindow.h"
#include "forms/ListWindow.h"
#include "kit/widgets/DBGrid.h"
#include "kit/widgets/DBNavigator.h"

#include <QLineEdit>
#include <QToolButton>
#include <sqlite3.h>

using fixture::Program;
using B = widgets::DBNavigator;

namespace {

// Takes column 0 from the model and not from the database, so the texts come in the order the user
// sees.
QStringList gridTexts(widgets::DBGrid* g)
{
    QStringList r;
    for (int i = 0; i < g->model()->rowCount(); ++i) r << g->model()->data(g->model()->index(i, 0)).toString();
    return r;
}

// Gives null when no cell is being edited, so callers assert on the result before using it. Line
// edits that exist but are hidden don't count as open.
QLineEdit* openEditor(widgets::DBGrid* g)
{
    for (QLineEdit* e : g->findChildren<QLineEdit*>())
        if (e->isVisible()) return e;
    return nullptr;
}

// Selecting everything first makes the text replace the old value instead of adding to it. Return
// ends the cell only; the row stays pending until something stores it. A failed assertion leaves
// just this helper, and the calling test runs on.
void typeIntoCurrentCell(widgets::DBGrid* g, const QString& text)
{
    QTest::keyClick(g, Qt::Key_F2);
    auto* editor = openEditor(g);
    ASSERT_TRUE(editor);
    editor->selectAll();
    fixture::typeText(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the grid closes its editor from the event loop
}

struct ListProgram : Program {
    using Program::Program;
    // The same file the program has open, for looking at or changing it from outside.
    QString db() const { return appDir.filePath(QStringLiteral("DATA/BD.bin")); }
    widgets::DBGrid* grid() const { return typeList()->grid; }
    // Shows the types window directly and not through the modal menu action, so the test keeps
    // control after the call.
    void open()
    {
        typeList()->show();
        // Focus set in a window that isn't active yet is kept and takes effect on activation,
        // which comes next.
        grid()->setFocus();
        QApplication::setActiveWindow(typeList());
    }
};

} // namespace

TEST(ListWindow, TitlesSizesAndLayout)
{
    ListProgram p;
    // The closing space is part of each title and of the comparison.
    EXPECT_EQ(typeList()->windowTitle(), QStringLiteral("Vantorel DB - 2021/ДОП. БД \"Тип\" "));
    EXPECT_EQ(placeList()->windowTitle(), QStringLiteral("Vantorel DB - 2021/ДОП. БД \"Место\" "));
    EXPECT_EQ(typeList()->size(), QSize(459, 304));
    EXPECT_EQ(placeList()->size(), QSize(456, 299));
    EXPECT_TRUE(typeList()->windowFlags() & Qt::Tool);
    EXPECT_FALSE(typeList()->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(typeList()->grid->geometry(), QRect(8, 8, 440, 257));
    EXPECT_EQ(typeList()->navigator->geometry(), QRect(8, 271, 440, 25));
    EXPECT_EQ(typeList()->grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("ТИП"));
    EXPECT_EQ(placeList()->grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("МЕСТО ХРАНЕНИЯ"));
    // isHidden() tells whether a button was hidden on its own account. The window isn't shown in
    // this test, so isVisible() would be false for every button.
    for (B::Button b : {B::First, B::Prior, B::Next, B::Last, B::Insert, B::Delete, B::Refresh})
        EXPECT_FALSE(typeList()->navigator->button(b)->isHidden()) << b;
    for (B::Button b : {B::Edit, B::Post, B::Cancel}) EXPECT_TRUE(typeList()->navigator->button(b)->isHidden()) << b;
}

TEST(ListWindow, InsertTypeRefreshStoresAndResorts)
{
    ListProgram p;
    p.open();
    // Moves from row 0 to row 1. The new row then lands at 1, and its later place at 0 can only
    // come from the sorting.
    typeList()->navigator->button(B::Next)->click();
    typeList()->navigator->button(B::Insert)->click();
    EXPECT_EQ(catalogueData()->types->state(), db::Query::State::Insert);
    EXPECT_EQ(catalogueData()->types->recNo(), 1); // above the current row
    typeIntoCurrentCell(p.grid(), QStringLiteral("Аккумулятор"));
    typeList()->navigator->button(B::Refresh)->click();
    EXPECT_EQ(catalogueData()->types->state(), db::Query::State::Browse);
    EXPECT_EQ(catalogueData()->types->recNo(), 0);
    EXPECT_EQ(gridTexts(p.grid()).first(), QStringLiteral("Аккумулятор")); // sorted into its place
    // Asked of the file, so the row has been stored and not merely shown.
    EXPECT_TRUE(fixture::sqlColumn(p.db(), "SELECT Tip FROM Tip").contains(QStringLiteral("Аккумулятор")));
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'|').toStdString();
}

// Every change a list window makes to its rows keeps the grid's model consistent.
TEST(ListWindow, GridModelPassesTheModelTester)
{
    ListProgram p;
    for (ListWindow* form : {static_cast<ListWindow*>(typeList()), static_cast<ListWindow*>(placeList())}) {
        widgets::DBGrid* g = form->grid;
        // Has to exist before the first change, and lives for one pass of the loop, so each
        // window's model gets its own.
        fixture::ModelCheck check(g->model());
        db::Query* q = form == typeList() ? catalogueData()->types : catalogueData()->places;
        widgets::DBNavigator* nav = form->navigator;
        form->show();
        g->setFocus();
        QApplication::setActiveWindow(form);
        nav->button(B::Next)->click();
        nav->button(B::Insert)->click(); // a row above the current one
        typeIntoCurrentCell(g, QStringLiteral("Аккумулятор"));
        nav->button(B::Refresh)->click(); // stores it and re-reads, sorted
        q->last();
        QTest::keyClick(g, Qt::Key_Down);   // appends
        QTest::keyClick(g, Qt::Key_Escape); // and drops it again
        // Queued before the click, because the click doesn't return until the question is
        // answered.
        fixture::answerBox(QMessageBox::Ok);
        nav->button(B::Delete)->click();
        // Empties and refills the model while the window is still showing, which the grid has to
        // follow.
        q->close();
        q->open();
        EXPECT_GT(g->model()->rowCount(), 0);
        form->hide();
    }
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'|').toStdString();
}

TEST(ListWindow, UntouchedNewRowIsDroppedWhenLeft)
{
    ListProgram p;
    p.open();
    // Ordered by id, so the comparison at the end doesn't depend on how the list is sorted.
    const QStringList before = fixture::sqlColumn(p.db(), "SELECT Tip FROM Tip ORDER BY id");
    catalogueData()->types->last();
    QTest::keyClick(p.grid(), Qt::Key_Insert);
    EXPECT_EQ(catalogueData()->types->state(), db::Query::State::Insert);
    QTest::keyClick(p.grid(), Qt::Key_Up);
    EXPECT_EQ(catalogueData()->types->state(), db::Query::State::Browse);
    EXPECT_EQ(gridTexts(p.grid()).size(), before.size());
    // Down on the last row appends; Esc drops it again.
    catalogueData()->types->last();
    QTest::keyClick(p.grid(), Qt::Key_Down);
    EXPECT_EQ(catalogueData()->types->state(), db::Query::State::Insert);
    // With n stored rows the last one is at n - 1, so the appended row is at n, which is
    // before.size().
    EXPECT_EQ(catalogueData()->types->recNo(), before.size());
    QTest::keyClick(p.grid(), Qt::Key_Escape);
    EXPECT_EQ(catalogueData()->types->recordCount(), before.size());
    EXPECT_EQ(fixture::sqlColumn(p.db(), "SELECT Tip FROM Tip ORDER BY id"), before);
}

// The first Escape goes to the cell's editor and gives up the text, the second goes to the grid
// and gives up the row. Only then is the query back in Browse with the old value.
TEST(ListWindow, EscUndoesTheCellThenTheRow)
{
    ListProgram p;
    p.open();
    const QString original = catalogueData()->typeName->asString();
    QTest::keyClick(p.grid(), Qt::Key_F2);
    auto* editor = openEditor(p.grid());
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, QStringLiteral("xyz"));
    EXPECT_EQ(catalogueData()->types->state(), db::Query::State::Edit); // the first change
    QTest::keyClick(editor, Qt::Key_Escape);
    QTest::keyClick(p.grid(), Qt::Key_Escape);
    EXPECT_EQ(catalogueData()->types->state(), db::Query::State::Browse);
    EXPECT_EQ(catalogueData()->typeName->asString(), original);
}

TEST(ListWindow, RenameAndDeleteLeaveCatalogueRowsAlone)
{
    ListProgram p;
    p.open();
    // BD has a tip column of its own. Changes in the table Tip must not spread to it, so the whole
    // column is kept for comparison.
    const QStringList catalogueBefore = fixture::sqlColumn(p.db(), "SELECT tip FROM BD ORDER BY id");
    const QString old = catalogueData()->typeName->asString();
    typeIntoCurrentCell(p.grid(), QStringLiteral("Новое имя"));
    QTest::keyClick(p.grid(), Qt::Key_Down); // leaving the row stores it
    EXPECT_TRUE(fixture::sqlColumn(p.db(), "SELECT Tip FROM Tip").contains(QStringLiteral("Новое имя")));
    EXPECT_FALSE(fixture::sqlColumn(p.db(), "SELECT Tip FROM Tip").contains(old));

    const int count = catalogueData()->types->recordCount();
    // Cancel comes first and must leave the count alone, so the later drop by one is due to OK.
    fixture::answerBox(QMessageBox::Cancel);
    typeList()->navigator->button(B::Delete)->click();
    EXPECT_EQ(catalogueData()->types->recordCount(), count);
    QString asked;
    fixture::answerBox(QMessageBox::Ok, asked);
    typeList()->navigator->button(B::Delete)->click();
    EXPECT_EQ(asked, QStringLiteral("Delete record?"));
    EXPECT_EQ(catalogueData()->types->recordCount(), count - 1);
    EXPECT_EQ(fixture::sqlColumn(p.db(), "SELECT count(*) FROM Tip").first().toInt(), count - 1); // at once
    EXPECT_EQ(fixture::sqlColumn(p.db(), "SELECT tip FROM BD ORDER BY id"), catalogueBefore);
}

TEST(ListWindow, ClosingStoresAPendingEntryAndKeepsItsPlace)
{
    struct Case {
        const char* how;
        bool newRow;
        bool enter; // or left in the cell's editor
    };
    for (const Case c : {Case{"an edited row", false, true}, Case{"a new row", true, true},
                         Case{"a new row still in the cell", true, false}}) {
        SCOPED_TRACE(c.how);
        // A new Program for each case, so the row one case stores can't satisfy the check of the
        // next.
        ListProgram p;
        const QString old = catalogueData()->typeName->asString();
        bool done = false;
        // Runs while the window is modal, inside trigger() below. If an assertion ends it early,
        // done stays false and the test stops after trigger().
        fixture::whenModal(typeList(), [&](QWidget*) {
            widgets::DBGrid* g = typeList()->grid;
            g->setFocus();
            if (c.newRow) QTest::keyClick(g, Qt::Key_Insert);
            QTest::keyClick(g, Qt::Key_F2);
            QLineEdit* editor = openEditor(g);
            ASSERT_TRUE(editor);
            editor->selectAll();
            fixture::typeText(editor, QStringLiteral("Потеряшка"));
            // Without Return the text is still in the open editor, and closing has to fetch it
            // from there.
            if (c.enter) QTest::keyClick(editor, Qt::Key_Return);
            // Moves the window away from where it was opened, so a second centring would be
            // noticed.
            typeList()->move(typeList()->pos() + QPoint(40, 30));
            typeList()->close();
            done = true;
        });
        mainWindow()->typesAction->trigger(); // modal until closed
        ASSERT_TRUE(done);
        EXPECT_FALSE(typeList()->isVisible());
        const QPoint place = typeList()->pos();
        EXPECT_EQ(catalogueData()->types->state(), db::Query::State::Browse);
        const QStringList stored = fixture::sqlColumn(p.db(), "SELECT Tip FROM Tip");
        EXPECT_TRUE(stored.contains(QStringLiteral("Потеряшка")));
        // Editing replaces the old name, so it must be gone; a new row leaves it in place. The
        // expected value is therefore newRow itself: false in the first case, true in the other
        // two.
        EXPECT_EQ(stored.contains(old), c.newRow);
        // The second opening closes at once; it is there only to show where the window comes up.
        fixture::whenModal(typeList(), [](QWidget* w) { w->close(); });
        mainWindow()->typesAction->trigger();
        EXPECT_EQ(typeList()->pos(), place); // not centred again
        EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'|').toStdString();
    }
}

// An entry the catalogue refuses is neither lost nor stored behind the user's back.
TEST(ListWindow, ClosingWithARefusedEntryAsksToGoBackOrDropIt)
{
    // The trigger is put into the file before the program opens it. It refuses the value x alone
    // and hands back its own text, which the question must then quote.
    ListProgram p(Program::Catalogue::Demo, [](const QString& db) {
        sqlite3* h = nullptr;
        sqlite3_open(db.toUtf8().constData(), &h);
        sqlite3_exec(h,
                     "CREATE TRIGGER no_x BEFORE INSERT ON Tip WHEN NEW.Tip = 'x' BEGIN SELECT RAISE(ABORT, 'x is "
                     "refused'); END",
                     nullptr, nullptr, nullptr);
        sqlite3_close(h);
    });
    const QStringList before = fixture::sqlColumn(p.db(), "SELECT Tip FROM Tip ORDER BY id");
    bool done = false;
    fixture::whenModal(typeList(), [&](QWidget*) {
        typeList()->grid->setFocus();
        QTest::keyClick(typeList()->grid, Qt::Key_Insert);
        typeIntoCurrentCell(typeList()->grid, QStringLiteral("x"));
        QString asked;
        // The button that goes back must also be the default, so a hasty Enter loses nothing.
        fixture::answerBox(QMessageBox::Cancel, [&](QMessageBox& box) {
            asked = box.text();
            EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Вернуться"));
            EXPECT_EQ(box.button(QMessageBox::Discard)->text(), QStringLiteral("Отбросить"));
            EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::Cancel));
        });
        typeList()->close();
        EXPECT_NE(asked.indexOf(QStringLiteral("x is refused")), -1) << asked.toStdString();
        EXPECT_TRUE(typeList()->isVisible()); // back to the entry, as typed
        EXPECT_EQ(catalogueData()->types->state(), db::Query::State::Insert);
        EXPECT_EQ(catalogueData()->typeName->asString(), QStringLiteral("x"));
        // Escape on the window closes it as close() does, so the question comes a second time. Now
        // the row is dropped and the window may go.
        fixture::answerBox(QMessageBox::Discard);
        QTest::keyClick(typeList(), Qt::Key_Escape); // with nothing left in the cell, Esc closes
        done = !typeList()->isVisible();
        // A window that stayed open would keep trigger() waiting, so it is hidden by force and the
        // failure is reported through done.
        if (!done) typeList()->hide();
    });
    mainWindow()->typesAction->trigger();
    EXPECT_TRUE(done);
    EXPECT_EQ(catalogueData()->types->state(), db::Query::State::Browse);
    EXPECT_EQ(catalogueData()->types->recordCount(), before.size());
    EXPECT_EQ(fixture::sqlColumn(p.db(), "SELECT Tip FROM Tip ORDER BY id"), before);
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'|').toStdString();
}

// Here the refusal is met by Refresh and not by closing. It comes as a reported error instead of a
// question, the row stays in Insert with the text as typed, and correcting it to y lets the same
// row be stored.
TEST(ListWindow, RefusedRowStaysPending)
{
    ListProgram p;
    {
        // A second connection changes the file while the program has it open. SQLite lets the
        // program's connection notice the new trigger at its next statement.
        sqlite3* h = nullptr;
        sqlite3_open(p.db().toUtf8().constData(), &h);
        sqlite3_exec(h,
                     "CREATE TRIGGER no_x BEFORE INSERT ON Tip WHEN NEW.Tip = 'x' BEGIN SELECT RAISE(ABORT, 'x is "
                     "refused'); END",
                     nullptr, nullptr, nullptr);
        sqlite3_close(h);
    }
    p.open();
    typeList()->navigator->button(B::Insert)->click();
    typeIntoCurrentCell(p.grid(), QStringLiteral("x"));
    typeList()->navigator->button(B::Refresh)->click();
    ASSERT_EQ(p.errors.size(), 1);
    EXPECT_NE(p.errors[0].indexOf(QStringLiteral("x is refused")), -1);
    EXPECT_EQ(catalogueData()->types->state(), db::Query::State::Insert);
    EXPECT_EQ(catalogueData()->typeName->asString(), QStringLiteral("x"));
    typeIntoCurrentCell(p.grid(), QStringLiteral("y"));
    EXPECT_EQ(catalogueData()->typeName->asString(), QStringLiteral("y"));
    typeList()->navigator->button(B::Refresh)->click();
    // Still the one error from the first attempt; the second Refresh added none.
    EXPECT_EQ(p.errors.size(), 1) << p.errors.join(u'|').toStdString();
    EXPECT_TRUE(fixture::sqlColumn(p.db(), "SELECT Tip FROM Tip").contains(QStringLiteral("y")));
}
