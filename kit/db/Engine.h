#pragma once
#include "kit/db/Value.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <string_view>

// The database engine seen from Connection and Query: everything that knows SQL dialect, storage
// classes and the client library lives behind these two interfaces.
namespace db {

// Column kinds, named as the field classes expect them in their messages.
enum class ColumnType { Unknown, String, WideString, Memo, WideMemo, SmallInt, Integer, LargeInt,
                        AutoInc, Float, Currency, BCD, Boolean, DateTime, Blob };
QString columnTypeName(ColumnType t);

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
    virtual ColumnType columnType(int i) const = 0;

    virtual bool isNull(int i) const = 0;
    virtual std::int64_t integer(int i) const = 0;
    virtual Money money(int i) const = 0;
    virtual std::string_view text(int i) const = 0; // UTF-8, valid until the next step
};

class Engine {
public:
    virtual ~Engine() = default;
    virtual std::unique_ptr<Statement> prepare(const QString& sql) = 0;
    virtual void exec(const QString& sql) = 0;
    virtual std::int64_t lastInsertId() const = 0;
    // The key the last INSERT into `table` gave its auto-increment column.
    virtual std::int64_t insertedKey(const QString& table, const QString& keyColumn) = 0;
    virtual int changes() const = 0;
    virtual QString quoteIdentifier(const QString& name) const = 0;
    virtual QString rowIdExpression() const = 0;
    // A consistent copy of the whole database in a new file, taken while others may write.
    virtual void backupTo(const QString& path);

    // Opens an existing catalogue file read-write; never creates one.
    static std::unique_ptr<Engine> openFile(const QString& path, int busyTimeoutMs = 5000);
    // Creates a new, empty file (for the catalogue tool); refuses an existing one.
    static std::unique_ptr<Engine> createFile(const QString& path);
    // Connects to a PostgreSQL server; `connectionString` is libpq's (key=value pairs or a URI).
    static std::unique_ptr<Engine> openServer(const QString& connectionString, int busyTimeoutMs = 5000);
};

class Transaction {
public:
    explicit Transaction(Engine& e) : m_engine(e) { m_engine.exec(QStringLiteral("BEGIN IMMEDIATE")); }
    ~Transaction() { if (!m_done) try { m_engine.exec(QStringLiteral("ROLLBACK")); } catch (...) {} }
    void commit() { m_engine.exec(QStringLiteral("COMMIT")); m_done = true; }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
private:
    Engine& m_engine;
    bool m_done = false;
};

} // namespace db
