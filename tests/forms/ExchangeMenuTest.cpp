/*
 * Drives the export, import and backup menu items through the real window, with file names and box
 * answers queued before each action is triggered. Results are checked from outside: the written
 * table is read back as text, the catalogue is queried over a separate connection, and backups are
 * restored into a new folder. The queued answers are consumed in order, and the fixture fails a
 * test both for a question without an answer and for an answer left unused, so the number of boxes
 * is checked too.
 */
#include "Fixture.h"

#include "data/exchange/Backup.h"
#include "forms/ExchangeCommands.h"
#include "kit/db/Engine.h"
#include "kit/widgets/DBGrid.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>

using fixture::Program;

namespace {

// Gives null for an unknown name, and the callers use the result at once, so the names must match
// the object names of the actions.
QAction* item(const char* name) { return mainWindow()->findChild<QAction*>(QString::fromLatin1(name)); }

// The file question gets `path`; the box that follows gets `button`, its text going to `said`.
void chooseFile(const QString& path, QString& said, QMessageBox::StandardButton button = QMessageBox::Ok)
{
    // Both answers are only queued here and used when the action is triggered, so `said` must
    // outlive that call.
    widgets::FileDialog::setNextFileName(path);
    fixture::answerBox(button, said);
}

// Splits a written table into rows, without the byte order mark. The final CRLF would leave an
// empty last entry, so "a\r\nb\r\n" gives two lines, not three. A file that cannot be opened gives
// an empty list, which the size check in the caller then reports.
QStringList lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    QStringList l = text.split(QStringLiteral("\r\n"));
    if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
    return l;
}

} // namespace

TEST(ExchangeMenu, ThreeItemsAboveExitWithASeparator)
{
    Program p;
    QStringList shown;
    for (QAction* a : mainWindow()->fileMenu->actions()) shown << (a->isSeparator() ? QStringLiteral("—") : a->text());
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Экспорт в таблицу…"), QStringLiteral("Импорт из таблицы…"),
                                  QStringLiteral("Резервная копия…"), QStringLiteral("—"), QStringLiteral("Выход")}));
}

TEST(ExchangeMenu, ExportWritesTheSearchResultInGridOrder)
{
    Program p;
    mainWindow()->searchBox->setText(QStringLiteral("резистор"));
    mainWindow()->searchButton->click();
    auto* model = mainWindow()->grid->model();
    QStringList expected;
    // The names are taken from the grid's first column after the search, so the export is compared
    // with both the filter and the order on screen.
    for (int r = 0; r < model->rowCount(); ++r) expected << model->data(model->index(r, 0)).toString();
    // With fewer than three rows the order check would prove little.
    ASSERT_GE(expected.size(), 3);

    // The name has no ending on purpose; the second export below names .csv and must keep it.
    const QString out = p.workDir.filePath(QStringLiteral("found"));
    QString notice;
    chooseFile(out, notice);
    item("exportAction")->trigger();
    EXPECT_EQ(QFileInfo(widgets::FileDialog::lastAsked().proposed).fileName(), QStringLiteral("Каталог.xlsx"));
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'\n').toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("Записано строк: %1").arg(expected.size()))) << notice.toStdString();

    // Without an ending the chosen kind is added: a workbook by default.
    ASSERT_TRUE(QFileInfo::exists(out + QStringLiteral(".xlsx")));
    const QString csv = p.workDir.filePath(QStringLiteral("found.csv"));
    notice.clear();
    chooseFile(csv, notice);
    item("exportAction")->trigger();
    EXPECT_TRUE(notice.contains(QStringLiteral("found.csv"))) << notice.toStdString();
    const QStringList l = lines(csv);
    // One line more than the rows found, for the header.
    ASSERT_EQ(l.size(), expected.size() + 1);
    EXPECT_EQ(l[0], QStringLiteral("Наименование;Тип;Количество;Цена (шт);Место;Примечание"));
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(l[i + 1].startsWith(expected[i] + u';')) << l[i + 1].toStdString();
}

TEST(ExchangeMenu, ImportShowsItsSummaryAndWritesOnlyOnYes)
{
    Program p;
    const QString db = p.appDir.filePath(QStringLiteral("DATA/BD.bin"));
    const QString before = fixture::sqlOne(db, QStringLiteral("SELECT count(*) FROM BD"));
    const QString in = p.workDir.filePath(QStringLiteral("order.csv"));
    {
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The last column, Поставщик, has no counterpart in the catalogue, and the question has to
        // name it. The first row matches an existing name and the second brings both a new name
        // and a new type, so adding, merging and extending the type list are all covered.
        f.write("\xEF\xBB\xBFНаименование;Количество;Тип;Поставщик\r\nДиод 1N4007;50;Диод;X\r\nНовая деталь;3;Новый "
                "тип;Y\r\n");
    }
    const auto runImport = [&](bool merge, bool yes, QString& question) {
        widgets::FileDialog::setNextFileName(in);
        // The look runs before the answer is given, so the merge box is ticked and the text is
        // read while the question still exists.
        fixture::answerBox(yes ? QMessageBox::Ok : QMessageBox::Cancel, [&, merge](QMessageBox& box) {
            if (merge) box.findChild<QCheckBox*>(QStringLiteral("MergeByName"))->setChecked(true);
            question = box.text();
        });
        // Queued only for a confirmed import: after Cancel no notice comes, and an answer left
        // over would fail the test.
        if (yes) fixture::answerBox(QMessageBox::Ok); // the notice that it is done
        item("importAction")->trigger();
    };

    QString asked, merged;
    runImport(false, false, asked);
    // Without merging, both rows count as new, even the one whose name is already in the
    // catalogue.
    EXPECT_TRUE(asked.contains(QStringLiteral("Будет добавлено записей: 2, обновлено: 0"))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("Поставщик")));
    EXPECT_EQ(fixture::sqlOne(db, QStringLiteral("SELECT count(*) FROM BD")), before); // Cancel writes nothing

    runImport(true, true, merged);
    EXPECT_TRUE(merged.contains(QStringLiteral("Будет добавлено записей: 1, обновлено: 1"))) << merged.toStdString();
    // The file gives 50 for this part, so a merge that merely replaced the stored quantity would
    // leave 50 and not 200.
    QTRY_COMPARE_WITH_TIMEOUT(
        fixture::sqlOne(db, QStringLiteral("SELECT kolvo FROM BD WHERE Naimenovanie = 'Диод 1N4007'")),
        QStringLiteral("200"), 5000);
    // Only the new part adds a row; the merged one keeps its own.
    EXPECT_EQ(fixture::sqlOne(db, QStringLiteral("SELECT count(*) FROM BD")).toInt(), before.toInt() + 1);
    // The grid and the type list show what was written.
    EXPECT_EQ(catalogueData()->parts->recordCount(), before.toInt() + 1);
    EXPECT_TRUE(catalogueData()->types->findField(QStringLiteral("Tip")));
    EXPECT_EQ(fixture::sqlOne(db, QStringLiteral("SELECT count(*) FROM Tip WHERE Tip = 'Новый тип'")),
              QStringLiteral("1"));
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'\n').toStdString();
}

TEST(ExchangeMenu, ABadTableCannotBeConfirmed)
{
    Program p;
    const QString db = p.appDir.filePath(QStringLiteral("DATA/BD.bin"));
    const QString before = fixture::sqlOne(db, QStringLiteral("SELECT count(*) FROM BD"));
    const QString in = p.workDir.filePath(QStringLiteral("bad.csv"));
    {
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Rows are counted from the header as 1, so the word in place of a quantity stands in row
        // 3, the number the message must give.
        f.write("Наименование;Количество\r\nа;1\r\nб;много\r\n");
    }
    QString question;
    // Starts as true so that the test fails if the question never comes.
    bool okEnabled = true;
    widgets::FileDialog::setNextFileName(in);
    fixture::answerBox(QMessageBox::Cancel, [&](QMessageBox& box) {
        question = box.text();
        // The button's state has to be read inside the look, before Cancel is returned.
        okEnabled = box.button(QMessageBox::Ok)->isEnabled();
    });
    item("importAction")->trigger();
    EXPECT_FALSE(okEnabled);
    EXPECT_TRUE(question.contains(QStringLiteral("строка 3:"))) << question.toStdString();
    EXPECT_EQ(fixture::sqlOne(db, QStringLiteral("SELECT count(*) FROM BD")), before);
}

TEST(ExchangeMenu, BackupWhileTheEditorIsOpenRestoresWhole)
{
    Program p;
    const QString db = p.appDir.filePath(QStringLiteral("DATA/BD.bin"));
    {
        // A single picture, for record 1 in the first slot, so each backup and each restore must
        // count exactly one.
        QFile f(p.imagePath(1, 1));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("picture");
    }
    const QString zip = p.workDir.filePath(QStringLiteral("copy.zip"));
    // A second program takes the backup while this one has a record in its editor.
    QString error;
    fixture::whenModal(recordEditor(), [&](QWidget*) {
        // An exception must not escape into Qt's event loop, which called this code from a timer.
        // Catching it also makes sure that the editor is closed below and the error is checked
        // afterwards.
        try {
            // A separate engine on the same file stands for the second program; the one under test
            // keeps its own connection and its open record.
            auto engine = db::Engine::openFile(db);
            backup::write(*engine, QStringLiteral("BD.bin"), p.workDir.filePath(QStringLiteral("DATA")), zip, false);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // Ends the editor's modal loop, so that the click on the edit button can return.
        recordEditor()->reject();
    });
    mainWindow()->editButton->click();
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    // And from the menu, by the program itself.
    const QString menuZip = p.workDir.filePath(QStringLiteral("menu"));
    QString notice;
    chooseFile(menuZip, notice);
    item("backupAction")->trigger();
    EXPECT_TRUE(notice.contains(QStringLiteral("рисунков 1"))) << notice.toStdString();

    for (const QString& z : {zip, menuZip + QStringLiteral(".zip")}) {
        // Each archive gets its own empty folder, removed at the end of the turn, so nothing from
        // the first restore can make up for a gap in the second.
        QTemporaryDir target;
        const backup::Summary s = backup::restore(z, target.filePath(QStringLiteral("DATA")));
        // The restored row count is compared with the live catalogue, which neither backup nor the
        // rejected edit may have changed.
        EXPECT_EQ(QString::number(s.rows), fixture::sqlOne(db, QStringLiteral("SELECT count(*) FROM BD")));
        EXPECT_EQ(s.pictures, 1);
    }
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'\n').toStdString();
}
