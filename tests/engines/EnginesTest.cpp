// One table of cases for both engines: a catalogue file and a catalogue on a PostgreSQL server must
// give the same rows in the same order, the same matches, and the same refusals.
#include "data/schema/CatalogueSchema.h"
#include "data/pictures/ServerPictureStore.h"
#include "data/schema/CatalogueData.h"
#include "kit/db/Connection.h"
#include "kit/db/Engine.h"
#include "kit/db/Error.h"
#include "kit/db/PgDialect.h"
#include "kit/db/Query.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/TestServer.h"
#include "tools/catalogue/Catalogue.h"
#include "tools/catalogue/Copy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using db::Value;
using K = db::Field::Kind;
using support::errorOf;

namespace {

// The throw-away server's connection string, once REQUIRE_TEST_SERVER() let the case go on.
QString serverInfo() { return testserver::state().info; }

enum class Kind { File, Server };

class Catalogue {
public:
    explicit Catalogue(Kind kind)
    {
        if (kind == Kind::File) {
            m_target = m_dir.filePath(QStringLiteral("BD.bin"));
        } else {
            m_db = std::make_unique<testserver::Database>(serverInfo());
            m_target = m_db->info();
            m_provider = QStringLiteral("Provider=PostgreSQL;");
        }
        catalogue::create(m_target);
    }
    // A server's data source runs to the end of the string: settings go before it.
    QString connectionString(const QString& settings = QString()) const
    {
        return m_provider + settings + QStringLiteral("Data Source=") + m_target;
    }
    // Rows as another program adds them: through the engine, in this order, so ids match.
    void add(const std::vector<std::pair<QString, Value>>& rows)
    {
        auto e = engine();
        db::Transaction tx(*e);
        auto st = e->prepare(QStringLiteral("INSERT INTO BD (Naimenovanie, zena, kolvo) VALUES (?1, ?2, 1)"));
        for (const auto& [name, price] : rows) {
            st->bind(1, name.isNull() ? Value() : Value::text(name));
            st->bind(2, price);
            st->step();
            st->reset();
        }
        tx.commit();
    }
    std::unique_ptr<db::Engine> engine() const
    {
        return m_db ? db::Engine::openServer(m_target) : db::Engine::openFile(m_target);
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<testserver::Database> m_db;
    QString m_target;
    QString m_provider;
};

// A program's view of the catalogue: its connection and query.
struct Program {
    db::Connection conn;
    db::Query q;
    db::Field *id = nullptr, *name = nullptr, *zena = nullptr, *kolvo = nullptr;
    explicit Program(const QString& connection)
    {
        conn.setConnectionString(connection);
        start();
    }
    explicit Program(const db::Location& where)
    {
        conn.setLocation(where);
        start();
    }
    void start()
    {
        conn.setObjectName(QStringLiteral("connection"));
        conn.open();
        q.setObjectName(QStringLiteral("parts"));
        q.setConnection(&conn);
        q.setSql(catalogue::allRowsSql());
        id = &q.addField(QStringLiteral("partId"), QStringLiteral("id"), K::AutoInc);
        name = &q.addField(QStringLiteral("partName"), QStringLiteral("Naimenovanie"), K::WideString);
        kolvo = &q.addField(QStringLiteral("partQuantity"), QStringLiteral("kolvo"), K::Integer);
        zena = &q.addField(QStringLiteral("partPrice"), QStringLiteral("zena"), K::BCD);
    }
    void search(const QString& fragment)
    {
        q.setSql(catalogue::searchSql());
        q.setParameter(catalogue::searchParameter(), catalogue::searchPattern(fragment));
        q.open();
    }
    // "id:name" per row, in the result's order.
    QStringList rows() const
    {
        QStringList r;
        for (int i = 0; i < q.rowCount(); ++i)
            r << QString::number(q.cellValue(i, id->index()).toInteger()) + u':'
                     + q.cellValue(i, name->index()).toText();
        return r;
    }
    QStringList names() const
    {
        QStringList r;
        for (int i = 0; i < q.rowCount(); ++i) r << q.cellValue(i, name->index()).toText();
        return r;
    }
};

const char* const orderTable[] = {"РЕЛЕ 12В", "Ёмкость 1Ф",  "apple", "резистор 10к", "Zeta",         "Ель",
                                  "2 Ом",     "конденсатор", "10 Ом", "ежевика",      "Индуктивность"};

// Names that a catalogue may hold and that tell orders apart: both scripts, both cases, е and ё,
// digits, blanks, punctuation and the wildcard and quote characters themselves.
std::vector<QString> randomNames(int n)
{
    static const QString alphabet = QStringLiteral("аеёжзийклмнопрстуфхцчшщъыьэюяАЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
                                                   "abcdeksxyzABCDEKSXYZ0123456789 -_%'\"\\.,µΩ");
    QRandomGenerator rng(20261222);
    std::vector<QString> names;
    for (int i = 0; i < n; ++i) {
        QString s;
        const int len = 1 + int(rng.bounded(8));
        for (int j = 0; j < len; ++j) s += alphabet[int(rng.bounded(alphabet.size()))];
        names.push_back(s);
    }
    // Exact and case-only duplicates: their order is the order of their ids on both engines.
    names.push_back(QStringLiteral("Резистор"));
    names.push_back(QStringLiteral("РЕЗИСТОР"));
    names.push_back(QStringLiteral("резистор"));
    names.push_back(QStringLiteral("Резистор"));
    return names;
}

class Engines : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        if (GetParam() == Kind::Server) REQUIRE_TEST_SERVER();
        cat = std::make_unique<Catalogue>(GetParam());
    }
    std::unique_ptr<Catalogue> cat;
};

} // namespace

TEST_P(Engines, OrdersAsARussianReaderExpects)
{
    std::vector<std::pair<QString, Value>> rows;
    for (const char* n : orderTable) rows.emplace_back(QString::fromUtf8(n), Value());
    cat->add(rows);
    Program p(cat->connectionString());
    p.q.open();
    EXPECT_EQ(p.names().join(QStringLiteral(" | ")),
              QStringLiteral("10 Ом | 2 Ом | apple | Zeta | ежевика | Ель | Ёмкость 1Ф | Индуктивность | "
                             "конденсатор | резистор 10к | РЕЛЕ 12В"));
}

// Each search fragment with the names it must find, out of one small table.
TEST_P(Engines, SearchFindsTheSameRows)
{
    std::vector<std::pair<QString, Value>> rows;
    for (const char* n : {"Резистор 10к", "РЕЗИСТОР 1к", "resistor SMD", "Ёмкость 1Ф", "Ежевика", "100% медь",
                          "1000 мкФ", "It's a \"LED\"", "C:\\parts", "K_1", "Kx1", "Ом µ"})
        rows.emplace_back(QString::fromUtf8(n), Value());
    rows.emplace_back(QString(), Value());
    cat->add(rows);
    struct Case {
        const char* fragment;
        const char* found;
    };
    const Case cases[] = {
        {"рез", "Резистор 10к | РЕЗИСТОР 1к"},
        {"RES", "resistor SMD"},
        {"ё", "100% медь | Ежевика | Ёмкость 1Ф | Резистор 10к | РЕЗИСТОР 1к"}, // е and ё are one letter
        {"емк", "Ёмкость 1Ф"},
        {"%", "100% медь | 1000 мкФ | C:\\parts | It's a \"LED\" | K_1 | Kx1 | resistor SMD | Ежевика | Ёмкость 1Ф | "
              "Ом µ | Резистор 10к | РЕЗИСТОР 1к"},
        {"0_", "100% медь | 1000 мкФ | Резистор 10к"},
        {"K_1", "K_1 | Kx1"},
        {"'", "It's a \"LED\""},
        {"\"led\"", "It's a \"LED\""},
        {"\\p", "C:\\parts"},
        {"", "100% медь | 1000 мкФ | C:\\parts | It's a \"LED\" | K_1 | Kx1 | resistor SMD | Ежевика | Ёмкость 1Ф | "
             "Ом µ | Резистор 10к | РЕЗИСТОР 1к"},
        {"Μ", "Ом µ"},
        {"нет такого", ""},
    };
    Program p(cat->connectionString());
    for (const Case& c : cases) {
        p.search(QString::fromUtf8(c.fragment));
        EXPECT_EQ(p.names().join(QStringLiteral(" | ")).toStdString(), c.found) << "fragment: " << c.fragment;
    }
}

TEST_P(Engines, MoneyAndNullsRoundTripExactly)
{
    // The file engine keeps fractions exact below 100 000 000 000 and whole amounts to the end of the range.
    const std::int64_t units[] = {
        1, 125000, -125000, 123456, 999999999999999LL, 9223372036854770000LL, -9223372036854770000LL, 0};
    std::vector<std::pair<QString, Value>> rows;
    for (std::int64_t u : units)
        rows.emplace_back(QStringLiteral("p%1").arg(rows.size()), Value::money(db::Money::fromUnits(u)));
    rows.emplace_back(QStringLiteral("null"), Value());
    cat->add(rows);
    Program p(cat->connectionString());
    p.q.open();
    ASSERT_EQ(p.q.rowCount(), int(std::size(units)) + 1);
    for (int i = 0; i < p.q.rowCount(); ++i) {
        const QString n = p.q.cellValue(i, p.name->index()).toText();
        const Value v = p.q.cellValue(i, p.zena->index());
        if (n == QLatin1String("null")) {
            EXPECT_TRUE(v.isNull());
            continue;
        }
        EXPECT_EQ(v.toMoney().units(), units[n.mid(1).toInt()]) << n.toStdString();
    }
    // Written through the query too, and read back by a fresh one.
    p.q.first();
    p.q.edit();
    p.zena->setValue(Value::money(db::Money::fromUnits(987654321)));
    p.kolvo->setValue(Value());
    p.q.post();
    const std::int64_t changed = p.q.cellValue(0, p.id->index()).toInteger();
    Program again(cat->connectionString());
    again.q.open();
    for (int i = 0; i < again.q.rowCount(); ++i) {
        if (again.q.cellValue(i, again.id->index()).toInteger() != changed) continue;
        EXPECT_EQ(again.q.cellValue(i, again.zena->index()).toMoney().units(), 987654321);
        EXPECT_TRUE(again.q.cellValue(i, again.kolvo->index()).isNull());
    }
}

TEST_P(Engines, InsertGetsTheAssignedKey)
{
    cat->add({{QStringLiteral("a"), Value()}});
    Program p(cat->connectionString());
    p.q.open();
    p.q.insert();
    p.name->setValue(Value::text(QStringLiteral("b")));
    p.q.post();
    EXPECT_EQ(p.q.cellValue(p.q.recNo(), p.id->index()).toInteger(), 2);
}

TEST_P(Engines, AnEditOfARowChangedOrRemovedElsewhereIsRefused)
{
    cat->add({{QStringLiteral("a"), Value()}, {QStringLiteral("b"), Value()}});
    Program p(cat->connectionString());
    p.q.open();
    auto other = cat->engine();
    other->exec(QStringLiteral("UPDATE BD SET Naimenovanie = 'a2' WHERE id = 1"));
    p.q.edit();
    p.name->setValue(Value::text(QStringLiteral("mine")));
    EXPECT_NE(errorOf([&] { p.q.post(); }).toStdString().find("изменила"), std::string::npos);
    EXPECT_TRUE(p.q.isEditing());
    p.q.cancel();
    p.q.next();
    other->exec(QStringLiteral("DELETE FROM BD WHERE id = 2"));
    p.q.edit();
    p.name->setValue(Value::text(QStringLiteral("mine")));
    EXPECT_NE(errorOf([&] { p.q.post(); }).toStdString().find("удалила"), std::string::npos);
    p.q.cancel();
}

TEST_P(Engines, ALockHeldElsewhereIsReportedAsBusyAfterTheWait)
{
    cat->add({{QStringLiteral("a"), Value()}});
    Program p(cat->connectionString(QStringLiteral("Busy Timeout=300;")));
    p.q.open();
    auto other = cat->engine();
    other->exec(QStringLiteral("BEGIN EXCLUSIVE"));
    other->exec(QStringLiteral("UPDATE BD SET kolvo = 5 WHERE id = 1"));
    p.q.edit();
    p.name->setValue(Value::text(QStringLiteral("mine")));
    EXPECT_NE(errorOf([&] { p.q.post(); }).toStdString().find("занята другой программой"), std::string::npos);
    EXPECT_TRUE(p.q.isEditing());
    other->exec(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(errorOf([&] { p.q.post(); }).toStdString(), "<no error>");
}

INSTANTIATE_TEST_SUITE_P(Both, Engines, ::testing::Values(Kind::File, Kind::Server),
                         [](const auto& instance) { return instance.param == Kind::File ? "File" : "Server"; });

// The order and the search results of many random names are the same on both engines.
TEST(EnginesAgree, OnManyRandomNames)
{
    REQUIRE_TEST_SERVER();
    Catalogue file(Kind::File), server(Kind::Server);
    std::vector<std::pair<QString, Value>> rows;
    for (const QString& n : randomNames(10000)) rows.emplace_back(n, Value());
    file.add(rows);
    server.add(rows);
    // Changed rows move within the server's storage; the order of ties must not follow them.
    for (const Catalogue* c : {&file, &server})
        c->engine()->exec(QStringLiteral("UPDATE BD SET kolvo = 2 WHERE id % 3 = 0"));
    Program a(file.connectionString()), b(server.connectionString());
    a.q.open();
    b.q.open();
    EXPECT_EQ(a.q.rowCount(), int(rows.size()));
    EXPECT_TRUE(a.rows() == b.rows());
    const std::vector<QString> fragments = randomNames(300);
    int nonEmpty = 0;
    for (const QString& f : fragments) {
        const QString fragment = f.left(2);
        a.search(fragment);
        b.search(fragment);
        if (a.q.rowCount() > 0) ++nonEmpty;
        ASSERT_TRUE(a.rows() == b.rows()) << "fragment: " << fragment.toStdString();
    }
    EXPECT_GT(nonEmpty, 100); // the fragments do find rows
}

// What the server is sent for our statements, and what it is left to the client to do.
TEST(ServerDialect, Translations)
{
    struct Case {
        const char* sql;
        const char* sent;
        const char* order;
        const char* likes;
    };
    const Case cases[] = {
        {"SELECT * FROM BD ORDER BY Naimenovanie", "SELECT * FROM BD", "Naimenovanie", ""},
        // our own order and match, as the catalogue's statements ask for them
        {"SELECT * FROM BD \nORDER BY Naimenovanie COLLATE unicode_nocase", "SELECT * FROM BD", "Naimenovanie", ""},
        {"SELECT * FROM BD WHERE unicode_like(:Naimenovanie, Naimenovanie) ORDER BY Naimenovanie COLLATE "
         "unicode_nocase",
         "SELECT * FROM BD WHERE Naimenovanie ~ $1", "Naimenovanie", "Naimenovanie@1"},
        {"SELECT * FROM t ORDER BY a COLLATE unicode_nocase LIMIT 5", "SELECT * FROM t ORDER BY a LIMIT 5", "", ""},
        {"SELECT * FROM BD WHERE Naimenovanie LIKE :N ORDER BY Naimenovanie",
         "SELECT * FROM BD WHERE Naimenovanie ~ $1", "Naimenovanie", "Naimenovanie@1"},
        {"SELECT * FROM t ORDER BY \"a b\" DESC, c;", "SELECT * FROM t", "a b-,c", ""},
        {"SELECT * FROM t ORDER BY a LIMIT 5", "SELECT * FROM t ORDER BY a LIMIT 5", "", ""},
        {"SELECT * FROM t WHERE a LIKE ?1 OR b = ?2", "SELECT * FROM t WHERE a ILIKE $1 ESCAPE '' OR b = $2", "", ""},
        {"SELECT ':x', \"?\" FROM t WHERE a = :x AND b = :X AND c = ?",
         "SELECT ':x', \"?\" FROM t WHERE a = $1 AND b = $1 AND c = $2", "", ""},
        {"SELECT a::text FROM t -- ?\n", "SELECT a::text FROM t", "", ""},
    };
    for (const Case& c : cases) {
        const db::pg::Translation t = db::pg::translate(QString::fromUtf8(c.sql));
        EXPECT_EQ(t.sql.toStdString(), c.sent) << c.sql;
        QStringList order, likes;
        for (const auto& k : t.order) order << k.column + (k.descending ? QStringLiteral("-") : QString());
        for (const auto& l : t.likes) likes << l.column + u'@' + QString::number(l.patternParameter);
        EXPECT_EQ(order.join(u',').toStdString(), c.order) << c.sql;
        EXPECT_EQ(likes.join(u',').toStdString(), c.likes) << c.sql;
    }
    EXPECT_EQ(db::pg::translate(QStringLiteral("SELECT * FROM t WHERE a = :x AND b = :y")).parameterNames,
              (std::vector<QString>{QStringLiteral("x"), QStringLiteral("y")}));
}

// The expression sent for a pattern never misses a text the pattern matches: classes of letters,
// wildcards as such, everything else a literal the server cannot read as an operator.
TEST(ServerDialect, PatternsBecomeExpressionsOfLiterals)
{
    EXPECT_EQ(db::pg::likeToRegex("%"), "");
    EXPECT_EQ(db::pg::likeToRegex(""), "^$");
    EXPECT_EQ(db::pg::likeToRegex("%1_2%"), "1.2");
    EXPECT_EQ(db::pg::likeToRegex("a%b"), "^[\\u0061\\u0041].*[\\u0062\\u0042]$");
    EXPECT_EQ(db::pg::likeToRegex("%.*[\\%"), "\\u002E\\u002A\\u005B\\u005C");
    const std::string ye = db::pg::likeToRegex("%ё%");
    for (const char* member : {"\\u0435", "\\u0415", "\\u0451", "\\u0401"})
        EXPECT_NE(ye.find(member), std::string::npos) << member;
}

// DATA/BD.server beside the executable names the server; a server named for the run wins over it.
TEST(ServerFile, ChoosesTheCatalogue)
{
    REQUIRE_TEST_SERVER();
    Catalogue a(Kind::Server), b(Kind::Server);
    a.add({{QStringLiteral("from the file"), Value()}});
    b.add({{QStringLiteral("from the command line"), Value()}});
    QTemporaryDir app;
    QDir(app.path()).mkpath(QStringLiteral("DATA"));
    catalogue::setApplicationFolder(app.path());
    auto nameFromCatalogue = [] {
        Program p(catalogue::location());
        p.q.open();
        return p.names().join(u',').toStdString();
    };
    EXPECT_NE(errorOf(nameFromCatalogue).toStdString().find("BD.bin"), std::string::npos); // no BD.server: the file
    QFile f(app.filePath(QStringLiteral("DATA/BD.server")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QString info = a.connectionString().section(QStringLiteral("Data Source="), 1);
    f.write("# the club's server\n" + info.toUtf8() + "\n");
    f.close();
    EXPECT_EQ(nameFromCatalogue(), "from the file");
    catalogue::setServer(b.connectionString().section(QStringLiteral("Data Source="), 1));
    EXPECT_EQ(nameFromCatalogue(), "from the command line");
    catalogue::setServer(QString());
    catalogue::setApplicationFolder(QString());
}

// A server that cannot be reached says which server and database, and never the password.
TEST(ServerFile, AFailedConnectionNamesTheServerButNotThePassword)
{
    REQUIRE_TEST_SERVER();
    const std::string e =
        errorOf([] {
            db::Engine::openServer(serverInfo() + QStringLiteral(" dbname=no_such_catalogue password=Secret123"));
        }).toStdString();
    EXPECT_NE(e.find("no_such_catalogue"), std::string::npos) << e;
    EXPECT_EQ(e.find("Secret123"), std::string::npos) << e;
}

namespace {
picture::Picture solid(QColor c)
{
    QImage img(16, 8, QImage::Format_RGB32);
    img.fill(c);
    return picture::Picture::fromImage(img).toJpeg();
}
} // namespace

// On a server the pictures are rows written in the record's transaction: they go in with it or
// not at all, a picture changed by another program is not overwritten, and Delete removes them.
TEST(ServerPictures, GoInWithTheRecordOrNotAtAll)
{
    REQUIRE_TEST_SERVER();
    Catalogue cat(Kind::Server);
    Program p(cat.connectionString());
    ServerPictureStore store(p.conn);
    p.q.open();

    // A record whose save fails after its pictures were written keeps none of them.
    p.q.insert();
    p.name->setValue(Value::text(QStringLiteral("refused")));
    auto failing = store.beginSave(std::nullopt);
    failing->stage(1, solid(Qt::red), std::nullopt);
    std::int64_t refusedId = 0;
    EXPECT_NE(errorOf([&] {
                  p.q.post([&](std::int64_t id) {
                      refusedId = id;
                      failing->commit(id);
                      throw kit::Error(QStringLiteral("later step failed"));
                  });
              }).toStdString(),
              "<no error>");
    EXPECT_GT(refusedId, 0);
    EXPECT_EQ(store.load(1, refusedId).version, QByteArray());
    p.q.cancel();

    p.q.insert();
    p.name->setValue(Value::text(QStringLiteral("stored")));
    const picture::Picture red = solid(Qt::red), blue = solid(Qt::blue);
    auto save = store.beginSave(std::nullopt);
    save->stage(2, red, std::nullopt);
    p.q.post([&](std::int64_t id) { save->commit(id); });
    save->publish(2);
    const std::int64_t id = p.q.cellValue(p.q.recNo(), p.id->index()).toInteger();
    const SlotPicture read = store.load(2, id);
    EXPECT_EQ(read.picture.jpegBytes(), red.jpegBytes()); // the bytes as saved
    EXPECT_FALSE(read.version->isEmpty());
    EXPECT_EQ(store.load(1, id).version, QByteArray());

    // Another program replaces the picture: an edit that started from the old one is refused.
    Program other(cat.connectionString());
    ServerPictureStore otherStore(other.conn);
    auto theirs = otherStore.beginSave(id);
    theirs->stage(2, blue, read.version);
    theirs->commit(id);
    auto mine = store.beginSave(id);
    mine->stage(2, red, read.version);
    EXPECT_NE(errorOf([&] { mine->commit(id); }).toStdString().find("изменила рисунок"), std::string::npos);
    EXPECT_EQ(store.load(2, id).picture.jpegBytes(), blue.jpegBytes());

    store.remove(2, id);
    EXPECT_EQ(store.load(2, id).version, QByteArray());
}

// Two programs save a picture into the same empty slot, each in its transaction: the second
// reaches its check while the first has written its row and not committed, so its check finds
// nothing to lock. It must still not be told it saved (the snapshot fails its write).
TEST(ServerPictures, OfTwoSavesIntoAnEmptySlotTheSecondIsRefused)
{
    REQUIRE_TEST_SERVER();
    Catalogue cat(Kind::Server);
    cat.add({{QStringLiteral("part"), Value()}});
    auto watch = cat.engine();
    std::int64_t id = 0;
    {
        auto st = watch->prepare(QStringLiteral("SELECT id FROM BD"));
        ASSERT_TRUE(st->step());
        id = st->integer(0);
    }
    Program a(cat.connectionString()), b(cat.connectionString());
    ServerPictureStore storeA(a.conn), storeB(b.conn);
    const SlotPicture read = storeA.load(1, id);
    const picture::Picture red = solid(Qt::red), blue = solid(Qt::blue);
    auto first = storeA.beginSave(id);
    first->stage(1, red, read.version);
    auto second = storeB.beginSave(id);
    second->stage(1, blue, read.version);

    db::Transaction txA(a.conn.engine());
    first->commit(id);
    std::atomic<bool> done{false};
    std::string told;
    std::thread other([&] {
        told = errorOf([&] {
                   db::Transaction tx(b.conn.engine());
                   second->commit(id);
                   tx.commit();
               }).toStdString();
        done = true;
    });
    // Until the second waits for a lock of the first, or is through without one.
    for (;;) {
        auto st = watch->prepare(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                                "current_database() AND wait_event_type = 'Lock'"));
        if (done || (st->step() && st->integer(0) > 0)) break;
        QThread::msleep(5);
    }
    txA.commit();
    other.join();
    EXPECT_NE(told, "<no error>");
    EXPECT_EQ(storeA.load(1, id).picture.jpegBytes(), red.jpegBytes());
}

namespace {

// Every cell of every table and every picture's bytes, as text, keyed by id.
QStringList contents(const QString& target, const QString& pictureRoot)
{
    auto e = catalogue::isServer(target) ? db::Engine::openServer(target) : db::Engine::openFile(target);
    QStringList out;
    for (const char* sql : {"SELECT id, Tip FROM Tip ORDER BY id", "SELECT Id, mesto FROM Mesto ORDER BY Id",
                            "SELECT id, Naimenovanie, tip, kolvo, zena, mesto, other FROM BD ORDER BY id"}) {
        auto st = e->prepare(QString::fromLatin1(sql));
        while (st->step()) {
            QStringList row;
            for (int c = 0; c < st->columnCount(); ++c) {
                if (st->isNull(c)) {
                    row << QStringLiteral("NULL");
                    continue;
                }
                if (c == 4 && st->columnCount() == 7) {
                    row << st->money(c).toString();
                    continue;
                }
                const auto t = st->text(c);
                row << QString::fromUtf8(t.data(), qsizetype(t.size()));
            }
            out << row.join(u'|');
        }
    }
    if (catalogue::isServer(target)) {
        auto st = e->prepare(QStringLiteral("SELECT id, slot, md5(jpeg) FROM image ORDER BY id, slot"));
        while (st->step())
            out << QStringLiteral("picture %1/%2 %3")
                       .arg(st->integer(0))
                       .arg(st->integer(1))
                       .arg(QString::fromUtf8(st->text(2).data(), qsizetype(st->text(2).size())));
    } else {
        for (int slot = 1; slot <= 2; ++slot) {
            QDir d(pictureRoot + QStringLiteral("/DATA/IMAGE/%1").arg(slot));
            QStringList files = d.entryList({QStringLiteral("*.jpg")}, QDir::Files);
            std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
                return a.chopped(4).toLongLong() < b.chopped(4).toLongLong();
            });
            for (const QString& f : files) {
                QFile file(d.filePath(f));
                file.open(QIODevice::ReadOnly);
                out << QStringLiteral("picture %1/%2 %3")
                           .arg(f.chopped(4))
                           .arg(slot)
                           .arg(QString::fromLatin1(
                               QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex()));
            }
        }
    }
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
        return a.startsWith(u'p') == b.startsWith(u'p') ? false : b.startsWith(u'p');
    });
    return out;
}

void writePicture(const QString& root, int slot, std::int64_t id, QColor c)
{
    QDir().mkpath(root + QStringLiteral("/DATA/IMAGE/%1").arg(slot));
    QFile f(root + QStringLiteral("/DATA/IMAGE/%1/%2.jpg").arg(slot).arg(id));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(solid(c).jpegBytes());
}

} // namespace

// A file catalogue copied up to a server and back down is the same, cell for cell and byte for
// byte; ids are kept and new rows are numbered past the old ones.
TEST(Copy, FileToServerAndBackIsIdentical)
{
    REQUIRE_TEST_SERVER();
    QTemporaryDir up, down;
    const QString original = up.filePath(QStringLiteral("BD.bin"));
    catalogue::createDemo(original);
    {
        // Gaps in the ids and a counter past the last row, as deletes leave them.
        auto e = db::Engine::openFile(original);
        e->exec(QStringLiteral("DELETE FROM BD WHERE id IN (3, 52)"));
        e->exec(
            QStringLiteral("INSERT INTO BD (Naimenovanie, kolvo, zena, other) VALUES ('Пустой', NULL, NULL, NULL)"));
        e->exec(QStringLiteral("DELETE FROM BD WHERE id = 53"));
        e->exec(QStringLiteral("INSERT INTO BD (Naimenovanie) VALUES ('Последний')"));
        e->exec(QStringLiteral("INSERT INTO BD (Naimenovanie) VALUES ('Удалённый')"));
        e->exec(QStringLiteral("DELETE FROM BD WHERE Naimenovanie = 'Удалённый'"));
    }
    writePicture(up.path(), 1, 1, Qt::red);
    writePicture(up.path(), 2, 1, Qt::green);
    writePicture(up.path(), 2, 54, Qt::blue);

    testserver::Database server(serverInfo());
    const auto upSummary = catalogue::copy(original, server.info(), up.path());
    EXPECT_EQ(upSummary.pictures, 3);
    const QString back = down.filePath(QStringLiteral("BD.bin"));
    catalogue::copy(server.info(), back, down.path());

    const QStringList before = contents(original, up.path());
    EXPECT_EQ(contents(server.info(), QString()).size(), before.size());
    EXPECT_EQ(contents(back, down.path()), before);
    for (const QString& target : {server.info(), back}) {
        auto e = catalogue::isServer(target) ? db::Engine::openServer(target) : db::Engine::openFile(target);
        e->exec(QStringLiteral("INSERT INTO BD (Naimenovanie) VALUES ('новый')"));
        auto st = e->prepare(QStringLiteral("SELECT max(id) FROM BD"));
        ASSERT_TRUE(st->step());
        EXPECT_EQ(st->integer(0), 56) << target.toStdString(); // past the deleted 55
    }
}

// A copy that cannot finish leaves nothing behind: no tables, no file, no picture files.
TEST(Copy, AFailureLeavesNothingInTheTarget)
{
    REQUIRE_TEST_SERVER();
    QTemporaryDir up, down;
    const QString original = up.filePath(QStringLiteral("BD.bin"));
    catalogue::createDemo(original);
    writePicture(up.path(), 1, 1, Qt::red);
    // A name the server's column cannot take, met after the lists and most parts are in.
    db::Engine::openFile(original)->exec(
        QStringLiteral("INSERT INTO BD (Naimenovanie) VALUES ('%1')").arg(QString(300, u'я')));
    testserver::Database server(serverInfo());
    EXPECT_NE(errorOf([&] { catalogue::copy(original, server.info(), up.path()); }).toStdString(), "<no error>");
    {
        auto e = db::Engine::openServer(server.info());
        auto st =
            e->prepare(QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public'"));
        ASSERT_TRUE(st->step());
        EXPECT_EQ(st->integer(0), 0);
    }
    // A database that holds a catalogue already is refused and left as it was.
    db::Engine::openFile(original)->exec(QStringLiteral("DELETE FROM BD WHERE length(Naimenovanie) > 255"));
    catalogue::create(server.info());
    EXPECT_NE(errorOf([&] { catalogue::copy(original, server.info(), up.path()); }).toStdString().find("уже содержит"),
              std::string::npos);
    EXPECT_TRUE(contents(server.info(), QString()).isEmpty());

    // Down to a file whose picture folder already holds a picture of that id: refused whole.
    testserver::Database second(serverInfo());
    writePicture(up.path(), 2, 5, Qt::green);
    catalogue::copy(original, second.info(), up.path());
    writePicture(down.path(), 2, 5, Qt::blue); // met after 1/1 is staged
    const QString back = down.filePath(QStringLiteral("BD.bin"));
    EXPECT_NE(errorOf([&] { catalogue::copy(second.info(), back, down.path()); }).toStdString().find("уже есть"),
              std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(back));
    EXPECT_TRUE(QDir(down.path() + QStringLiteral("/DATA/IMAGE/1")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(QDir(down.path() + QStringLiteral("/DATA/IMAGE/2")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The server restarted under an open program: nothing typed is lost, and the next action works
// without restarting the program.
TEST(ServerGoesAway, TheNextActionWorksOnceItIsBack)
{
    REQUIRE_TEST_SERVER();
    const QByteArray script = qgetenv("VANTOREL_TEST_SERVER_SCRIPT");
    ASSERT_FALSE(script.isEmpty()) << "VANTOREL_TEST_SERVER_SCRIPT names no script to restart the server with";
    Catalogue cat(Kind::Server);
    cat.add({{QStringLiteral("a"), Value()}});
    Program p(cat.connectionString());
    p.q.open();
    const auto restart = [&] {
        const QByteArray cmd = script + " restart " + qgetenv("VANTOREL_TEST_SERVER_STATE");
        ASSERT_EQ(std::system(cmd.constData()), 0);
    };
    restart();
    // A read right after: the dead connection is found and made again.
    p.q.close();
    EXPECT_EQ(errorOf([&] { p.q.open(); }).toStdString(), "<no error>");
    restart();
    p.q.edit();
    p.name->setValue(Value::text(QStringLiteral("typed")));
    EXPECT_EQ(errorOf([&] { p.q.post(); }).toStdString(), "<no error>");
    Program other(cat.connectionString());
    other.q.open();
    EXPECT_EQ(other.names(), QStringList{QStringLiteral("typed")});
}
