/*
 * Runs the program's SQL on a PostgreSQL server through libpq, behind the Engine and Statement
 * interfaces. Preparing a statement only translates its text; the first step sends it with the
 * bound values and takes the complete result into memory, where row numbers are filtered and
 * sorted, and later steps walk that list. Values therefore have to be bound before the first step,
 * and bound again after a reset. Statements borrow their engine's connection and its cache of
 * server-numbered columns, so the engine must outlive them. Failed results become db::Error in one
 * place, sorted by SQLSTATE.
 */
#include "kit/db/Engine.h"
#include "kit/db/Error.h"
#include "kit/db/PgDialect.h"
#include "kit/db/TextOrder.h"

#include <QCoreApplication>
#include <QHash>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <libpq-fe.h>
#include <numeric>
#include <string>

namespace db {
namespace {

// Type OIDs fixed by the server's catalogue since its first releases.
enum : Oid {
    BoolOid = 16,
    ByteaOid = 17,
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    TextOid = 25,
    Float4Oid = 700,
    Float8Oid = 701,
    MoneyOid = 790,
    BpcharOid = 1042,
    VarcharOid = 1043,
    DateOid = 1082,
    TimeOid = 1083,
    TimestampOid = 1114,
    TimestamptzOid = 1184,
    NumericOid = 1700
};

// A PGresult belongs to libpq and has to be released by PQclear, not by delete.
struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Where a server catalogue lives, as errors name it; never its password.
QString serverPlace(const PGconn* conn)
{
    // A host that starts with a slash is a directory of Unix sockets, so it is named localhost, as
    // an empty one is. The result reads like server:localhost:5432/stock.
    QString host = QString::fromUtf8(PQhost(conn));
    if (host.startsWith(u'/') || host.isEmpty()) host = QStringLiteral("localhost");
    return QStringLiteral("server:%1:%2/%3").arg(host, QString::fromUtf8(PQport(conn)), QString::fromUtf8(PQdb(conn)));
}

// Declared ahead because a statement keeps a reference to its engine; the statement methods that
// call the engine are defined after both classes.
class PgEngine;

// One translated statement with its bound values and, once stepped, its complete result. The
// column and value readers work on m_result and m_row, so they have meaning only after step() has
// returned true.
class PgStatement final : public Statement {
public:
    PgStatement(PgEngine& engine, pg::Translation t) : m_engine(engine), m_t(std::move(t))
    {
        // One text and one null flag per marker. A parameter that is left unbound is sent as NULL.
        m_values.resize(std::size_t(m_t.parameterCount));
        m_null.assign(std::size_t(m_t.parameterCount), true);
    }

    int parameterCount() const override { return m_t.parameterCount; }
    QString parameterName(int index) const override
    {
        // Indexes are 1-based. Positional markers have no names, so for them this gives a null
        // string.
        if (index < 1 || index > int(m_t.parameterNames.size())) return QString();
        return m_t.parameterNames[std::size_t(index - 1)];
    }
    void bind(int index, const Value& v) override
    {
        if (index < 1 || index > m_t.parameterCount)
            throw Error(QCoreApplication::translate("db", "column index out of range"));
        const auto i = std::size_t(index - 1);
        // Null is kept apart from the text because a null value and an empty text both leave an
        // empty string in m_values; without the flag '' would reach the server as NULL.
        m_null[i] = v.isNull();
        // Parameters travel in text form: the integer 42 is sent as the characters 42, and the
        // server works out the type from the place of the marker.
        switch (v.type()) {
        case Value::Type::Null: m_values[i].clear(); break;
        case Value::Type::Integer: m_values[i] = std::to_string(v.toInteger()); break;
        case Value::Type::Money: m_values[i] = v.toMoney().toString().toStdString(); break;
        case Value::Type::Text: m_values[i] = v.toText().toStdString(); break;
        }
    }
    bool step() override;
    // Makes the statement ready to run again. The old result is freed and the parameters are null
    // again, so a caller binds them anew before the next step.
    void reset() override
    {
        m_result.reset();
        m_rows.clear();
        m_next = 0;
        m_row = -1;
        m_done = false;
        m_null.assign(m_null.size(), true);
    }

    // The columns are known from the result alone: before the first step the count is 0.
    int columnCount() const override { return m_result ? PQnfields(m_result.get()) : 0; }
    QString columnName(int i) const override { return QString::fromUtf8(PQfname(m_result.get(), i)); }
    ColumnType columnType(int i) const override;

    // Tells the reader which accessor keeps the value whole. Numeric falls under Text on purpose:
    // its decimal digits can then be parsed exactly, where a double would round them.
    Storage storage(int i) const override
    {
        if (PQgetisnull(m_result.get(), m_row, i)) return Storage::Null;
        switch (PQftype(m_result.get(), i)) {
        case BoolOid:
        case Int2Oid:
        case Int4Oid:
        case Int8Oid: return Storage::Integer;
        case Float4Oid:
        case Float8Oid: return Storage::Real;
        default: return Storage::Text;
        }
    }
    double real(int i) const override { return std::strtod(PQgetvalue(m_result.get(), m_row, i), nullptr); }
    std::int64_t integer(int i) const override
    {
        // Results arrive as text, so a boolean is the letter t or f. A value with a point or an
        // exponent is rounded to the nearest whole number, so 2.5 gives 3; plain digits are read
        // directly and keep all 64 bits.
        const char* v = PQgetvalue(m_result.get(), m_row, i);
        if (PQftype(m_result.get(), i) == BoolOid) return v[0] == 't' ? 1 : 0;
        if (std::strpbrk(v, ".eE")) return std::llround(std::strtod(v, nullptr));
        return std::strtoll(v, nullptr, 10);
    }
    // The view points into m_result and is valid until reset() or the end of the statement.
    std::string_view text(int i) const override
    {
        return {PQgetvalue(m_result.get(), m_row, i), std::size_t(PQgetlength(m_result.get(), m_row, i))};
    }

private:
    // Finds a result column by name without regard to case; the first match wins and -1 means
    // there is none.
    int columnIndex(const QString& name) const
    {
        for (int c = 0; c < columnCount(); ++c)
            if (columnName(c).compare(name, Qt::CaseInsensitive) == 0) return c;
        return -1;
    }
    // Fills m_rows from a fresh result: drops the rows that the exact LIKE rejects, then sorts by
    // the translated ORDER BY.
    void arrangeRows();

    PgEngine& m_engine;
    pg::Translation m_t;
    // The values as they were bound. LIKE patterns stay here unconverted, because the exact match
    // on the client needs the original pattern.
    std::vector<std::string> m_values;
    std::vector<bool> m_null;
    Result m_result;
    std::vector<int> m_rows; // result rows in the order they are handed out
    // Position in m_rows of the row that the next step hands out.
    std::size_t m_next = 0;
    // Row of m_result that the readers use, or -1 before the first step.
    int m_row = -1;
    // Set once the statement has run without an error. A failed run leaves it false, so another
    // step sends the statement again.
    bool m_done = false;
};

// The connection and the work done on it directly. Calls that go through run() and then check()
// get one reconnect and a translated error.
class PgEngine final : public Engine {
public:
    PgEngine(PGconn* conn, int busyTimeoutMs) : m_conn(conn), m_busyTimeoutMs(busyTimeoutMs)
    {
        // Server notices are not the user's business and must not reach a terminal.
        PQsetNoticeProcessor(
            m_conn, [](void*, const char*) {}, nullptr);
        // A new session has the server's default settings, so ours are made before the first
        // statement.
        setUp();
    }
    ~PgEngine() override { PQfinish(m_conn); }

    // Nothing is sent here. An error in the SQL that only the server can see comes out of the
    // first step.
    std::unique_ptr<Statement> prepare(const QString& sql) override
    {
        return std::make_unique<PgStatement>(*this, pg::translate(sql));
    }
    void exec(const QString& sql) override
    {
        QString text = sql.trimmed();
        // A write begins with a snapshot: a row that another client changes between our check and
        // our update fails the update instead of being overwritten.
        if (text.compare(QStringLiteral("BEGIN IMMEDIATE"), Qt::CaseInsensitive) == 0
            || text.compare(QStringLiteral("BEGIN EXCLUSIVE"), Qt::CaseInsensitive) == 0)
            text = QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ");
        // The text goes to the server as it stands, without pg::translate, so it has to be in the
        // server's own dialect apart from the two BEGIN forms above.
        const QByteArray u = text.toUtf8();
        Result r(run([&] { return PQexec(m_conn, u.constData()); }));
        check(r.get());
    }
    // Our server schema is made of unquoted, hence lower-case, names; names match without regard to
    // case, so a quoted name is the lower-case one.
    QString quoteIdentifier(const QString& name) const override
    {
        QString q = name.toLower();
        q.replace(u'"', QStringLiteral("\"\""));
        return u'"' + q + u'"';
    }

    QString location() const override { return where(); }

    // Goes through exec() in the file engine's words, so that the isolation level for writes is
    // chosen in one place.
    void beginWrite() override { exec(QStringLiteral("BEGIN IMMEDIATE")); }
    // One snapshot serves the transaction, so several reads agree with each other even while other
    // clients write.
    void beginRead() override { exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")); }
    void commit() override { exec(QStringLiteral("COMMIT")); }
    void rollback() override
    {
        // With no transaction open there is nothing to undo. A transaction that the server has
        // marked as failed is not idle either, and it does need the ROLLBACK.
        if (PQtransactionStatus(m_conn) != PQTRANS_IDLE) exec(QStringLiteral("ROLLBACK"));
    }

    ObjectKind objectKind(const QString& name) override
    {
        // Catalogue names are compared exactly, so the name is lowered in the same way as in
        // quoteIdentifier().
        const QByteArray n = name.toLower().toUtf8();
        const char* values[1] = {n.constData()};
        Result r(run([&] {
            return PQexecParams(m_conn,
                                "SELECT c.relkind FROM pg_class c JOIN pg_namespace s ON s.oid = c.relnamespace "
                                "WHERE s.nspname = current_schema() AND c.relname = $1",
                                1, nullptr, values, nullptr, nullptr, 0);
        }));
        check(r.get());
        if (PQntuples(r.get()) == 0) return ObjectKind::Missing;
        const char kind = PQgetvalue(r.get(), 0, 0)[0];
        // Partitioned tables count as tables and materialized views as views. A sequence or an
        // index of that name comes out as Other.
        if (kind == 'r' || kind == 'p') return ObjectKind::Table;
        if (kind == 'v' || kind == 'm') return ObjectKind::View;
        return ObjectKind::Other;
    }

    void setNextKey(const QString& table, std::int64_t key) override
    {
        // The sequence is found through the column whose default calls nextval. A table without
        // such a column yields no row, so setval is not called and no error is raised.
        const QByteArray t = table.toLower().toUtf8(), k = QByteArray::number(qlonglong(key));
        const char* values[2] = {t.constData(), k.constData()};
        Result r(run([&] {
            return PQexecParams(m_conn,
                                "SELECT setval(pg_get_serial_sequence(quote_ident($1), column_name), $2::bigint) "
                                "FROM information_schema.columns WHERE table_schema = current_schema() "
                                "AND table_name = $1 AND column_default LIKE 'nextval(%'",
                                2, nullptr, values, nullptr, nullptr, 0);
        }));
        check(r.get());
    }

    std::int64_t lastKey(const QString& table) override
    {
        const QByteArray t = table.toLower().toUtf8();
        const char* values[1] = {t.constData()};
        Result r(PQexecParams(
            m_conn,
            "SELECT pg_sequence_last_value(pg_get_serial_sequence(quote_ident($1), column_name)::regclass) "
            "FROM information_schema.columns WHERE table_schema = current_schema() "
            "AND table_name = $1 AND column_default LIKE 'nextval(%'",
            1, nullptr, values, nullptr, nullptr, 0));
        check(r.get());
        // No such column, or a sequence that has not given out a number yet, counts as key 0.
        if (PQntuples(r.get()) == 0 || PQgetisnull(r.get(), 0, 0)) return 0;
        return std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10);
    }

    // numeric(19,4) keeps every amount of the money range exactly.
    Money exactFractionLimit() const override { return Money::fromUnits(INT64_MAX); }

    void backupTo(const QString&) override { throw Error(Error::Kind::NoBackup, where()); }

    // A server statement runs where it cannot be stopped from here; the server's own lock timeout
    // bounds the waits.
    void setLongOperationHandler(LongOperationHandler*, int) override {}

    PGconn* connection() { return m_conn; }
    QString where() const { return serverPlace(m_conn); }

    // Throws the user's message for a failed result; a lost connection is retried once later.
    void check(const PGresult* r) const
    {
        // libpq gives a null result when it could not even build one; that is treated as a fatal
        // error.
        const ExecStatusType s = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) return;
        throw failure(r);
    }

    // Runs one round trip. A connection found dead outside a transaction (the server restarted
    // since our last word) is made again and the statement sent once more: the server cannot have
    // run it on the dead one. Inside a transaction the failure is the caller's, who rolls back.
    PGresult* run(const std::function<PGresult*()>& send)
    {
        ensureConnected();
        // The transaction state is read before sending, because a connection that dies loses it.
        const bool idle = PQtransactionStatus(m_conn) == PQTRANS_IDLE;
        PGresult* r = send();
        if (idle && PQstatus(m_conn) == CONNECTION_BAD) {
            PQclear(r);
            PQreset(m_conn);
            // The null result makes check() report a lost connection.
            if (PQstatus(m_conn) != CONNECTION_OK) return nullptr;
            // The reconnected session has forgotten its settings, and they must be back before the
            // statement is sent again.
            setUp();
            r = send();
        }
        return r;
    }

    void ensureConnected()
    {
        // libpq notices a dead connection only when it is used, so this catches a loss that an
        // earlier call has already met; run() handles one that shows up during the send.
        if (PQstatus(m_conn) == CONNECTION_OK) return;
        // The server went away and may be back: one new attempt per action, not a loop.
        PQreset(m_conn);
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw Error(Error::Kind::ServerUnreachable, where(),
                        {firstLine(QString::fromUtf8(PQerrorMessage(m_conn)))});
        setUp();
    }

    QHash<std::uint64_t, bool>& autoIncCache() { return m_autoInc; }

private:
    // Server and libpq messages can run over several lines; the first one carries the reason.
    static QString firstLine(QString s)
    {
        s = s.trimmed();
        const qsizetype nl = s.indexOf(u'\n');
        return nl < 0 ? s : s.left(nl);
    }

    // Prepares a session after connecting and after each reconnect. The cache is emptied too, so
    // facts about columns are asked again from the server that answers now.
    void setUp()
    {
        // Waits for a lock as long as the file engine would, then says busy; a posted row is on disk.
        const std::string sql = "SET lock_timeout = " + std::to_string(m_busyTimeoutMs)
                                + "; SET synchronous_commit = on; SET client_encoding = 'UTF8'";
        Result r(PQexec(m_conn, sql.c_str()));
        check(r.get());
        m_autoInc.clear();
    }

    // Picks the error for a failed result. The connection is looked at first, because once it is
    // gone the result says nothing about the statement. A lock timeout, a serialization failure, a
    // deadlock and a cancelled statement all mean Busy: the same action may succeed when tried
    // again.
    Error failure(const PGresult* r) const
    {
        if (PQstatus(m_conn) != CONNECTION_OK) return Error(Error::Kind::ConnectionLost, where());
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        const QByteArray code = state ? QByteArray(state) : QByteArray();
        if (code == "55P03" || code == "40001" || code == "40P01" || code == "57014")
            return Error(Error::Kind::Busy, where());
        if (code == "25006") return Error(Error::Kind::ReadOnly, where());
        if (code == "53100") return Error(Error::Kind::DiskFull, where());
        const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        // The server's primary message alone is shown; the longer text with its severity prefix is
        // used only when that field is absent.
        if (primary) return Error(Error::Kind::Engine, where(), {QString::fromUtf8(primary)});
        return Error(Error::Kind::Engine, where(),
                     {firstLine(QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(m_conn)))});
    }

    // Owned from construction on and closed by the destructor.
    PGconn* m_conn;
    int m_busyTimeoutMs;
    // Keyed as columnType() packs it. It spares a catalogue query for each column of each
    // statement.
    QHash<std::uint64_t, bool> m_autoInc; // (table, column) -> numbered by the server
};

bool PgStatement::step()
{
    // The statement runs on the first step only; afterwards m_result stays set and steps merely
    // advance.
    if (!m_result && !m_done) {
        // Copies, so that the regular expressions replace the LIKE patterns only in what is sent.
        std::vector<std::string> values = m_values;
        std::vector<bool> nulls = m_null;
        for (const pg::LikeFilter& f : m_t.likes) {
            const auto p = std::size_t(f.patternParameter - 1);
            if (!m_null[p]) values[p] = pg::likeToRegex(m_values[p]);
        }
        std::vector<const char*> ptrs(values.size());
        // The pointers refer to the strings in values, which must not change or move until the
        // call has returned.
        for (std::size_t i = 0; i < values.size(); ++i) ptrs[i] = nulls[i] ? nullptr : values[i].c_str();
        const QByteArray sql = m_t.sql.toUtf8();
        m_result.reset(m_engine.run([&] {
            return PQexecParams(m_engine.connection(), sql.constData(), int(ptrs.size()), nullptr, ptrs.data(), nullptr,
                                nullptr, 0);
        }));
        try {
            m_engine.check(m_result.get());
        } catch (...) {
            // Dropping the failed result leaves the statement unrun, so no reader can take an
            // error result for rows.
            m_result.reset();
            throw;
        }
        m_done = true;
        arrangeRows();
    }
    // A statement without rows, such as an UPDATE, ends here on its first step, after it has run.
    if (!m_result || m_next >= m_rows.size()) return false;
    m_row = m_rows[m_next++];
    return true;
}

void PgStatement::arrangeRows()
{
    PGresult* r = m_result.get();
    const int n = PQntuples(r);
    // Starts as 0, 1, 2 and so on, the server's order. It stands when there is neither a filter
    // nor a sort.
    m_rows.resize(std::size_t(n));
    std::iota(m_rows.begin(), m_rows.end(), 0);
    if (n == 0 || PQresultStatus(r) != PGRES_TUPLES_OK) return;

    // The server narrowed by a wider class of letters; the exact match is the file engine's own.
    for (const pg::LikeFilter& f : m_t.likes) {
        const int col = columnIndex(f.column);
        const auto p = std::size_t(f.patternParameter - 1);
        // A row can be dropped only when the LIKE column is in the result and the condition is a
        // plain AND. Under an OR a row may belong to the result through another term, so it is
        // kept as the server sent it.
        if (col < 0 || !m_t.filterExactly || m_null[p]) continue;
        const text::LikePattern pattern(m_values[p].data(), m_values[p].size());
        std::erase_if(m_rows, [&](int row) {
            return PQgetisnull(r, row, col)
                   || !pattern.matches(PQgetvalue(r, row, col), std::size_t(PQgetlength(r, row, col)));
        });
    }

    if (m_t.order.empty()) return;
    struct Key {
        int column;
        bool descending;
        bool text;
    };
    std::vector<Key> keys;
    for (const pg::OrderKey& k : m_t.order) {
        const int col = columnIndex(k.column);
        // The sort needs the value, so a column in ORDER BY must also be selected.
        if (col < 0) throw Error(QStringLiteral("no such column: %1").arg(k.column));
        const Oid t = PQftype(r, col);
        const bool number = t == Int2Oid || t == Int4Oid || t == Int8Oid || t == NumericOid || t == Float4Oid
                            || t == Float8Oid || t == BoolOid;
        // Types outside the number list, dates among them, are compared by their text.
        keys.push_back({col, k.descending, !number});
    }
    // Ties keep the order of the rows' keys, as a table scan of the file engine gives them.
    int tie = -1;
    // The server-numbered column, if one is selected, settles equal keys.
    for (int c = 0; c < PQnfields(r); ++c)
        if (columnType(c) == ColumnType::AutoInc) {
            tie = c;
            break;
        }

    // The keys are copied out side by side first: reaching into the result's scattered rows from
    // inside the sort costs a cache miss per comparison.
    struct Cell {
        const char* text;
        std::uint32_t length;
        bool null;
        double number;
        // Where the text starts in the arena; turned into a pointer once the arena is complete.
        std::size_t offset;
    };
    struct Row {
        int row;
        std::int64_t tie;
        // Index of the row's first cell; its other keys follow it. With two keys the third row
        // starts at cell 4.
        std::uint32_t cells;
    };
    std::vector<Cell> cells;
    cells.reserve(m_rows.size() * keys.size());
    std::vector<Row> rows;
    rows.reserve(m_rows.size());
    // The key texts, packed together, away from the rest of each row.
    std::size_t textBytes = 0;
    // Measured first, so that the arena is allocated once.
    for (int row : m_rows)
        for (const Key& k : keys)
            if (k.text) textBytes += std::size_t(PQgetlength(r, row, k.column));
    std::string arena;
    arena.reserve(textBytes);
    for (int row : m_rows) {
        rows.push_back({row,
                        tie >= 0 && !PQgetisnull(r, row, tie) ? std::strtoll(PQgetvalue(r, row, tie), nullptr, 10) : 0,
                        std::uint32_t(cells.size())});
        for (const Key& k : keys) {
            const bool null = PQgetisnull(r, row, k.column) != 0;
            const char* v = PQgetvalue(r, row, k.column);
            const auto length = std::uint32_t(PQgetlength(r, row, k.column));
            if (k.text) {
                cells.push_back({nullptr, length, null, 0.0, arena.size()});
                arena.append(v, length);
            } else {
                cells.push_back({nullptr, length, null, null ? 0.0 : std::strtod(v, nullptr), 0});
            }
        }
    }
    // Taken only now, because appending to the arena could have moved its characters.
    for (Cell& c : cells) c.text = arena.data() + c.offset;
    auto compare = [&](const Row& a, const Row& b) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const Cell& x = cells[a.cells + i];
            const Cell& y = cells[b.cells + i];
            int c = 0;
            // Nulls rank below every value: first when ascending, last when descending.
            if (x.null || y.null) c = x.null == y.null ? 0 : (x.null ? -1 : 1);
            else if (keys[i].text) c = text::compareNoCase(x.text, x.length, y.text, y.length);
            else c = x.number < y.number ? -1 : (x.number > y.number ? 1 : 0);
            if (c != 0) return keys[i].descending ? c > 0 : c < 0;
        }
        // Ties go by rising key even when the sort is descending.
        return a.tie < b.tie;
    };
    // Without a numbered column the ties are all 0, and a stable sort then keeps the server's
    // order.
    std::stable_sort(rows.begin(), rows.end(), compare);
    for (std::size_t i = 0; i < rows.size(); ++i) m_rows[i] = rows[i].row;
}

// Asks the catalogue whether the column is numbered by the server, and otherwise goes by its type.
// The check comes first because such a column has an ordinary integer type.
ColumnType PgStatement::columnType(int i) const
{
    PGresult* r = m_result.get();
    const Oid table = PQftable(r, i);
    const int column = PQftablecol(r, i);
    // An expression such as count(*) has no source table and cannot be a numbered column.
    if (table != InvalidOid && column > 0) {
        // Table and column share one number: table 16384, column 2 gives 16384 * 65536 + 2 =
        // 1073741826. Column numbers fit in 16 bits, so two pairs cannot collide.
        const std::uint64_t key = (std::uint64_t(table) << 16) | std::uint64_t(column);
        auto& cache = m_engine.autoIncCache();
        auto it = cache.constFind(key);
        if (it == cache.constEnd()) {
            const std::string t = std::to_string(table), c = std::to_string(column);
            const char* values[2] = {t.c_str(), c.c_str()};
            // The statement's own result is already complete on the client, so the connection is
            // free for this question.
            Result q(PQexecParams(m_engine.connection(),
                                  "SELECT a.attidentity <> '' OR coalesce(pg_get_expr(d.adbin, d.adrelid) LIKE "
                                  "'nextval(%', false) FROM pg_attribute a LEFT JOIN pg_attrdef d ON "
                                  "d.adrelid = a.attrelid AND d.adnum = a.attnum "
                                  "WHERE a.attrelid = $1::oid AND a.attnum = $2::int2",
                                  2, nullptr, values, nullptr, nullptr, 0));
            const bool serial = PQresultStatus(q.get()) == PGRES_TUPLES_OK && PQntuples(q.get()) == 1
                                && PQgetvalue(q.get(), 0, 0)[0] == 't';
            it = cache.insert(key, serial);
        }
        if (*it) return ColumnType::AutoInc;
    }
    switch (PQftype(r, i)) {
    case BoolOid: return ColumnType::Boolean;
    case ByteaOid: return ColumnType::Blob;
    case Int8Oid: return ColumnType::LargeInt;
    case Int2Oid: return ColumnType::SmallInt;
    case Int4Oid: return ColumnType::Integer;
    case TextOid: return ColumnType::WideMemo;
    case BpcharOid:
    case VarcharOid: return ColumnType::WideString;
    case Float4Oid:
    case Float8Oid: return ColumnType::Float;
    case MoneyOid: return ColumnType::Currency;
    case NumericOid: return ColumnType::BCD;
    case DateOid:
    case TimeOid:
    case TimestampOid:
    case TimestamptzOid: return ColumnType::DateTime;
    default: return ColumnType::Unknown;
    }
}

} // namespace

std::unique_ptr<Engine> Engine::openServer(const QString& connectionString, const OpenOptions& options)
{
    const QByteArray info = connectionString.toUtf8();
    const char* keys[] = {"dbname", "client_encoding", "fallback_application_name", nullptr};
    const char* values[] = {info.constData(), "UTF8", "vantorel", nullptr};
    // The last argument makes libpq expand dbname as a whole connection string. The encoding comes
    // after it in the list and so overrides one given in the string, while the application name is
    // only a fallback.
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    if (!conn) throw Error(Error::Kind::OutOfMemory, QString());
    if (PQstatus(conn) != CONNECTION_OK) {
        QString detail = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        detail = detail.section(u'\n', 0, 0);
        // Built before PQfinish, because the place is read from the connection.
        const Error e(Error::Kind::CannotConnect, serverPlace(conn), {detail});
        PQfinish(conn);
        throw e;
    }
    return std::make_unique<PgEngine>(conn, options.busyTimeoutMs);
}

} // namespace db
