/*
 * Drives the grid's cell editor through real events to check how much text a cell accepts. Each
 * case moves the query to a row, opens the editor with F2, sends the text, confirms with Return
 * and reads the field back.
 */
#include "Table.h"

#include "kit/widgets/DBGrid.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace {

int columnOf(widgets::DBGrid& grid, const db::Field* f)
{
    for (int c = 0; c < grid.model()->columnCount(); ++c)
        if (grid.gridModel().fieldAt(c) == f) return c;
    return -1;
}

// Opens the cell editor on the current row's cell of `f` with F2.
QLineEdit* openEditor(widgets::DBGrid& grid, const db::Field* f)
{
    grid.setCurrentIndex(grid.model()->index(f->query().recNo(), columnOf(grid, f)));
    QTest::keyClick(&grid, Qt::Key_F2);
    return qobject_cast<QLineEdit*>(QApplication::focusWidget());
}

// Sends the whole text in one key press, so both halves of a surrogate pair arrive together;
// QTest::keyClicks would send them one by one.
void commit(QWidget* w, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
}

} // namespace

TEST(DBGrid, CellTextStopsAt255CodeUnitsAndNeverSplitsACharacter)
{
    const QString emoji = QStringLiteral("😀");
    const QString a(254, u'а');
    const QString longText = QString(300, u'я');
    fixture::Table t(
        QStringLiteral("('x', 1, 1, NULL), ('x', 2, 2, NULL), ('%1', 3, 3, NULL)").arg(longText).toUtf8().constData());
    widgets::DBGrid grid;
    grid.setDataSource(&t.source);
    grid.resize(600, 300);
    grid.show();
    // The window must be active and focused, since openEditor finds the editor as the
    // application's focus widget.
    QApplication::setActiveWindow(&grid);
    grid.setFocus();
    struct Case {
        int row;
        QString typed;
        QString stored;
    };
    // The emoji takes two code units: 254 + 2 is 256, so only the 254 letters stay, while 253 + 2
    // is exactly 255 and fits.
    const Case cases[] = {
        {0, a + emoji, a}, // the pair does not fit: none of it
        {1, a.left(253) + emoji, a.left(253) + emoji},
        {2, QStringLiteral("ю"), longText}, // stored longer elsewhere: shown whole, cannot grow
    };
    for (const Case& c : cases) {
        t.q.moveTo(c.row);
        QLineEdit* editor = openEditor(grid, t.name);
        ASSERT_TRUE(editor) << c.row;
        if (c.row == 2) {
            EXPECT_EQ(editor->text().size(), longText.size());
            // Puts the cursor at the end with nothing selected, so the letter would be the 301st;
            // a selection would replace the long text instead.
            editor->end(false);
        } else {
            editor->selectAll();
        }
        commit(editor, c.typed);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents(); // the delegate commits on a queued call
        EXPECT_EQ(t.name->asString().toStdString(), c.stored.toStdString()) << c.row;
    }
}
