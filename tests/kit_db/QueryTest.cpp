/*
 * Runs queries, edits and failures against real SQLite files in a temporary folder and compares
 * the results with what the file holds. A fixture creates the file, seed() fills it through a
 * separate plain connection, and connect() opens the kit's connection and declares the fields; a
 * test then opens the query itself, often after swapping its SQL. The plain connection also plays
 * the other program: it changes or locks the file behind the query's back and reads what was
 * really stored. Tests that change the process's default locale or heap limit put it back at their
 * end.
 */
#include "kit/db/Connection.h"
#include "kit/db/Engine.h"
#include "kit/db/Error.h"
#include "kit/db/Query.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/Files.h"
#include "tests/support/PlainSqlite.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <set>
#include <sys/stat.h>

using db::Value;
using K = db::Field::Kind;
using EK = kit::Error::Kind;
using support::errorOf;
using support::PlainSqlite;
using support::writeFile;

namespace {

// The kit's own small tables; an index on the name and a UNIQUE list, as other tools may add.
const char* const schema =
    "CREATE TABLE BD (id INTEGER PRIMARY KEY AUTOINCREMENT, Naimenovanie VARCHAR(255) COLLATE NOCASE,"
    " kolvo INTEGER, zena CURRENCY, other TEXT);"
    "CREATE TABLE Tip (id INTEGER PRIMARY KEY AUTOINCREMENT, Tip VARCHAR(255) COLLATE NOCASE UNIQUE);";

// The collation is named in the statement, so the order does not depend on the one the column was
// declared with.
const QString byName =
    QStringLiteral("SELECT * FROM BD ORDER BY Naimenovanie COLLATE ") + QLatin1String(db::TextCollation);
// Only the function and collation names are put in as SQL text. The pattern itself travels as the
// parameter :p, set before open().
const QString byPattern = QStringLiteral("SELECT * FROM BD WHERE %1(:p, Naimenovanie) ORDER BY Naimenovanie COLLATE %2")
                              .arg(QLatin1String(db::LikeFunction), QLatin1String(db::TextCollation));

void createFile(const QString& path, const char* sql = schema)
{
    auto e = db::Engine::createFile(path);
    e->exec(QString::fromUtf8(sql));
}

// Each test gets its own folder and file, so rows, triggers and locks of one test cannot reach
// another.
class QueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("BD.bin"));
        createFile(path);
    }
    // Opens the connection but not the query, so a test can still change the SQL or set
    // parameters. The extra text is appended to the connection string as it is and must bring its
    // own semicolon, as in ";Busy Timeout=200".
    void connect(const QString& extra = QString())
    {
        conn.setObjectName(QStringLiteral("connection"));
        conn.setConnectionString(QStringLiteral("Data Source=") + path + extra);
        conn.open();
        q.setObjectName(QStringLiteral("parts"));
        q.setConnection(&conn);
        q.setSql({byName});
        // The query hands out references to its fields; the tests keep their addresses and read
        // the current row through them. This field gets no display label, so errors about it show
        // the column name "id".
        id = &q.addField(QStringLiteral("partId"), QStringLiteral("id"), K::AutoInc);
        name = &q.addField(QStringLiteral("partName"), QStringLiteral("Naimenovanie"), K::WideString)
                    .setDisplayLabel(QStringLiteral("Наименование"));
        kolvo = &q.addField(QStringLiteral("partQuantity"), QStringLiteral("kolvo"), K::Integer)
                     .setDisplayLabel(QStringLiteral("Количество"));
        zena = &q.addField(QStringLiteral("partPrice"), QStringLiteral("zena"), K::BCD)
                    .setDisplayLabel(QStringLiteral("Цена (шт)"));
    }
    // Names are pasted into the SQL unescaped, so a quote must be doubled by the caller: "It''s"
    // stores It's. In a fresh table the ids run from 1 in the order given.
    void seed(std::initializer_list<const char*> names)
    {
        PlainSqlite raw(path);
        for (const char* n : names) {
            const QByteArray sql =
                "INSERT INTO BD (Naimenovanie, kolvo, zena) VALUES ('" + QByteArray(n) + "', 1, 2.5)";
            raw.exec(sql.constData());
        }
    }
    // Reads the rows by index, in the order the result holds them, which may differ from the
    // sorted order after an insert or a rename.
    QStringList names()
    {
        QStringList r;
        for (int i = 0; i < q.rowCount(); ++i) r << q.cellValue(i, name->index()).toText();
        return r;
    }
    // The kind and the arguments of the error, "none" without one.
    static std::string kindOf(const std::function<void()>& f)
    {
        // Only db::Error is turned into text. Another exception type passes through and fails the
        // test.
        try {
            f();
        } catch (const db::Error& e) {
            // Gives the kind's number, then a space and the arguments joined by commas, ending for
            // example in " BD,view". kind() must build exactly the same form, since the tests
            // compare the two strings.
            return std::to_string(int(e.kind())) + (e.args().isEmpty() ? "" : " " + e.args().join(u',').toStdString());
        }
        return "none";
    }
    static std::string kind(EK k, const QStringList& args = {})
    {
        return std::to_string(int(k)) + (args.isEmpty() ? "" : " " + args.join(u',').toStdString());
    }

    // Members are destroyed in reverse order: the query goes before the connection it points to,
    // and the folder goes last, when nothing here uses the file any more.
    QTemporaryDir dir;
    QString path;
    db::Connection conn;
    db::Query q;
    db::Field *id = nullptr, *name = nullptr, *kolvo = nullptr, *zena = nullptr;
};

} // namespace

TEST_F(QueryTest, EmptyTableAndClosedQuery)
{
    connect();
    // A closed query refuses to count rather than answering 0, which would look like an empty
    // table.
    EXPECT_EQ(errorOf([&] { q.recordCount(); }).toStdString(), "Cannot perform this operation on a closed dataset");
    q.open();
    EXPECT_EQ(q.recordCount(), 0);
    // An open result without rows has no current row: the position is -1, both ends are reached at
    // once and a field reads as null.
    EXPECT_EQ(q.recNo(), -1);
    EXPECT_TRUE(q.bof() && q.eof());
    EXPECT_TRUE(name->isNull());
    q.close();
    q.close(); // closing a closed query does nothing
    EXPECT_EQ(errorOf([&] { q.recordCount(); }).toStdString(), "Cannot perform this operation on a closed dataset");
}

// SQLite's built-in NOCASE folds only ASCII letters, so both the order and the match here depend
// on the kit's own collation and function.
TEST_F(QueryTest, SortsAndMatchesCyrillicWithoutRegardToCase)
{
    seed({"резистор", "Реле", "Ёмкость", "Арбуз", "LED", "diode", "РЕЗИСТОР МЛТ"});
    connect();
    q.open();
    // Latin comes before Cyrillic and Ё sorts like Е. "резистор" precedes "РЕЗИСТОР МЛТ" as its
    // prefix, and both precede "Реле" because з comes before л.
    EXPECT_EQ(names(), (QStringList{"diode", "LED", "Арбуз", "Ёмкость", "резистор", "РЕЗИСТОР МЛТ", "Реле"}));
    q.setSql({byPattern});
    // The statement says :p and the test says "P": parameter names match in either letter case.
    q.setParameter(QStringLiteral("P"), Value::text(QStringLiteral("%рез%")));
    q.open();
    EXPECT_EQ(names(), (QStringList{"резистор", "РЕЗИСТОР МЛТ"}));
}

TEST_F(QueryTest, ParametersAreDataNeverSql)
{
    // The doubled quote is SQL escaping for seed(); the stored name is It's.
    seed({"It''s", "5%", "a\\b", "plain"});
    connect();
    // Quotes and semicolons are matched as characters; % and m_ keep their LIKE meaning.
    const struct {
        // In C++ source "%\\%" is a percent sign, one backslash and a percent sign, so it finds
        // a\b. "%5!%%" looks for 5 followed by a real exclamation mark, which no name has.
        const char* pattern;
        QStringList rows;
    } cases[] = {
        {"%'%", {"It's"}},  {"%5%", {"5%"}},
        {"%5!%%", {}}, // no escape character unless the statement names one
        {"%\\%", {"a\\b"}}, {"%'; DROP TABLE BD; --%", {}},
        {"%\"%", {}},       {"%", {"5%", "a\\b", "It's", "plain"}},
    };
    for (const auto& c : cases) {
        // The query is still open from the pass before. Setting the SQL and opening again must
        // give the rows of the new pattern, not the old ones.
        q.setSql({byPattern});
        q.setParameter(QStringLiteral("p"), Value::text(QString::fromUtf8(c.pattern)));
        q.open();
        EXPECT_EQ(names(), c.rows) << c.pattern;
    }
    q.setSql({byName});
    q.open();
    EXPECT_EQ(q.recordCount(), 4); // the table survived
}

TEST_F(QueryTest, BindsColumnsByNameInAnyLetterCaseAndIgnoresExtras)
{
    {
        // The inner block closes the plain connection before the kit opens the file.
        PlainSqlite raw(path);
        raw.exec("DROP TABLE BD; CREATE TABLE BD (ID INTEGER PRIMARY KEY AUTOINCREMENT, NAIMENOVANIE VARCHAR(255), "
                 "KOLVO INTEGER, ZENA CURRENCY, datasheet BLOB); INSERT INTO BD (NAIMENOVANIE, KOLVO, ZENA) VALUES "
                 "('x', 5, 3)");
    }
    connect();
    q.open();
    EXPECT_EQ(name->asString(), QStringLiteral("x"));
    EXPECT_EQ(kolvo->asInteger(), 5);
    // The lookup goes by column name and returns the very field object that addField() created,
    // not a copy.
    EXPECT_EQ(&q.fieldByName(QStringLiteral("NaImEnOvAnIe")), name);
}

TEST_F(QueryTest, SchemaErrorsNameTheField)
{
    struct Case {
        const char* table;
        const char* message;
    };
    // A message names a field by its display label where it has one, so the user reads
    // "Количество" and not kolvo. The column's declared type decides a mismatch, as the table
    // holds no rows at all.
    const Case cases[] = {
        {"CREATE TABLE BD (id INTEGER PRIMARY KEY, Naimenovanie TEXT, zena CURRENCY)", "Field 'Количество' not found"},
        {"CREATE TABLE BD (id INTEGER PRIMARY KEY, kolvo INTEGER, zena CURRENCY)",
         "no such column: Naimenovanie"}, // the statement's own ORDER BY needs it
        {"CREATE TABLE BD (id INTEGER PRIMARY KEY, Naimenovanie TEXT, kolvo VARCHAR(20), zena CURRENCY)",
         "Type mismatch for field 'Количество', expecting: Integer actual: WideString"},
        {"CREATE TABLE BD (id INTEGER PRIMARY KEY, Naimenovanie TEXT, kolvo INTEGER, zena BLOB)",
         "Type mismatch for field 'Цена (шт)', expecting: BCD actual: Blob"},
        {"CREATE TABLE BD (Naimenovanie TEXT, kolvo INTEGER, zena REAL)", "Field 'id' not found"},
    };
    for (const Case& c : cases) {
        {
            // The table is replaced through another connection, in a block of its own so that this
            // connection is gone before the query opens.
            PlainSqlite raw(path);
            raw.exec("DROP TABLE IF EXISTS BD");
            raw.exec(c.table);
        }
        // Needed on the first pass only; later passes find the connection reopened by the end of
        // the loop.
        if (!conn.isConnected()) connect();
        EXPECT_EQ(errorOf([&] { q.open(); }).toStdString(), c.message) << c.table;
        EXPECT_FALSE(q.isActive());
        // A failed open must leave the connection fit to close and open again, and the next table
        // is then read afresh.
        conn.close();
        conn.open();
    }
}

TEST_F(QueryTest, InsertPostsBeforeTheCurrentRowAndGetsItsId)
{
    seed({"a", "c"});
    connect();
    q.open();
    q.next(); // on "c"
    // The new row takes the place of "c" at index 1 and pushes it to 2. It is counted at once, but
    // has no id before it is posted.
    q.insert();
    EXPECT_EQ(q.recNo(), 1);
    EXPECT_EQ(q.recordCount(), 3);
    EXPECT_TRUE(id->isNull());
    name->setValue(Value::text(QStringLiteral("zzz")));
    q.post();
    EXPECT_EQ(q.state(), db::Query::State::Browse);
    // "a" and "c" took ids 1 and 2, so the database gives 3.
    EXPECT_EQ(id->asInteger(), 3);                      // numbered by the database, readable at once
    EXPECT_EQ(names(), (QStringList{"a", "zzz", "c"})); // no re-sort until reopened
    q.close();
    q.open();
    EXPECT_EQ(names(), (QStringList{"a", "c", "zzz"}));
    // A separate connection sees the row, so post() has committed it and not merely changed the
    // result in memory.
    EXPECT_EQ(PlainSqlite(path).one("SELECT Naimenovanie FROM BD WHERE id = 3"), QStringLiteral("zzz"));
}

TEST_F(QueryTest, CancelAndCloseDiscardPendingChanges)
{
    seed({"a", "b"});
    connect();
    q.open();
    q.edit();
    name->setValue(Value::text(QStringLiteral("changed")));
    q.cancel();
    EXPECT_EQ(name->asString(), QStringLiteral("a"));
    // Cancelling an insert takes the pending row out again: the count goes from 3 back to 2.
    q.insert();
    q.cancel();
    EXPECT_EQ(q.recordCount(), 2);
    q.edit();
    name->setValue(Value::text(QStringLiteral("changed")));
    // Closing does not post the pending edit, so reopening shows the names as the file has them.
    q.close();
    q.open();
    EXPECT_EQ(names(), (QStringList{"a", "b"}));
}

TEST_F(QueryTest, DeleteMakesANeighbourCurrent)
{
    seed({"a", "b", "c"});
    connect();
    q.open();
    // Moves to "b". The three removals then leave a and c, then a alone, then nothing.
    q.next();
    q.remove(); // b: the row after it becomes current
    EXPECT_EQ(name->asString(), QStringLiteral("c"));
    q.remove(); // c was last: the new last row
    EXPECT_EQ(name->asString(), QStringLiteral("a"));
    q.remove();
    EXPECT_EQ(q.recNo(), -1);
    EXPECT_EQ(q.recordCount(), 0);
    // Every removal went to the file at once, without a separate save.
    EXPECT_EQ(PlainSqlite(path).one("SELECT count(*) FROM BD"), QStringLiteral("0"));
}

TEST_F(QueryTest, RefreshStoresOrDropsThePendingRowAndRereadsValues)
{
    seed({"a", "b"});
    connect();
    q.setSql({byPattern});
    // This pattern matches every name, so the row called "new", added below, would show up if
    // refresh() ran the statement again.
    q.setParameter(QStringLiteral("p"), Value::text(QStringLiteral("%")));
    q.open();
    q.insert(); // untouched: dropped
    q.refresh();
    EXPECT_EQ(q.recordCount(), 2);
    PlainSqlite(path).exec(
        "UPDATE BD SET kolvo = 42 WHERE Naimenovanie = 'b'; INSERT INTO BD (Naimenovanie) VALUES ('new')");
    // The first row is current and holds "a". The edit is still pending when refresh() is called,
    // while the other program has already changed "b".
    q.edit();
    name->setValue(Value::text(QStringLiteral("a2")));
    q.refresh(); // stores the edit, re-reads values, does not run the statement again
    // The renamed row keeps its place and "new" is absent; only the values of rows already in the
    // result were read again.
    EXPECT_EQ(names(), (QStringList{"a2", "b"}));
    EXPECT_EQ(q.cellValue(1, kolvo->index()).toInteger(), 42);
    EXPECT_EQ(PlainSqlite(path).one("SELECT count(*) FROM BD WHERE Naimenovanie = 'a2'"), QStringLiteral("1"));
}

TEST_F(QueryTest, EditOfARowChangedOrRemovedElsewhereIsRefused)
{
    seed({"a", "b"});
    connect();
    q.open();
    q.edit();
    name->setValue(Value::text(QStringLiteral("mine")));
    // The stored name changes between edit() and post(), so saving would silently overwrite the
    // other program's value.
    PlainSqlite(path).exec("UPDATE BD SET Naimenovanie = 'theirs' WHERE Naimenovanie = 'a'");
    EXPECT_EQ(kindOf([&] { q.post(); }), kind(EK::ChangedElsewhere));
    // A refused post leaves the row in edit, so what the user typed is not lost and can be saved
    // again or cancelled.
    EXPECT_EQ(q.state(), db::Query::State::Edit);
    EXPECT_EQ(PlainSqlite(path).one("SELECT Naimenovanie FROM BD WHERE id = 1"), QStringLiteral("theirs"));
    q.cancel();
    q.next();
    q.edit();
    // The edit touches only kolvo, but the row itself disappears before the post. This is reported
    // as a different kind from a changed row.
    kolvo->setValue(Value::integer(7));
    PlainSqlite(path).exec("DELETE FROM BD WHERE Naimenovanie = 'b'");
    EXPECT_EQ(kindOf([&] { q.post(); }), kind(EK::RemovedElsewhere));
    EXPECT_EQ(q.state(), db::Query::State::Edit);
    q.cancel();
    EXPECT_NO_THROW(q.remove()); // already gone: removed from the result without an error
    EXPECT_EQ(q.recordCount(), 1);
}

TEST_F(QueryTest, ALockedDatabaseFailsClearlyAndKeepsTheRowPending)
{
    seed({"a"});
    // The short timeout makes the post give up after about 200 ms, so the test does not wait long
    // for a lock that it releases itself.
    connect(QStringLiteral(";Busy Timeout=200"));
    q.open();
    q.edit();
    name->setValue(Value::text(QStringLiteral("b")));
    PlainSqlite other(path);
    // An exclusive transaction keeps every other connection from writing until it ends.
    other.exec("BEGIN EXCLUSIVE");
    EXPECT_EQ(kindOf([&] { q.post(); }), kind(EK::Busy));
    EXPECT_EQ(q.state(), db::Query::State::Edit);
    EXPECT_EQ(name->asString(), QStringLiteral("b"));
    other.exec("ROLLBACK");
    // The same pending row is posted again without entering the value anew, which works only
    // because the failed post kept it.
    q.post();
    EXPECT_EQ(PlainSqlite(path).one("SELECT Naimenovanie FROM BD"), QStringLiteral("b"));
}

TEST_F(QueryTest, PresentsValuesWithTheLocaleSeparator)
{
    // The default locale belongs to the whole process; without the reset at the end, later tests
    // would print prices with a comma.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    PlainSqlite(path).exec(
        "INSERT INTO BD (Naimenovanie, kolvo, zena) VALUES ('a', 15, 12.5), ('b', NULL, 3), ('c', -3, "
        "NULL), ('d', 0, 0.0725)");
    connect();
    q.open();
    // A null shows as empty text and a stored 0 as "0", so the two stay distinguishable on screen.
    const char* expected[][3] = {{"a", "15", "12,5"}, {"b", "", "3"}, {"c", "-3", ""}, {"d", "0", "0,0725"}};
    for (int r = 0; r < 4; ++r) {
        q.moveTo(r);
        EXPECT_EQ(name->displayText(), QString::fromUtf8(expected[r][0]));
        EXPECT_EQ(kolvo->displayText(), QString::fromUtf8(expected[r][1]));
        EXPECT_EQ(zena->displayText(), QString::fromUtf8(expected[r][2]));
    }
    QLocale::setDefault(QLocale::c());
}

TEST_F(QueryTest, MoneyIsStoredAsANumberOtherToolsReadAndRoundTripsExactly)
{
    connect();
    q.open();
    // Each price is also stored as its row's name. After reopening, the rows are sorted as text,
    // but every row carries its own expected value, so the order does not matter.
    const char* prices[] = {"12.5", "3", "0.0001", "99999999999.9999", "-0.5", "922337203685477"};
    for (const char* p : prices) {
        q.append();
        name->setValue(Value::text(QString::fromLatin1(p)));
        zena->setAsString(QString::fromLatin1(p));
        q.post();
    }
    // The file holds the plain number 12.5 and not the count of units, 125000, so other programs
    // can calculate with it.
    EXPECT_EQ(PlainSqlite(path).one("SELECT zena FROM BD WHERE Naimenovanie = '12.5'"), QStringLiteral("12.5"));
    q.close();
    q.open();
    for (int r = 0; r < q.rowCount(); ++r)
        EXPECT_EQ(q.cellValue(r, zena->index()).toMoney().toString(), q.cellValue(r, name->index()).toText());
    q.append();
    zena->setAsString(QStringLiteral("100000000000.5"));
    EXPECT_NE(errorOf([&] { q.post(); }).toStdString(), "<no error>"); // cannot be kept exactly: refused, not rounded
}

TEST_F(QueryTest, AnIntegerFieldTakesOnly32Bits)
{
    connect();
    q.open();
    q.append();
    // Both ends of the 32-bit range are still accepted; INT32_MAX comes last and is the value the
    // refusals below must leave in place.
    for (std::int64_t n : {std::int64_t(INT32_MIN), std::int64_t(INT32_MAX)}) {
        kolvo->setValue(Value::integer(n));
        EXPECT_EQ(kolvo->asInteger(), n);
    }
    // The cast comes before the addition. INT32_MAX + 1 computed in int would overflow, which is
    // undefined.
    for (std::int64_t n : {std::int64_t(INT32_MAX) + 1, std::int64_t(INT32_MIN) - 1}) {
        EXPECT_EQ(errorOf([&] { kolvo->setValue(Value::integer(n)); }).toStdString(),
                  "'" + std::to_string(n) + "' is not a valid integer value");
        EXPECT_EQ(errorOf([&] { kolvo->setAsString(QString::number(n)); }).toStdString(),
                  "'" + std::to_string(n) + "' is not a valid integer value");
        EXPECT_EQ(kolvo->asInteger(), INT32_MAX); // the value before stays
    }
    // Limits are given as money whatever the field's kind, so the integer limit is scaled:
    // -2147483648 becomes -21474836480000 units.
    EXPECT_EQ(kolvo->lowest().units(), std::int64_t(INT32_MIN) * db::Money::Scale);
    EXPECT_EQ(zena->highest().units(), INT64_MAX);
}

TEST(Connection, RefusesWhatIsNoDatabaseFileAtOnce)
{
    QTemporaryDir dir;
    // The DATA folder does not exist either, so a failed open must create neither the folder nor
    // the file.
    const QString missing = dir.filePath(QStringLiteral("DATA/BD.bin"));
    const QString jet = dir.filePath(QStringLiteral("jet.bin"));
    const QString text = dir.filePath(QStringLiteral("text.bin"));
    const QString empty = dir.filePath(QStringLiteral("empty.bin"));
    const QString fifo = dir.filePath(QStringLiteral("fifo.bin"));
    const QString device = dir.filePath(QStringLiteral("device.bin"));
    const QString folder = dir.filePath(QStringLiteral("folder.bin"));
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end: 4 bytes, 15 letters and spaces, and 1 closing zero make 20.
    writeFile(jet, QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(2000, '\0'));
    writeFile(text, "hello, this is not a database at all");
    // SQLite itself takes a file of zero length for a new, empty database, so the refusal has to
    // come from the kit.
    writeFile(empty, "");
#ifndef _WIN32
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0); // opening it would wait for ever
    // The path is a link inside the folder, but what it leads to is a device and not a regular
    // file.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
#endif
    ASSERT_TRUE(QDir().mkdir(folder));
    struct Case {
        QString path;
        EK kind;
    };
    const Case cases[] = {{missing, EK::Missing},    {jet, EK::ForeignFormat}, {text, EK::NotADatabase},
                          {empty, EK::NotADatabase}, {fifo, EK::NotAFile},     {device, EK::NotAFile},
                          {folder, EK::IsFolder}};
    for (const Case& c : cases) {
#ifdef _WIN32
        // On Windows these two paths were never created and would be reported as missing.
        if (c.path == fifo || c.path == device) continue; // no FIFOs or device links there
#endif
        // A new connection for each case, so nothing left from one failure can affect the next.
        db::Connection conn;
        conn.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + c.path
                                 + QStringLiteral(";Mode=ReadWrite"));
        try {
            conn.open();
            // Reached only when open() returns normally, which is wrong for every case in the
            // table.
            ADD_FAILURE() << "opened " << c.path.toStdString();
        } catch (const db::Error& e) {
            EXPECT_EQ(int(e.kind()), int(c.kind)) << c.path.toStdString() << ": " << e.what();
            EXPECT_EQ(e.path(), c.path);
            EXPECT_NE(e.text().indexOf(c.path), -1) << e.what(); // the kit's own words name the path too
        }
        EXPECT_FALSE(conn.isConnected());
    }
    EXPECT_FALSE(QFile::exists(missing)); // never created

    // A link to a database file is that file.
    const QString real = dir.filePath(QStringLiteral("real.bin"));
    // Unlike the link to a device above, this link leads to a regular file with a real database in
    // it.
    createFile(real);
    const QString link = dir.filePath(QStringLiteral("link.bin"));
    ASSERT_TRUE(QFile::link(real, link));
    db::Connection conn;
    conn.setConnectionString(QStringLiteral("Data Source=") + link);
    EXPECT_NO_THROW(conn.open());
}

// --- a file is everybody's: what another tool built into it stays valid -----------------------

TEST_F(QueryTest, IndexesAndUniqueKeysStayValidForEveryOtherTool)
{
    // The index and the UNIQUE list are kept in the order of SQLite's built-in NOCASE. If the kit
    // gave that name another meaning on its own connection, it would put new entries where other
    // programs do not look for them.
    seed({"резистор", "Реле", "РЕЗИСТОР МЛТ", "Арбуз", "ёлка", "LED", "diode", "Ёмкость", "яблоко", "Щуп"});
    PlainSqlite(path).exec(
        "CREATE INDEX ix_name ON BD(Naimenovanie); INSERT INTO Tip (Tip) VALUES ('Резистор'), ('диод')");
    connect();
    q.open();
    q.append();
    name->setValue(Value::text(QStringLiteral("Ёмкость плёночная")));
    q.post();
    // The appended row is current after the post, so the search has to start again from the top.
    q.first();
    while (name->asString() != QStringLiteral("Реле")) q.next();
    q.edit();
    // Renaming moves the entry within the index: the old one must be found and removed and the new
    // one put in its right place.
    name->setValue(Value::text(QStringLiteral("Реле РЭС55")));
    q.post();
    q.first();
    while (name->asString() != QStringLiteral("ёлка")) q.next();
    q.remove();

    db::Query types;
    types.setObjectName(QStringLiteral("types"));
    types.setConnection(&conn);
    types.setSql({QStringLiteral("SELECT * FROM Tip ORDER BY Tip COLLATE ") + QLatin1String(db::TextCollation)});
    types.addField(QStringLiteral("typeId"), QStringLiteral("id"), K::AutoInc);
    db::Field& tip = types.addField(QStringLiteral("typeName"), QStringLiteral("Tip"), K::WideString);
    types.open();
    // These go into the UNIQUE column beside names written by the plain connection, so the kit's
    // connection must find each place by the same rules.
    for (const char* t : {"Ёмкость", "реле", "Яркий", "Щит"}) {
        types.append();
        tip.setValue(Value::text(QString::fromUtf8(t)));
        types.post();
    }
    // The kit's connection is closed first; everything below is judged by a connection that has
    // none of the kit's own functions or collations.
    conn.close();

    PlainSqlite raw(path);
    // The check also reports index entries that are missing or out of order.
    EXPECT_EQ(raw.one("PRAGMA integrity_check"), QStringLiteral("ok"));
    for (const char* n : {"Ёмкость плёночная", "Реле РЭС55", "резистор", "Щуп", "яблоко"}) {
        // INDEXED BY forces the lookup through the index. A misplaced entry would give 0 here,
        // although a scan of the whole table would still find the row.
        const QByteArray sql =
            "SELECT count(*) FROM BD INDEXED BY ix_name WHERE Naimenovanie = '" + QByteArray(n) + "'";
        EXPECT_EQ(raw.one(sql.constData()), QStringLiteral("1")) << n;
    }
    // The removed row must have left the index as well as the table.
    EXPECT_EQ(raw.one("SELECT count(*) FROM BD INDEXED BY ix_name WHERE Naimenovanie = 'ёлка'"), QStringLiteral("0"));
    for (const char* t : {"Ёмкость", "реле", "Яркий", "Щит", "Резистор"}) {
        const QByteArray sql = "SELECT count(*) FROM Tip WHERE Tip = '" + QByteArray(t) + "'";
        EXPECT_EQ(raw.one(sql.constData()), QStringLiteral("1")) << t;
    }
}

TEST_F(QueryTest, OurOrderWhateverTheColumnIsDeclaredWith)
{
    // A column's declared collation is what a plain ORDER BY would use, so these four would sort
    // the same names differently.
    const char* const declarations[] = {"", "COLLATE NOCASE", "COLLATE BINARY", "COLLATE RTRIM"};
    QStringList first;
    for (const char* decl : declarations) {
        {
            PlainSqlite raw(path);
            raw.exec("DROP TABLE BD");
            raw.exec(QByteArray("CREATE TABLE BD (id INTEGER PRIMARY KEY, Naimenovanie TEXT ")
                         .append(decl)
                         .append(", kolvo INTEGER, zena REAL)")
                         .constData());
        }
        seed({"резистор", "Реле", "Ёмкость", "еж", "LED", "diode", "РЕЗИСТОР МЛТ", "Арбуз"});
        // The connection stays open from pass to pass, so each open() after the first also meets a
        // table that was replaced underneath it.
        if (!conn.isConnected()) connect();
        q.open();
        // The first pass sets the order that the others must repeat; the written list then checks
        // that this order is the right one.
        if (first.isEmpty()) first = names();
        EXPECT_EQ(names(), first) << decl;
        EXPECT_EQ(names(), (QStringList{"diode", "LED", "Арбуз", "еж", "Ёмкость", "резистор", "РЕЗИСТОР МЛТ", "Реле"}))
            << decl;
        q.close();
    }
}

TEST_F(QueryTest, NothingStoredInTheFileReachesOutsideIt)
{
    connect();
    db::Engine& e = conn.engine();
    // The setting belongs to a connection and not to the file, so it must be asked through the
    // kit's own engine. At 0, views and triggers stored in the file may not call functions that
    // are not marked harmless.
    auto trusted = e.prepare(QStringLiteral("PRAGMA trusted_schema"));
    ASSERT_TRUE(trusted->step());
    EXPECT_EQ(trusted->integer(0), 0);
    // Defensive: the schema cannot be rewritten behind the engine's back.
    EXPECT_NE(kindOf([&] {
                  // Only some error is required, whichever of the two statements raises it; the
                  // integrity check then shows that the file did not suffer.
                  e.exec(QStringLiteral("PRAGMA writable_schema = ON; "
                                        "UPDATE sqlite_schema SET sql = 'CREATE TABLE BD (x)' WHERE name = 'BD'"));
              }),
              "none");
    EXPECT_EQ(PlainSqlite(path).one("PRAGMA integrity_check"), QStringLiteral("ok"));
}

TEST_F(QueryTest, AWritableQueryNeedsATableWithItsOwnIntegerRowKey)
{
    struct Case {
        const char* sql;
        std::string kind;
    };
    // Only a column declared exactly INTEGER and being the whole primary key stands for SQLite's
    // row id. INT PRIMARY KEY, a plain INTEGER and a key of two columns do not. The view counts
    // without end, so it must be refused before its rows are read.
    const Case cases[] = {
        {"CREATE VIEW BD AS WITH RECURSIVE n(id) AS (SELECT 1 UNION ALL SELECT id + 1 FROM n) "
         "SELECT id, 'x' AS Naimenovanie, 1 AS kolvo, 1 AS zena FROM n",
         kind(EK::NotATable, {"BD", "view"})},
        {"CREATE TABLE BD (id INTEGER, Naimenovanie TEXT, kolvo INTEGER, zena REAL)",
         kind(EK::KeyNotRowKey, {"BD", "id"})},
        {"CREATE TABLE BD (id INT PRIMARY KEY, Naimenovanie TEXT, kolvo INTEGER, zena REAL)",
         kind(EK::KeyNotRowKey, {"BD", "id"})},
        {"CREATE TABLE BD (id, Naimenovanie TEXT, kolvo INTEGER, zena REAL)", kind(EK::KeyNotRowKey, {"BD", "id"})},
        {"CREATE TABLE BD (id INTEGER, Naimenovanie TEXT, kolvo INTEGER, zena REAL, PRIMARY KEY (id, Naimenovanie))",
         kind(EK::KeyNotRowKey, {"BD", "id"})},
        {"CREATE TABLE BD (id TEXT PRIMARY KEY, Naimenovanie TEXT, kolvo INTEGER, zena REAL)",
         kind(EK::KeyNotRowKey, {"BD", "id"})},
    };
    for (const Case& c : cases) {
        {
            PlainSqlite raw(path);
            // The object left by the pass before may be a view or a table, and DROP needs the
            // right word, so the schema is asked for it.
            const QByteArray type = raw.one("SELECT type FROM sqlite_schema WHERE name = 'BD'").toUtf8();
            raw.exec("DROP " + type + " BD");
            raw.exec(c.sql);
        }
        if (!conn.isConnected()) connect();
        EXPECT_EQ(kindOf([&] { q.open(); }), c.kind) << c.sql;
        // The second open fails like the first. rfind with position 0 gives 0 only when the text
        // begins with the query's name.
        EXPECT_NE(errorOf([&] { q.open(); }).toStdString().rfind("parts:", 0), 0u)
            << "a user can do nothing with the query's name";
        EXPECT_FALSE(q.isActive());
        conn.close();
    }
}

TEST_F(QueryTest, ARowTheDatabaseDidNotKeepIsNeverReportedAsSaved)
{
    // Neither trigger makes the INSERT fail: the first skips the row silently and the second
    // deletes it right after it was stored. Success of the statement is therefore no proof that
    // the row exists.
    const char* const triggers[] = {
        "CREATE TRIGGER t BEFORE INSERT ON BD BEGIN SELECT RAISE(IGNORE); END",
        "CREATE TRIGGER t AFTER INSERT ON BD BEGIN DELETE FROM BD WHERE id = new.id; END",
    };
    seed({"a"});
    connect();
    for (const char* trigger : triggers) {
        PlainSqlite(path).exec(trigger);
        q.open();
        q.append();
        name->setValue(Value::text(QStringLiteral("new")));
        EXPECT_EQ(kindOf([&] { q.post(); }), kind(EK::NewKeyNotReturned)) << trigger;
        EXPECT_EQ(q.state(), db::Query::State::Insert); // still there to save again or cancel
        // The other connection sees just the seeded row, so the refused insert left nothing
        // behind.
        EXPECT_EQ(PlainSqlite(path).one("SELECT group_concat(Naimenovanie) FROM BD"), QStringLiteral("a"));
        // Closing drops the row that is still pending, so the second trigger starts from the same
        // state.
        q.close();
        PlainSqlite(path).exec("DROP TRIGGER t");
    }
}

TEST_F(QueryTest, ANewRowSkipsKeysTheFilterRefuses)
{
    {
        PlainSqlite raw(path);
        raw.exec(
            "DROP TABLE BD; CREATE TABLE BD (id INTEGER PRIMARY KEY, Naimenovanie TEXT, kolvo INTEGER, zena REAL)");
    }
    seed({"a", "b", "c"});
    // SQLite then numbers a new row one above the highest id present: with 1 and 2 left, it would
    // give 3 again.
    PlainSqlite(path).exec("DELETE FROM BD WHERE id = 3"); // without AUTOINCREMENT 3 comes back
    connect();
    // The first new row is refused 3 and gets 4; the second is refused 5 and gets 6.
    std::set<std::int64_t> taken = {3, 5};
    // The filter returns true for a key that may be used. It refers to the local set, which must
    // live as long as the filter is called.
    q.setNewKeyFilter([&](std::int64_t k) { return !taken.count(k); });
    q.open();
    const std::int64_t expected[] = {4, 6};
    for (std::int64_t want : expected) {
        q.append();
        name->setValue(Value::text(QStringLiteral("new")));
        q.post();
        EXPECT_EQ(id->asInteger(), want);
        EXPECT_EQ(PlainSqlite(path).one(
                      QByteArray("SELECT Naimenovanie FROM BD WHERE id = " + QByteArray::number(want)).constData()),
                  QStringLiteral("new"));
    }
    // Refused keys must not leave rows in the table from the attempts to use them.
    EXPECT_EQ(PlainSqlite(path).one("SELECT count(*) FROM BD WHERE id IN (3, 5)"), QStringLiteral("0"));
}

TEST_F(QueryTest, AValueTheFieldCannotHoldIsShownAsStoredAndKept)
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    {
        PlainSqlite raw(path);
        raw.exec(
            "DROP TABLE BD; CREATE TABLE BD (id INTEGER PRIMARY KEY, Naimenovanie TEXT, kolvo INTEGER, zena CURRENCY)");
        raw.exec("INSERT INTO BD VALUES (1, 'a', 1e300, 1e15), (2, 'b', 2.7, 'abc'), (3, 'c', 'много', 12.5), "
                 "(4, 'd', 7.0, -1e300), (5, 'e', 9223372036854775807, 922337203685477)");
    }
    connect();
    q.open();
    struct Row {
        const char* kolvo;
        const char* zena;
    };
    // A value that does not fit the field appears as SQLite's own text, so 2.7 keeps its point
    // although 12,5 gets the locale's comma. 7.0 became the integer 7 when it was stored, and
    // 1000000000000000 lies above the largest money value.
    const Row rows[] = {{"1.0e+300", "1000000000000000"},
                        {"2.7", "abc"},
                        {"много", "12,5"},
                        {"7", "-1.0e+300"},
                        {"9223372036854775807", "922337203685477"}};
    for (int r = 0; r < 5; ++r) {
        q.moveTo(r);
        EXPECT_EQ(kolvo->displayText(), QString::fromUtf8(rows[r].kolvo)) << r;
        EXPECT_EQ(zena->displayText(), QString::fromUtf8(rows[r].zena)) << r;
    }
    // Only what the user changed is written back.
    const QString before =
        PlainSqlite(path).one("SELECT group_concat(quote(kolvo) || '/' || quote(zena), ' ') FROM BD");
    // Each row gets a new name while its odd numbers stay untouched. Writing all fields back would
    // replace values such as 2.7 or "abc" with something the field can hold.
    for (int r = 0; r < 5; ++r) {
        q.moveTo(r);
        q.edit();
        name->setValue(Value::text(QStringLiteral("renamed")));
        q.post();
    }
    // quote() keeps text and numbers apart, so a value that merely changed its type would show
    // here too.
    EXPECT_EQ(PlainSqlite(path).one("SELECT group_concat(quote(kolvo) || '/' || quote(zena), ' ') FROM BD"), before);
    EXPECT_EQ(PlainSqlite(path).one("SELECT count(*) FROM BD WHERE Naimenovanie = 'renamed'"), QStringLiteral("5"));
    QLocale::setDefault(QLocale::c());
}

namespace {

struct Stopper : db::LongOperationHandler {
    int starts = 0, polls = 0, ends = 0;
    void started() override { ++starts; }
    // Lets the first poll pass and stops at the second. The count is not reset, so a later long
    // statement is stopped at its first poll.
    bool keepGoing() override { return ++polls < 2; }
    void finished() override { ++ends; }
};

} // namespace

TEST_F(QueryTest, ALongStatementCanBeStoppedAndLeavesTheFileAsItWas)
{
    seed({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
    connect();
    auto stopper = std::make_shared<Stopper>();
    conn.setLongOperationHandler(stopper, 100);
    // The recursion has no end and max(x) needs all of it, so open() can return only by being
    // stopped.
    q.setSql({QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                             "SELECT BD.* FROM BD, (SELECT max(x) AS m FROM n)")});
    EXPECT_EQ(kindOf([&] { q.open(); }), kind(EK::Interrupted));
    // The end is reported even though the statement was stopped, so each start has its matching
    // finish.
    EXPECT_EQ(stopper->starts, 1);
    EXPECT_EQ(stopper->ends, 1);
    EXPECT_FALSE(q.isActive());

    // An edit whose trigger runs long: stopped, nothing of it stays.
    PlainSqlite(path).exec("CREATE TRIGGER slow AFTER UPDATE ON BD BEGIN "
                           "SELECT count(*) FROM BD a, BD b, BD c, BD d, BD e, BD f, BD g, BD h; "
                           "DELETE FROM BD WHERE id <> new.id; END");
    q.setSql({byName});
    q.open();
    q.edit();
    name->setValue(Value::text(QStringLiteral("mine")));
    // The trigger joins ten rows with themselves eight times, 100000000 combinations, before it
    // would delete the other rows; the stop comes during that count.
    EXPECT_EQ(kindOf([&] { q.post(); }), kind(EK::Interrupted));
    EXPECT_EQ(q.state(), db::Query::State::Edit);
    // The first name is still "a" and all ten rows are there, so neither the update nor any part
    // of the trigger stayed.
    EXPECT_EQ(PlainSqlite(path).one("SELECT group_concat(Naimenovanie, '') FROM BD"), QStringLiteral("abcdefghij"));
    EXPECT_EQ(stopper->starts, 2);
    EXPECT_EQ(stopper->ends, 2);
    // A short statement says nothing.
    q.cancel();
    q.close();
    q.open();
    // The count is still 2, so reopening the small table did not call started() at all.
    EXPECT_EQ(stopper->starts, 2);
}

TEST_F(QueryTest, AStatementMayNotUseUnboundedWorkingMemory)
{
    db::OpenOptions small;
    // 16 << 20 is 16777216 bytes, or 16 MiB. The options have to be set before connect(), which
    // opens the database.
    small.workingMemoryBytes = 16 << 20;
    conn.setOpenOptions(small);
    connect();
    // Each row carries a name of 200 characters, the rows never end, and the sort needs them all
    // before it can give the first one. Without a limit the memory in use would only grow.
    q.setSql({QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                             "SELECT x AS id, printf('%.200c', 'x') AS Naimenovanie, 1 AS kolvo, 1 AS zena "
                             "FROM n ORDER BY Naimenovanie || x")});
    EXPECT_EQ(kindOf([&] { q.open(); }), kind(EK::OutOfMemory));
    conn.close();
    // SQLite's hard heap limit holds for the whole process and not for one connection. Zero
    // removes it, so that later tests do not run under it.
    sqlite3_hard_heap_limit64(0);
}
