// A row another program changed or removed while it was being edited: the message says how to
// undo the change in the window where it was made.
#include "Fixture.h"

#include "forms/Unit_Form_AddEdit.h"
#include "forms/Unit_Tip.h"
#include "kit/widgets/DBControls.h"
#include "kit/widgets/DBGrid.h"

#include <QLineEdit>

using fixture::Program;

TEST(EditConflict, TheEditorNamesItsCancelButton)
{
    for (const char* elsewhere : {"UPDATE BD SET kolvo = 777 WHERE id = %1", "DELETE FROM BD WHERE id = %1"}) {
        SCOPED_TRACE(elsewhere);
        Program p;
        const QString db = p.appDir.filePath(QStringLiteral("DATA/BD.bin"));
        const qint64 id = FDM->ADOQuery1id->asInteger();
        bool ran = false;
        fixture::whenModal([&](QWidget*) {
            ran = true;
            TForm_AddEdit* e = Form_AddEdit;
            e->sDBEdit1->setFocus();
            e->sDBEdit1->selectAll();
            fixture::typeText(e->sDBEdit1, QStringLiteral("новое имя"));
            fixture::sqlColumn(db, QString::fromLatin1(elsewhere).arg(id));
            e->sButton1->click();
            EXPECT_TRUE(e->isVisible());
            e->sButton2->click();
        });
        Form_My->sBitBtn1->click();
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
    Form_Tip->show();
    widgets::DBGrid* grid = Form_Tip->sDBGrid1;
    grid->setFocus();
    QApplication::setActiveWindow(Form_Tip);
    const qint64 id = FDM->ADOQuery_Tip->fields().front()->asInteger();
    QTest::keyClick(grid, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    editor->selectAll();
    fixture::typeText(editor, QStringLiteral("новый тип"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    fixture::sqlColumn(db, QStringLiteral("UPDATE Tip SET Tip = 'чужой' WHERE id = %1").arg(id));
    QTest::keyClick(grid, Qt::Key_Down); // leaving the row stores it
    ASSERT_EQ(p.errors.size(), 1);
    EXPECT_TRUE(p.errors[0].contains(QStringLiteral("Отмените изменения (Esc)"))) << p.errors[0].toStdString();
    Form_Tip->hide();
}
