// A row another program changed or removed while it was being edited: the message says how to
// undo the change in the window where it was made.
#include "Fixture.h"

#include "forms/RecordEditor.h"
#include "forms/ListWindow.h"
#include "kit/widgets/DBControls.h"
#include "kit/widgets/DBGrid.h"

#include <QLineEdit>

using fixture::Program;

TEST(EditConflict, TheEditorNamesItsCancelButton)
{
    // Both kinds of conflict, a changed row and a vanished one, must lead to the same advice. Each
    // turn starts a new Program, so the second does not see the first one's damage.
    for (const char* elsewhere : {"UPDATE BD SET kolvo = 777 WHERE id = %1", "DELETE FROM BD WHERE id = %1"}) {
        SCOPED_TRACE(elsewhere);
        Program p;
        const QString db = p.appDir.filePath(QStringLiteral("DATA/BD.bin"));
        const qint64 id = catalogueData()->partId->asInteger();
        // The modal helper gives up silently when no window comes in time, so this flag proves
        // that the steps inside took place.
        bool ran = false;
        // Set before the click on the edit button, because that click does not return until the
        // editor is closed.
        fixture::whenModal(recordEditor(), [&](QWidget*) {
            ran = true;
            RecordEditor* e = recordEditor();
            e->nameEdit->setFocus();
            e->nameEdit->selectAll();
            fixture::typeText(e->nameEdit, QStringLiteral("новое имя"));
            // The outside change goes in after typing and before saving, over its own connection,
            // so the save meets a row that differs from the one the editor loaded.
            fixture::sqlColumn(db, QString::fromLatin1(elsewhere).arg(id));
            e->saveButton->click();
            EXPECT_TRUE(e->isVisible());
            // A refused save leaves the editor open; without this click its modal loop would keep
            // running and the test would hang.
            e->cancelButton->click();
        });
        mainWindow()->editButton->click();
        EXPECT_TRUE(ran);
        ASSERT_EQ(p.errors.size(), 1);
        EXPECT_TRUE(p.errors[0].contains(QStringLiteral("Отмените изменения («Отмена»)"))) << p.errors[0].toStdString();
        EXPECT_FALSE(p.errors[0].contains(QStringLiteral("Esc"))) << p.errors[0].toStdString();
    }
}

TEST(EditConflict, AListWindowKeepsEsc)
{
    Program p;
    const QString db = p.appDir.filePath(QStringLiteral("DATA/BD.bin"));
    typeList()->show();
    widgets::DBGrid* grid = typeList()->grid;
    grid->setFocus();
    // Keyboard focus is reported only within the active window; otherwise focusWidget() below
    // could return null instead of the cell's editor.
    QApplication::setActiveWindow(typeList());
    const qint64 id = catalogueData()->types->fields().front()->asInteger();
    QTest::keyClick(grid, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    editor->selectAll();
    fixture::typeText(editor, QStringLiteral("новый тип"));
    // Return closes the cell editor but leaves the row unsaved, which gives the outside update
    // below its chance to come first.
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    fixture::sqlColumn(db, QStringLiteral("UPDATE Tip SET Tip = 'чужой' WHERE id = %1").arg(id));
    QTest::keyClick(grid, Qt::Key_Down); // leaving the row stores it
    ASSERT_EQ(p.errors.size(), 1);
    EXPECT_TRUE(p.errors[0].contains(QStringLiteral("Отмените изменения (Esc)"))) << p.errors[0].toStdString();
    typeList()->hide();
}
