#include "kit/db/Connection.h"
#include "kit/db/Engine.h"
#include "kit/db/Error.h"
#include "kit/db/Query.h"
#include "tools/Catalogue.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

using db::Value;
using K = db::Field::Kind;

namespace {

// A second program on the same file: plain SQLite, none of our collations.
struct Raw {
    sqlite3* h = nullptr;
    explicit Raw(const QString& path) { sqlite3_open(QFile::encodeName(path).constData(), &h); sqlite3_busy_timeout(h, 2000); }
    ~Raw() { sqlite3_close(h); }
    void exec(const char* sql) { char* e = nullptr; ASSERT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, &e), SQLITE_OK) << (e ? e : ""); }
    QString one(const char* sql)
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(h, sql, -1, &st, nullptr);
        QString r = sqlite3_step(st) == SQLITE_ROW ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) : QStringLiteral("<none>");
        sqlite3_finalize(st);
        return r;
    }
};

class QueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("BD.bin"));
        catalogue::create(path);
    }
    void connect(const QString& extra = QString())
    {
        conn.setObjectName(QStringLiteral("ADOConnection1"));
        conn.setConnectionString(QStringLiteral("Data Source=") + path + extra);
        conn.open();
        q.setObjectName(QStringLiteral("ADOQuery1"));
        q.setConnection(&conn);
        q.setSql({QStringLiteral("SELECT * FROM BD ORDER BY Naimenovanie")});
        id = &q.addField(QStringLiteral("ADOQuery1id"), QStringLiteral("id"), K::AutoInc);
        name = &q.addField(QStringLiteral("ADOQuery1Naimenovanie"), QStringLiteral("Naimenovanie"), K::WideString).setDisplayLabel(QStringLiteral("Наименование"));
        kolvo = &q.addField(QStringLiteral("ADOQuery1kolvo"), QStringLiteral("kolvo"), K::Integer).setDisplayLabel(QStringLiteral("Количество"));
        zena = &q.addField(QStringLiteral("ADOQuery1zena"), QStringLiteral("zena"), K::BCD).setDisplayLabel(QStringLiteral("Цена (шт)"));
    }
    void seed(std::initializer_list<const char*> names)
    {
        Raw raw(path);
        for (const char* n : names) {
            const QByteArray sql = "INSERT INTO BD (Naimenovanie, kolvo, zena) VALUES ('" + QByteArray(n) + "', 1, 2.5)";
            raw.exec(sql.constData());
        }
    }
    QStringList names()
    {
        QStringList r;
        for (int i = 0; i < q.rowCount(); ++i) r << q.cellValue(i, name->index()).toText();
        return r;
    }
    std::string errorOf(const std::function<void()>& f)
    {
        try { f(); } catch (const db::Error& e) { return e.what(); }
        return "<no error>";
    }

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
    EXPECT_EQ(errorOf([&] { q.recordCount(); }), "ADOQuery1: Cannot perform this operation on a closed dataset");
    q.open();
    EXPECT_EQ(q.recordCount(), 0);
    EXPECT_EQ(q.recNo(), -1);
    EXPECT_TRUE(q.bof() && q.eof());
    EXPECT_TRUE(name->isNull());
    q.close();
    q.close(); // closing a closed query does nothing
    EXPECT_EQ(errorOf([&] { q.recordCount(); }), "ADOQuery1: Cannot perform this operation on a closed dataset");
}

TEST_F(QueryTest, SortsAndMatchesCyrillicWithoutRegardToCase)
{
    seed({"резистор", "Реле", "Ёмкость", "Арбуз", "LED", "diode", "РЕЗИСТОР МЛТ"});
    connect();
    q.open();
    EXPECT_EQ(names(), (QStringList{"diode", "LED", "Арбуз", "Ёмкость", "резистор", "РЕЗИСТОР МЛТ", "Реле"}));
    q.setSql({QStringLiteral("SELECT * FROM BD WHERE Naimenovanie LIKE :p ORDER BY Naimenovanie")});
    q.setParameter(QStringLiteral("P"), Value::text(QStringLiteral("%рез%")));
    q.open();
    EXPECT_EQ(names(), (QStringList{"резистор", "РЕЗИСТОР МЛТ"}));
}

TEST_F(QueryTest, ParametersAreDataNeverSql)
{
    seed({"It''s", "5%", "a\\b", "plain"});
    connect();
    // Quotes and semicolons are matched as characters; % and _ keep their LIKE meaning.
    const struct { const char* pattern; QStringList rows; } cases[] = {
        {"%'%", {"It's"}},
        {"%5%", {"5%"}},
        {"%5!%%", {}}, // no escape character unless the statement names one
        {"%\\%", {"a\\b"}},
        {"%'; DROP TABLE BD; --%", {}},
        {"%\"%", {}},
        {"%", {"5%", "a\\b", "It's", "plain"}},
    };
    for (const auto& c : cases) {
        q.setSql({QStringLiteral("SELECT * FROM BD WHERE Naimenovanie LIKE :p ORDER BY Naimenovanie")});
        q.setParameter(QStringLiteral("p"), Value::text(QString::fromUtf8(c.pattern)));
        q.open();
        EXPECT_EQ(names(), c.rows) << c.pattern;
    }
    q.setSql({QStringLiteral("SELECT * FROM BD ORDER BY Naimenovanie")});
    q.open();
    EXPECT_EQ(q.recordCount(), 4); // the table survived
}

TEST_F(QueryTest, BindsColumnsByNameInAnyLetterCaseAndIgnoresExtras)
{
    {
        Raw raw(path);
        raw.exec("DROP TABLE BD; CREATE TABLE BD (ID INTEGER PRIMARY KEY AUTOINCREMENT, NAIMENOVANIE VARCHAR(255), "
                 "KOLVO INTEGER, ZENA CURRENCY, datasheet BLOB); INSERT INTO BD (NAIMENOVANIE, KOLVO, ZENA) VALUES ('x', 5, 3)");
    }
    connect();
    q.open();
    EXPECT_EQ(name->asString(), QStringLiteral("x"));
    EXPECT_EQ(kolvo->asInteger(), 5);
    EXPECT_EQ(&q.fieldByName(QStringLiteral("NaImEnOvAnIe")), name);
}

TEST_F(QueryTest, SchemaErrorsNameTheField)
{
    struct Case { const char* table; const char* message; };
    const Case cases[] = {
        {"CREATE TABLE BD (id INTEGER PRIMARY KEY, Naimenovanie TEXT, zena CURRENCY)",
         "ADOQuery1: Field 'Количество' not found"},
        {"CREATE TABLE BD (id INTEGER PRIMARY KEY, kolvo INTEGER, zena CURRENCY)",
         "ADOQuery1: no such column: Naimenovanie"}, // the statement's own ORDER BY needs it
        {"CREATE TABLE BD (id INTEGER PRIMARY KEY, Naimenovanie TEXT, kolvo VARCHAR(20), zena CURRENCY)",
         "ADOQuery1: Type mismatch for field 'Количество', expecting: Integer actual: WideString"},
        {"CREATE TABLE BD (id INTEGER PRIMARY KEY, Naimenovanie TEXT, kolvo INTEGER, zena BLOB)",
         "ADOQuery1: Type mismatch for field 'Цена (шт)', expecting: BCD actual: Blob"},
        {"CREATE TABLE BD (Naimenovanie TEXT, kolvo INTEGER, zena REAL)", "ADOQuery1: Field 'id' not found"},
    };
    for (const Case& c : cases) {
        {
            Raw raw(path);
            raw.exec("DROP TABLE IF EXISTS BD");
            raw.exec(c.table);
        }
        if (!conn.isConnected()) connect();
        EXPECT_EQ(errorOf([&] { q.open(); }), c.message) << c.table;
        EXPECT_FALSE(q.isActive());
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
    q.insert();
    EXPECT_EQ(q.recNo(), 1);
    EXPECT_EQ(q.recordCount(), 3);
    EXPECT_TRUE(id->isNull());
    name->setValue(Value::text(QStringLiteral("zzz")));
    q.post();
    EXPECT_EQ(q.state(), db::Query::State::Browse);
    EXPECT_EQ(id->asInteger(), 3); // numbered by the database, readable at once
    EXPECT_EQ(names(), (QStringList{"a", "zzz", "c"})); // no re-sort until reopened
    q.close();
    q.open();
    EXPECT_EQ(names(), (QStringList{"a", "c", "zzz"}));
    EXPECT_EQ(Raw(path).one("SELECT Naimenovanie FROM BD WHERE id = 3"), QStringLiteral("zzz"));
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
    q.insert();
    q.cancel();
    EXPECT_EQ(q.recordCount(), 2);
    q.edit();
    name->setValue(Value::text(QStringLiteral("changed")));
    q.close();
    q.open();
    EXPECT_EQ(names(), (QStringList{"a", "b"}));
}

TEST_F(QueryTest, DeleteMakesANeighbourCurrent)
{
    seed({"a", "b", "c"});
    connect();
    q.open();
    q.next();
    q.remove(); // b: the row after it becomes current
    EXPECT_EQ(name->asString(), QStringLiteral("c"));
    q.remove(); // c was last: the new last row
    EXPECT_EQ(name->asString(), QStringLiteral("a"));
    q.remove();
    EXPECT_EQ(q.recNo(), -1);
    EXPECT_EQ(q.recordCount(), 0);
    EXPECT_EQ(Raw(path).one("SELECT count(*) FROM BD"), QStringLiteral("0"));
}

TEST_F(QueryTest, RefreshStoresOrDropsThePendingRowAndRereadsValues)
{
    seed({"a", "b"});
    connect();
    q.setSql({QStringLiteral("SELECT * FROM BD WHERE Naimenovanie LIKE :p ORDER BY Naimenovanie")});
    q.setParameter(QStringLiteral("p"), Value::text(QStringLiteral("%")));
    q.open();
    q.insert(); // untouched: dropped
    q.refresh();
    EXPECT_EQ(q.recordCount(), 2);
    Raw(path).exec("UPDATE BD SET kolvo = 42 WHERE Naimenovanie = 'b'; INSERT INTO BD (Naimenovanie) VALUES ('new')");
    q.edit();
    name->setValue(Value::text(QStringLiteral("a2")));
    q.refresh(); // stores the edit, re-reads values, does not run the statement again
    EXPECT_EQ(names(), (QStringList{"a2", "b"}));
    EXPECT_EQ(q.cellValue(1, kolvo->index()).toInteger(), 42);
    EXPECT_EQ(Raw(path).one("SELECT count(*) FROM BD WHERE Naimenovanie = 'a2'"), QStringLiteral("1"));
}

TEST_F(QueryTest, EditOfARowChangedOrRemovedElsewhereIsRefused)
{
    seed({"a", "b"});
    connect();
    q.open();
    q.edit();
    name->setValue(Value::text(QStringLiteral("mine")));
    Raw(path).exec("UPDATE BD SET Naimenovanie = 'theirs' WHERE Naimenovanie = 'a'");
    EXPECT_NE(errorOf([&] { q.post(); }).find("изменила"), std::string::npos);
    EXPECT_EQ(q.state(), db::Query::State::Edit);
    EXPECT_EQ(Raw(path).one("SELECT Naimenovanie FROM BD WHERE id = 1"), QStringLiteral("theirs"));
    q.cancel();
    q.next();
    q.edit();
    kolvo->setValue(Value::integer(7));
    Raw(path).exec("DELETE FROM BD WHERE Naimenovanie = 'b'");
    EXPECT_NE(errorOf([&] { q.post(); }).find("удалила"), std::string::npos);
    EXPECT_EQ(q.state(), db::Query::State::Edit);
    q.cancel();
    EXPECT_NO_THROW(q.remove()); // already gone: removed from the result without an error
    EXPECT_EQ(q.recordCount(), 1);
}

TEST_F(QueryTest, ALockedDatabaseFailsClearlyAndKeepsTheRowPending)
{
    seed({"a"});
    connect(QStringLiteral(";Busy Timeout=200"));
    q.open();
    q.edit();
    name->setValue(Value::text(QStringLiteral("b")));
    Raw other(path);
    other.exec("BEGIN EXCLUSIVE");
    EXPECT_NE(errorOf([&] { q.post(); }).find("занята другой программой"), std::string::npos);
    EXPECT_EQ(q.state(), db::Query::State::Edit);
    EXPECT_EQ(name->asString(), QStringLiteral("b"));
    other.exec("ROLLBACK");
    q.post();
    EXPECT_EQ(Raw(path).one("SELECT Naimenovanie FROM BD"), QStringLiteral("b"));
}

TEST_F(QueryTest, PresentsValuesWithTheLocaleSeparator)
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    Raw(path).exec("INSERT INTO BD (Naimenovanie, kolvo, zena) VALUES ('a', 15, 12.5), ('b', NULL, 3), ('c', -3, NULL), ('d', 0, 0.0725)");
    connect();
    q.open();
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
    const char* prices[] = {"12.5", "3", "0.0001", "99999999999.9999", "-0.5", "922337203685477"};
    for (const char* p : prices) {
        q.append();
        name->setValue(Value::text(QString::fromLatin1(p)));
        zena->setAsString(QString::fromLatin1(p));
        q.post();
    }
    EXPECT_EQ(Raw(path).one("SELECT zena FROM BD WHERE Naimenovanie = '12.5'"), QStringLiteral("12.5"));
    q.close();
    q.open();
    for (int r = 0; r < q.rowCount(); ++r)
        EXPECT_EQ(q.cellValue(r, zena->index()).toMoney().toString(), q.cellValue(r, name->index()).toText());
    q.append();
    zena->setAsString(QStringLiteral("100000000000.5"));
    EXPECT_NE(errorOf([&] { q.post(); }), "<no error>"); // cannot be kept exactly: refused, not rounded
}

TEST_F(QueryTest, AnIntegerFieldTakesOnly32Bits)
{
    connect();
    q.open();
    q.append();
    for (std::int64_t n : {std::int64_t(INT32_MIN), std::int64_t(INT32_MAX)}) {
        kolvo->setValue(Value::integer(n));
        EXPECT_EQ(kolvo->asInteger(), n);
    }
    for (std::int64_t n : {std::int64_t(INT32_MAX) + 1, std::int64_t(INT32_MIN) - 1}) {
        EXPECT_EQ(errorOf([&] { kolvo->setValue(Value::integer(n)); }), "'" + std::to_string(n) + "' is not a valid integer value");
        EXPECT_EQ(errorOf([&] { kolvo->setAsString(QString::number(n)); }), "'" + std::to_string(n) + "' is not a valid integer value");
        EXPECT_EQ(kolvo->asInteger(), INT32_MAX); // the value before stays
    }
    EXPECT_EQ(kolvo->lowest().units(), std::int64_t(INT32_MIN) * db::Money::Scale);
    EXPECT_EQ(zena->highest().units(), INT64_MAX);
}

TEST(Connection, RefusesWhatIsNoCatalogue)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("DATA/BD.bin"));
    const QString jet = dir.filePath(QStringLiteral("jet.bin"));
    const QString text = dir.filePath(QStringLiteral("text.bin"));
    const QString empty = dir.filePath(QStringLiteral("empty.bin"));
    auto write = [](const QString& p, const QByteArray& bytes) { QFile f(p); f.open(QIODevice::WriteOnly); f.write(bytes); };
    write(jet, QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(2000, '\0'));
    write(text, "hello, this is not a database at all");
    write(empty, "");
    struct Case { QString path; const char* fragment; };
    const Case cases[] = {{missing, "Не найден файл базы данных"}, {jet, "Microsoft Jet"},
                          {text, "не является базой данных"}, {empty, "не является базой данных"}};
    for (const Case& c : cases) {
        db::Connection conn;
        conn.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + c.path + QStringLiteral(";Mode=ReadWrite"));
        try {
            conn.open();
            ADD_FAILURE() << "opened " << c.path.toStdString();
        } catch (const db::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
            EXPECT_NE(e.text().indexOf(c.path), -1) << e.what(); // names the full path
        }
        EXPECT_FALSE(conn.isConnected());
    }
    EXPECT_FALSE(QFile::exists(missing)); // never created
}
