/*
 * Runs the program against catalogue files prepared with raw SQL before it starts: one with a
 * trigger that makes updates crawl, one with a million-character name, and one whose largest id
 * has been deleted. Each test edits through the program's own dataset, then reads DATA/BD.bin over
 * a separate SQLite connection, so what the program shows and what it stored are checked apart.
 * The preparation runs in the Program constructor, before the application folder is set and the
 * program's objects are created.
 */
#include "Fixture.h"

#include "kit/widgets/DBGrid.h"
#include "kit/widgets/DBText.h"

#include <QElapsedTimer>

using fixture::Program;

namespace {

// One call may hold several statements separated by semicolons, since sqlite3_exec runs them in
// turn and stops at the first error. A failure marks the test failed but lets it go on.
void exec(const QString& db, const QByteArray& sql)
{
    sqlite3* h = nullptr;
    sqlite3_open(db.toUtf8().constData(), &h);
    char* e = nullptr;
    EXPECT_EQ(sqlite3_exec(h, sql.constData(), nullptr, nullptr, &e), SQLITE_OK) << (e ? e : "");
    // SQLite allocates the error text, so it goes back through sqlite3_free, which accepts the
    // null left by a success.
    sqlite3_free(e);
    sqlite3_close(h);
}

} // namespace

TEST(CatalogueFile, AStatementRunningLongCanBeStoppedFromABox)
{
    // A trigger stored in the file that makes every edit take minutes.
    Program p(Program::Catalogue::Demo, [](const QString& db) {
        // The six-way cross join counts n to the sixth power combinations for n rows: 100 rows
        // would already give 10^12. The trigger belongs to the update, so the post cannot finish
        // until it does.
        exec(db, "CREATE TRIGGER slow AFTER UPDATE ON BD BEGIN "
                 "SELECT count(*) FROM BD a, BD b, BD c, BD d, BD e, BD f; END");
    });
    const QString before = fixture::sqlOne(p.appDir.filePath(QStringLiteral("DATA/BD.bin")),
                                           QStringLiteral("SELECT group_concat(kolvo) FROM BD"));
    QString boxText;
    // The box shows itself while the statement runs: it is no question, so nothing answers it first.
    fixture::whenModal<QMessageBox>(
        [&](QMessageBox* box) {
            boxText = box->text();
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Внимание!!!"));
            // The button is found by its caption, as it is not looked up by a standard role. The
            // click has to come from the timer, because post() below is still running at that
            // moment.
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("Прервать")) b->click();
        },
        10000);
    QElapsedTimer clock;
    clock.start();
    widgets::guarded([] {
        catalogueData()->parts->edit();
        catalogueData()->partQuantity->setValue(db::Value::integer(777));
        catalogueData()->parts->post();
    });
    // The statement can end early only through the box, so the elapsed time also shows how long
    // the box held back.
    EXPECT_GE(clock.elapsed(), 1900); // not before its time
    EXPECT_FALSE(boxText.isEmpty());
    ASSERT_EQ(p.errors.size(), 1);
    EXPECT_TRUE(p.errors[0].contains(QStringLiteral("прерван"))) << p.errors[0].toStdString();
    EXPECT_EQ(catalogueData()->parts->state(), db::Query::State::Edit); // the edit is still there to save or cancel
    EXPECT_EQ(fixture::sqlOne(p.appDir.filePath(QStringLiteral("DATA/BD.bin")),
                              QStringLiteral("SELECT group_concat(kolvo) FROM BD")),
              before);
    // The box has to be gone before the edit is cancelled and the program torn down.
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 2000);
    catalogueData()->parts->cancel();
}

TEST(CatalogueFile, AHugeCellIsDrawnByItsStartAndKeptWhole)
{
    Program p(Program::Catalogue::Empty, [](const QString& db) {
        // A blob of 1000000 zero bytes becomes 2000000 hex digits, and each pair '00' turns into
        // one letter, which leaves a name of exactly 1000000 characters.
        exec(db,
             "INSERT INTO BD (Naimenovanie, kolvo) VALUES (replace(hex(zeroblob(1000000)), '00', 'Ж'), 1), ('Я', 2)");
    });
    auto* m = mainWindow()->grid->model();
    const QString shown = m->data(m->index(0, 0), Qt::DisplayRole).toString();
    EXPECT_LE(shown.size(), 1001);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("ЖЖЖ")));
    EXPECT_EQ(m->data(m->index(0, 0), Qt::EditRole).toString().size(), 1000000);
    EXPECT_LE(mainWindow()->nameText->text().size(), 1001);
    // Editing another field leaves the name as stored.
    catalogueData()->parts->edit();
    // The value 5 also serves as the key of the query below: the other row holds 2, so only the
    // edited one can match.
    catalogueData()->partQuantity->setValue(db::Value::integer(5));
    catalogueData()->parts->post();
    EXPECT_EQ(fixture::sqlOne(p.appDir.filePath(QStringLiteral("DATA/BD.bin")),
                              QStringLiteral("SELECT length(Naimenovanie) FROM BD WHERE kolvo = 5")),
              QStringLiteral("1000000"));
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'|').toStdString();
}

TEST(CatalogueFile, ANewRecordNeverInheritsPictureFilesLeftBehind)
{
    // No AUTOINCREMENT: a deleted largest id is handed out again.
    Program p(Program::Catalogue::Missing, [](const QString& db) {
        // The Missing kind creates no file, so the tables are made here. With id 3 deleted the
        // largest is 2, and SQLite alone would hand out 3 next.
        exec(db, "CREATE TABLE BD (id INTEGER PRIMARY KEY, Naimenovanie TEXT, tip TEXT, kolvo INTEGER, zena CURRENCY,"
                 " mesto TEXT, other TEXT);"
                 "CREATE TABLE Tip (id INTEGER PRIMARY KEY, Tip TEXT); CREATE TABLE Mesto (Id INTEGER PRIMARY KEY, "
                 "mesto TEXT);"
                 "INSERT INTO BD (id, Naimenovanie) VALUES (1, 'a'), (2, 'b'), (3, 'c'); DELETE FROM BD WHERE id = 3");
    });
    // One leftover lies in each picture slot: id 3 in the first, id 4 in the second. Checking only
    // the first slot would settle on 4 and checking only the second on 3; with both, the first
    // free id is 5.
    for (const QString& left : {p.imagePath(1, 3), p.imagePath(2, 4)}) {
        QFile f(left);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    catalogueData()->parts->append();
    catalogueData()->partName->setValue(db::Value::text(QStringLiteral("new")));
    catalogueData()->parts->post();
    EXPECT_EQ(catalogueData()->partId->asInteger(), 5);
    EXPECT_EQ(fixture::sqlOne(p.appDir.filePath(QStringLiteral("DATA/BD.bin")),
                              QStringLiteral("SELECT id FROM BD WHERE Naimenovanie = 'new'")),
              QStringLiteral("5"));
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'|').toStdString();
}
