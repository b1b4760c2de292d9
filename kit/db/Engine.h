#pragma once
#include "kit/db/Value.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <string_view>

// The database engine seen from Connection, Query and the tools: everything that knows the SQL
// dialect, storage classes and the client library lives behind these interfaces.
namespace db {

// Column kinds, named as the field classes expect them in their messages.
enum class ColumnType {
    Unknown,
    String,
    WideString,
    Memo,
    WideMemo,
    SmallInt,
    Integer,
    LargeInt,
    AutoInc,
    Float,
    Currency,
    BCD,
    Boolean,
    DateTime,
    Blob
};
QString columnTypeName(ColumnType t);

// What a value in a result is stored as.
enum class Storage { Null, Integer, Real, Text };

class Statement {
public:
    virtual ~Statement() = default;
    virtual int parameterCount() const = 0;
    virtual QString parameterName(int index) const = 0; // 1-based; without the ':' prefix
    virtual void bind(int index, const Value& v) = 0;   // 1-based
    virtual bool step() = 0;                            // true while a row is available
    virtual void reset() = 0;

    virtual int columnCount() const = 0;
    virtual QString columnName(int i) const = 0;
    // AutoInc only for a table's own integer row key.
    virtual ColumnType columnType(int i) const = 0;

    virtual Storage storage(int i) const = 0;
    virtual std::int64_t integer(int i) const = 0;  // for Storage::Integer
    virtual double real(int i) const = 0;           // for Storage::Real
    virtual std::string_view text(int i) const = 0; // any value as UTF-8 text, valid until the next step

    bool isNull(int i) const { return storage(i) == Storage::Null; }
    // The value as money: rounded to its four decimals, clamped to its range; text that is no
    // number reads as 0.
    Money money(int i) const;
};

// Told when one statement runs long, so that the program can offer to stop it.
class LongOperationHandler {
public:
    virtual ~LongOperationHandler() = default;
    virtual void started() = 0;   // a statement has been running for the threshold
    virtual bool keepGoing() = 0; // asked every few milliseconds afterwards; false stops it
    virtual void finished() = 0;  // it ended, however
};

enum class ObjectKind { Missing, Table, View, Other };

struct OpenOptions {
    int busyTimeoutMs = 5000;
    // What one statement may hold in sorts, temporary tables and the like before it fails.
    std::int64_t workingMemoryBytes = 512LL << 20;
};

class Engine {
public:
    virtual ~Engine() = default;
    virtual std::unique_ptr<Statement> prepare(const QString& sql) = 0;
    virtual void exec(const QString& sql) = 0;
    virtual QString quoteIdentifier(const QString& name) const = 0;
    // Where the data lives, as errors name it: the file, or the server and its database (never a
    // password).
    virtual QString location() const = 0;

    // A write transaction that takes the lock at once, so a second program waits at the start,
    // not half-way.
    virtual void beginWrite() = 0;
    // One consistent view of the data for reading, however long it takes, that blocks no writer.
    virtual void beginRead() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    virtual ObjectKind objectKind(const QString& name) = 0;
    // The next key the table hands out is above `key` (a table whose keys were given explicitly).
    virtual void setNextKey(const QString& table, std::int64_t key) = 0;
    // The largest key the table's counter has handed out (0 where it never has, or keeps none).
    virtual std::int64_t lastKey(const QString& table) = 0;
    // Fractional amounts of money this engine keeps exactly lie strictly inside ±this.
    virtual Money exactFractionLimit() const = 0;
    // A consistent copy of the open database into a new file, while others may go on using it.
    virtual void backupTo(const QString& path) = 0;

    // The handler runs on the thread that runs the statement; null switches the watch off.
    virtual void setLongOperationHandler(LongOperationHandler* handler, int thresholdMs) = 0;

    // Opens an existing database file read-write; never creates one.
    static std::unique_ptr<Engine> openFile(const QString& path, const OpenOptions& options = {});
    // Creates a new, empty file (for the catalogue tool); refuses an existing one.
    static std::unique_ptr<Engine> createFile(const QString& path);
    // Connects to a PostgreSQL server; `connectionString` is libpq's (key=value pairs or a URI).
    static std::unique_ptr<Engine> openServer(const QString& connectionString, const OpenOptions& options = {});
    // Removes a database file that is not open, with whatever the engine keeps beside it.
    static void removeFile(const QString& path);
};

// Names our own statements use for the text order and the match of TextOrder.h; the engine
// provides both, and never changes the meaning of anything the file itself may rely on.
inline constexpr char TextCollation[] = "unicode_nocase";
inline constexpr char LikeFunction[] = "unicode_like";

class Transaction {
public:
    explicit Transaction(Engine& e) : m_engine(e) { m_engine.beginWrite(); }
    ~Transaction()
    {
        if (!m_done) try {
                m_engine.rollback();
            } catch (...) {
            }
    }
    void commit()
    {
        m_engine.commit();
        m_done = true;
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    Engine& m_engine;
    bool m_done = false;
};

} // namespace db
