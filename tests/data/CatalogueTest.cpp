/*
 * Runs the catalogue's data module against real SQLite files in a temporary application folder. A
 * fixture test first makes a file at db, then calls start(), which builds the module and opens it
 * at whatever catalogue::location() gives. The application folder and the picture root are
 * settings held outside the fixture, so set-up points them at the temporary folder and tear-down
 * clears them. The module is dropped before the file is replaced or read back over a separate
 * plain connection. The search test needs neither the fixture nor a file.
 */
#include "data/schema/CatalogueSchema.h"
#include "data/schema/CatalogueData.h"
#include "data/pictures/PictureStore.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/PlainSqlite.h"
#include "tools/catalogue/Catalogue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using db::Value;
using EK = kit::Error::Kind;
using support::errorOf;
using support::PlainSqlite;

namespace {

// The data module on a catalogue in a temporary application folder, pictures under a temporary root.
class Catalogue : public ::testing::Test {
protected:
    // Makes the folders but no database: each test puts its own kind of file at db before start(),
    // or none at all.
    void SetUp() override
    {
        QDir(dir.path()).mkpath(QStringLiteral("DATA/IMAGE/1"));
        QDir(dir.path()).mkpath(QStringLiteral("DATA/IMAGE/2"));
        db = dir.filePath(QStringLiteral("DATA/BD.bin"));
        catalogue::setApplicationFolder(dir.path());
        pictures::setRoot(dir.path());
    }
    void TearDown() override
    {
        // The module goes first, while the folder and root it was opened with are still set.
        m_data.reset();
        catalogue::setApplicationFolder(QString());
        pictures::setRoot(QString());
    }
    void start()
    {
        m_data = std::make_unique<CatalogueData>();
        // The location is read here, so the application folder must be set before start(). The
        // connection has to be open before the three queries that run on it. If a step throws,
        // m_data still holds the partly opened module until the caller resets it.
        catalogueData()->connection->setLocation(catalogue::location());
        catalogueData()->connection->open();
        catalogueData()->parts->open();
        catalogueData()->places->open();
        catalogueData()->types->open();
    }
    QStringList names() const
    {
        QStringList r;
        for (int i = 0; i < catalogueData()->parts->rowCount(); ++i)
            r << catalogueData()->parts->cellValue(i, catalogueData()->partName->index()).toText();
        return r;
    }
    // Scans from the first row, since the current row may be anywhere after a post. The loop also
    // ends at eof, so the check after it tells a match from a name that is not there.
    void moveToName(const QString& n)
    {
        catalogueData()->parts->first();
        while (catalogueData()->partName->asString() != n && !catalogueData()->parts->eof())
            catalogueData()->parts->next();
        ASSERT_EQ(catalogueData()->partName->asString(), n);
    }

    CatalogueData* catalogueData() const { return m_data.get(); }
    QTemporaryDir dir;
    QString db;
    std::unique_ptr<CatalogueData> m_data;
};

} // namespace

// The file gets an index and a UNIQUE list that the data module did not make. Adding, editing and
// deleting through the module must keep both in step, which a separate connection then checks.
TEST_F(Catalogue, AnotherToolsIndexAndUniqueListStayValidAfterAddEditDelete)
{
    catalogue::createDemo(db);
    {
        PlainSqlite raw(db);
        raw.exec("CREATE INDEX ix_name ON BD(Naimenovanie)");
        // The type list as someone would declare it in the sqlite3 shell.
        raw.exec("CREATE TABLE Tip2 (id INTEGER PRIMARY KEY AUTOINCREMENT, Tip VARCHAR(255) COLLATE NOCASE UNIQUE);"
                 "INSERT INTO Tip2 SELECT * FROM Tip; DROP TABLE Tip; ALTER TABLE Tip2 RENAME TO Tip");
    }
    start();
    db::Query* q = catalogueData()->parts;
    q->append();
    catalogueData()->partName->setValue(Value::text(QStringLiteral("Ёлочная гирлянда")));
    q->post();
    moveToName(QStringLiteral("Реле SRD-05VDC-SL-C"));
    q->edit();
    catalogueData()->partName->setValue(Value::text(QStringLiteral("Реле РЭС-22")));
    q->post();
    moveToName(QStringLiteral("Резистор 1к 0,25Вт"));
    q->remove();
    // SQLite's NOCASE folds only ASCII letters, so the UNIQUE column compares these Cyrillic names
    // with their case as written.
    for (const char* t : {"Щуп", "ёлка", "Аккумулятор", "ящик"}) {
        catalogueData()->types->append();
        catalogueData()->typeName->setValue(Value::text(QString::fromUtf8(t)));
        catalogueData()->types->post();
    }
    m_data.reset();

    PlainSqlite raw(db);
    // integrity_check compares index entries with table rows and looks for duplicates under
    // UNIQUE; it answers with the single row "ok" when all agree.
    EXPECT_EQ(raw.one("PRAGMA integrity_check"), QStringLiteral("ok"));
    // INDEXED BY makes SQLite search through ix_name or fail, so a row whose index entry is
    // missing or misplaced counts as 0 even though the table holds it. The first two names were
    // written above, the last two come untouched from the demo.
    for (const char* n : {"Ёлочная гирлянда", "Реле РЭС-22", "Резистор 10к 0,25Вт", "Ёмкость плёночная 0,47мкФ 400В"})
        EXPECT_EQ(raw.one("SELECT count(*) FROM BD INDEXED BY ix_name WHERE Naimenovanie = '" + QByteArray(n) + "'"),
                  QStringLiteral("1"))
            << n;
    EXPECT_EQ(raw.one("SELECT count(*) FROM BD WHERE Naimenovanie = 'Резистор 1к 0,25Вт'"), QStringLiteral("0"));
    // Four types were added above and Реле comes from the demo list, so each counts 1. Ёмкость is
    // in neither and counts 0.
    for (const char* t : {"Щуп", "ёлка", "Аккумулятор", "ящик", "Реле", "Ёмкость"})
        EXPECT_EQ(raw.one("SELECT count(*) FROM Tip WHERE Tip = '" + QByteArray(t) + "'"),
                  QString::fromLatin1(QByteArray(t) == "Ёмкость" ? "0" : "1"))
            << t;
}

TEST_F(Catalogue, TheOrderDoesNotDependOnHowTheColumnWasDeclared)
{
    // No column declares a collation, so a bare ORDER BY would compare bytes: LED before diode,
    // and Ёмкость before Арбуз.
    const QByteArray plain =
        "CREATE TABLE BD (id INTEGER PRIMARY KEY AUTOINCREMENT, Naimenovanie VARCHAR(255), tip VARCHAR(255),"
        " kolvo INTEGER, zena CURRENCY, mesto VARCHAR(255), other TEXT);"
        "CREATE TABLE Tip (id INTEGER PRIMARY KEY AUTOINCREMENT, Tip VARCHAR(255));"
        "CREATE TABLE Mesto (Id INTEGER PRIMARY KEY AUTOINCREMENT, mesto VARCHAR(255));";
    const QByteArray rows =
        "INSERT INTO BD (Naimenovanie) VALUES ('резистор'), ('Реле'), ('Ёмкость'), ('емкость'), ('LED'),"
        " ('diode'), ('Арбуз'), ('ЯЩИК'), ('ящерица');"
        "INSERT INTO Tip (Tip) VALUES ('реле'), ('Диод'), ('ёмкость'), ('Емкость'), ('аккумулятор');";
    QStringList orders[2], types[2];
    for (int made = 0; made < 2; ++made) {
        // The second pass needs the first file gone, because CREATE TABLE fails on a table that
        // already exists.
        QFile::remove(db);
        if (made == 0) catalogue::create(db);
        else PlainSqlite(db).exec(plain);
        PlainSqlite(db).exec(rows);
        start();
        orders[made] = names();
        for (int i = 0; i < catalogueData()->types->rowCount(); ++i)
            types[made] << catalogueData()->types->cellValue(i, catalogueData()->typeName->index()).toText();
        m_data.reset();
    }
    // Case is ignored, so ящерица precedes ЯЩИК by е before и. Where names differ only in е and ё,
    // е goes first whatever the case or the order of insertion: Ёмкость was inserted before
    // емкость, yet follows it.
    EXPECT_EQ(orders[0],
              (QStringList{"diode", "LED", "Арбуз", "емкость", "Ёмкость", "резистор", "Реле", "ящерица", "ЯЩИК"}));
    EXPECT_EQ(orders[1], orders[0]);
    EXPECT_EQ(types[0], (QStringList{"аккумулятор", "Диод", "Емкость", "ёмкость", "реле"}));
    EXPECT_EQ(types[1], types[0]);
}

TEST_F(Catalogue, AFileThatIsNoCatalogueIsRefusedInWords)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        QString expected; // %1 is the file
    };
    // The first two cases start from a proper catalogue and spoil one table, so only that table
    // can cause the refusal. The view recurses without end, so it has to be refused before its
    // rows are read through.
    const Case cases[] = {
        {"a view",
         [](const QString& p) {
             catalogue::create(p);
             PlainSqlite(p).exec(
                 "DROP TABLE BD; CREATE VIEW BD AS WITH RECURSIVE n(id) AS (SELECT 1 UNION ALL SELECT id + 1 FROM n) "
                 "SELECT id, 'x' AS Naimenovanie, '' AS tip, 1 AS kolvo, 1 AS zena, '' AS mesto, '' AS other FROM n");
         },
         QStringLiteral("Каталог \"%1\" не может быть открыт: BD в нём — представление (VIEW), а не таблица.")},
        {"a plain id",
         [](const QString& p) {
             catalogue::create(p);
             PlainSqlite(p).exec("DROP TABLE Mesto; CREATE TABLE Mesto (Id INTEGER, mesto TEXT)");
         },
         QStringLiteral(
             "Каталог \"%1\" не может быть открыт: столбец Id таблицы Mesto не является её "
             "целочисленным первичным ключом (INTEGER PRIMARY KEY), и записи нельзя отличить друг от друга.")},
        {"a Jet file",
         [](const QString& p) {
             QFile f(p);
             f.open(QIODevice::WriteOnly);
             // The length of 20 is given because the literal holds zero bytes, at the first of
             // which a plain string conversion would stop.
             f.write(QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(2000, '\0'));
         },
         QStringLiteral(
             "Файл \"%1\" — база данных Microsoft Jet (Access) прежней версии программы; открыть его нельзя. "
             "Перенесите каталог командой «vantorel-db import-jet СТАРЫЙ_ФАЙЛ НОВЫЙ_ФАЙЛ».")},
        {"a text file",
         [](const QString& p) {
             QFile f(p);
             f.open(QIODevice::WriteOnly);
             f.write("not a database");
         },
         QStringLiteral("Файл \"%1\" не является базой данных SQLite и не может быть открыт.")},
        {"no file", [](const QString&) {}, QStringLiteral("Не найден файл базы данных \"%1\".")},
    };
    for (const Case& c : cases) {
        QFile::remove(db);
        c.make(db);
        // The whole message is compared, with the path in the platform's own separators.
        EXPECT_EQ(errorOf([&] { start(); }), c.expected.arg(QDir::toNativeSeparators(db))) << c.name;
        // start() threw with the module already in m_data; it is dropped before the next case
        // removes the file.
        m_data.reset();
    }
}

// A folder's name is only a name: neither a ';' nor an '=' in it makes it anything else, for the
// program opening its catalogue nor for the tool making one.
TEST_F(Catalogue, AFolderNamedLikeAConnectionStringIsStillAFolder)
{
    for (const char* name : {"Детали;2021", "a=b", "host=db"}) {
        SCOPED_TRACE(name);
        const QString app = dir.filePath(QString::fromUtf8(name));
        ASSERT_TRUE(QDir().mkpath(app + QStringLiteral("/DATA")));
        catalogue::createDemo(app + QStringLiteral("/DATA/BD.bin"));
        catalogue::setApplicationFolder(app);
        EXPECT_EQ(catalogue::location().path(), app + QStringLiteral("/DATA/BD.bin"));
        start();
        // The demo has parts, so a count above zero shows that this file was opened and not an
        // empty one.
        EXPECT_GT(catalogueData()->parts->recordCount(), 0);
        m_data.reset();

        // The tool's side: a path with '=' in it must count as a file, and the file must then
        // appear on disk.
        const QString made = app + QStringLiteral("/a=b/BD.bin");
        ASSERT_TRUE(QDir().mkpath(app + QStringLiteral("/a=b")));
        EXPECT_FALSE(catalogue::isServer(made));
        catalogue::create(made);
        EXPECT_TRUE(QFile::exists(made));
    }
}

TEST(CatalogueSearch, ATooLongFragmentIsRefusedBeforeAnythingRuns)
{
    // я is one QChar but two bytes in UTF-8, so the accepted text has 49998 bytes and the refused
    // one 50000.
    EXPECT_NO_THROW(catalogue::searchPattern(QString(24999, u'я')));
    try {
        catalogue::searchPattern(QString(25000, u'я'));
        ADD_FAILURE() << "accepted";
    } catch (const kit::Error& e) {
        EXPECT_EQ(int(e.kind()), int(EK::PatternTooLong));
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("Слишком длинный текст для поиска"))) << e.what();
    }
}
