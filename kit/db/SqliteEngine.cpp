#include "kit/db/Engine.h"
#include "kit/db/Error.h"
#include "kit/db/TextOrder.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sqlite3.h>

namespace db {

QString columnTypeName(ColumnType t)
{
    switch (t) {
    case ColumnType::Unknown: return QStringLiteral("Unknown");
    case ColumnType::String: return QStringLiteral("String");
    case ColumnType::WideString: return QStringLiteral("WideString");
    case ColumnType::Memo: return QStringLiteral("Memo");
    case ColumnType::WideMemo: return QStringLiteral("WideMemo");
    case ColumnType::SmallInt: return QStringLiteral("SmallInt");
    case ColumnType::Integer: return QStringLiteral("Integer");
    case ColumnType::LargeInt: return QStringLiteral("LargeInt");
    case ColumnType::AutoInc: return QStringLiteral("AutoInc");
    case ColumnType::Float: return QStringLiteral("Float");
    case ColumnType::Currency: return QStringLiteral("Currency");
    case ColumnType::BCD: return QStringLiteral("BCD");
    case ColumnType::Boolean: return QStringLiteral("Boolean");
    case ColumnType::DateTime: return QStringLiteral("DateTime");
    case ColumnType::Blob: return QStringLiteral("Blob");
    }
    return QString();
}

namespace {

// Prices are stored so that any SQLite tool reads them as numbers (12.5, not 125000): whole values
// as integers, others as the nearest double, which reads back exactly below this bound.
constexpr std::int64_t ExactRealLimit = 100'000'000'000LL * Money::Scale;

QString engineMessage(sqlite3* db, int rc, const QString& path)
{
    const int code = rc & 0xff;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        return QStringLiteral("База данных \"%1\" занята другой программой. Повторите действие позже.").arg(path);
    if (code == SQLITE_READONLY)
        return QStringLiteral("База данных \"%1\" открыта только для чтения: изменения не сохранены.").arg(path);
    // A full disk reaches us as SQLITE_FULL only for ENOSPC; a quota or a file size limit comes as a
    // plain write error, and the user needs to hear "no space" for those too.
    int sys = 0;
    if (db && code == SQLITE_IOERR) {
        // The engine's own errno is gone by the time a failed commit has rolled back; the file keeps it.
        sys = sqlite3_system_errno(db);
        int last = 0;
        if (sys == 0 && sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &last) == SQLITE_OK) sys = last;
    }
    if (code == SQLITE_FULL || sys == ENOSPC || sys == EDQUOT)
        return QStringLiteral("Нет места на диске для базы данных \"%1\": изменения не сохранены.").arg(path);
    if (sys == EFBIG)
        return QStringLiteral("Нет места на диске для базы данных \"%1\": файл достиг предельного размера, "
                              "изменения не сохранены.").arg(path);
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
        return QStringLiteral("Файл \"%1\" повреждён или не является базой данных.").arg(path);
    if (rc == SQLITE_IOERR_WRITE || rc == SQLITE_IOERR_FSYNC || rc == SQLITE_IOERR_TRUNCATE)
        return QStringLiteral("Не удалось записать базу данных \"%1\": изменения не сохранены (%2).")
            .arg(path, sys ? QString::fromLocal8Bit(std::strerror(sys)) : QString::fromUtf8(sqlite3_errstr(rc)));
    if (code == SQLITE_IOERR || code == SQLITE_CANTOPEN)
        return QStringLiteral("Ошибка чтения или записи базы данных \"%1\": %2").arg(path, QString::fromUtf8(sqlite3_errstr(rc)));
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
}

int collateNoCase(void*, int na, const void* a, int nb, const void* b)
{
    return text::compareNoCase(static_cast<const char*>(a), std::size_t(na),
                               static_cast<const char*>(b), std::size_t(nb));
}

void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    // like(pattern, text[, escape]): the engine's own only folds ASCII.
    const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int np = sqlite3_value_bytes(argv[0]);
    const auto* value = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const int nv = sqlite3_value_bytes(argv[1]);
    if (!pattern || !value) return; // NULL result
    if (np > 50000) {
        sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    char32_t escape = 0;
    if (argc == 3) {
        const auto* e = sqlite3_value_text(argv[2]);
        const int ne = sqlite3_value_bytes(argv[2]);
        if (!e || ne == 0 || ne > 4) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = e[0] < 0x80 ? e[0] : U'\\';
        if (e[0] >= 0x80) {
            // Multi-byte escape character: decode it.
            const QString s = QString::fromUtf8(reinterpret_cast<const char*>(e), ne);
            const auto ucs = s.toUcs4();
            if (ucs.size() != 1) {
                sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
                return;
            }
            escape = ucs[0];
        }
    }
    // The pattern is usually the same for every row of a statement: take it apart once.
    auto* compiled = static_cast<text::LikePattern*>(sqlite3_get_auxdata(ctx, 0));
    if (!compiled) {
        compiled = new text::LikePattern(pattern, std::size_t(np), escape);
        sqlite3_set_auxdata(ctx, 0, compiled, [](void* p) { delete static_cast<text::LikePattern*>(p); });
        compiled = static_cast<text::LikePattern*>(sqlite3_get_auxdata(ctx, 0));
        if (!compiled) {
            sqlite3_result_int(ctx, text::like(pattern, std::size_t(np), value, std::size_t(nv), escape) ? 1 : 0);
            return;
        }
    }
    sqlite3_result_int(ctx, compiled->matches(value, std::size_t(nv)) ? 1 : 0);
}

ColumnType typeFromDeclaration(const char* decl, bool rowIdAlias)
{
    if (rowIdAlias) return ColumnType::AutoInc;
    if (!decl || !*decl) return ColumnType::Unknown;
    const QByteArray d = QByteArray(decl).toUpper();
    if (d.contains("BIGINT") || d.contains("INT8")) return ColumnType::LargeInt;
    if (d.contains("SMALLINT") || d.contains("TINYINT")) return ColumnType::SmallInt;
    if (d.contains("INT")) return ColumnType::Integer;
    if (d.contains("MEMO") || d.contains("CLOB") || d == "TEXT" || d.startsWith("TEXT ") || d.contains("LONGTEXT"))
        return ColumnType::WideMemo;
    if (d.contains("CHAR") || d.contains("TEXT") || d.contains("STRING"))
        return ColumnType::WideString;
    if (d.contains("BLOB") || d.contains("BINARY")) return ColumnType::Blob;
    if (d.contains("REAL") || d.contains("FLOA") || d.contains("DOUB")) return ColumnType::Float;
    if (d.contains("CURRENCY") || d.contains("MONEY")) return ColumnType::Currency;
    if (d.contains("DEC") || d.contains("NUMERIC")) return ColumnType::BCD;
    if (d.contains("BOOL")) return ColumnType::Boolean;
    if (d.contains("DATE") || d.contains("TIME")) return ColumnType::DateTime;
    return ColumnType::Unknown;
}

class SqliteStatement final : public Statement {
public:
    SqliteStatement(sqlite3* db, sqlite3_stmt* st, QString path) : m_db(db), m_st(st), m_path(std::move(path)) {}
    ~SqliteStatement() override { sqlite3_finalize(m_st); }

    int parameterCount() const override { return sqlite3_bind_parameter_count(m_st); }
    QString parameterName(int index) const override
    {
        const char* n = sqlite3_bind_parameter_name(m_st, index);
        if (!n) return QString();
        return QString::fromUtf8(n + 1);
    }
    void bind(int index, const Value& v) override
    {
        int rc = SQLITE_OK;
        switch (v.type()) {
        case Value::Type::Null: rc = sqlite3_bind_null(m_st, index); break;
        case Value::Type::Integer: rc = sqlite3_bind_int64(m_st, index, v.toInteger()); break;
        case Value::Type::Money: {
            const Money m = v.toMoney();
            if (m.units() % Money::Scale == 0)
                rc = sqlite3_bind_int64(m_st, index, m.units() / Money::Scale);
            else if (m.units() > -ExactRealLimit && m.units() < ExactRealLimit)
                rc = sqlite3_bind_double(m_st, index, m.toDouble());
            else
                throw Error(QStringLiteral("Значение %1 не может быть сохранено точно: дробные суммы "
                                           "допускаются меньше 100 000 000 000.").arg(m.toString()));
            break;
        }
        case Value::Type::Text: {
            const QByteArray u = v.toText().toUtf8();
            rc = sqlite3_bind_text64(m_st, index, u.constData(), sqlite3_uint64(u.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
        if (rc != SQLITE_OK) throw Error(engineMessage(m_db, rc, m_path));
    }
    bool step() override
    {
        const int rc = sqlite3_step(m_st);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        const QString msg = engineMessage(m_db, rc, m_path);
        sqlite3_reset(m_st);
        throw Error(msg);
    }
    void reset() override { sqlite3_reset(m_st); sqlite3_clear_bindings(m_st); }

    int columnCount() const override { return sqlite3_column_count(m_st); }
    QString columnName(int i) const override { return QString::fromUtf8(sqlite3_column_name(m_st, i)); }
    // Asked after the first step, so it describes the schema the statement actually ran on.
    ColumnType columnType(int i) const override
    {
        bool alias = false;
        const char* table = sqlite3_column_table_name(m_st, i);
        const char* origin = sqlite3_column_origin_name(m_st, i);
        const char* dbName = sqlite3_column_database_name(m_st, i);
        if (table && origin) {
            const char* declType = nullptr;
            const char* coll = nullptr;
            int notNull = 0, pk = 0, autoinc = 0;
            if (sqlite3_table_column_metadata(m_db, dbName, table, origin, &declType, &coll, &notNull, &pk, &autoinc)
                == SQLITE_OK) {
                // Only a lone INTEGER PRIMARY KEY is the rowid alias that the engine numbers itself.
                alias = pk && declType && QByteArray(declType).trimmed().toUpper() == "INTEGER"
                        && primaryKeyColumns(m_db, dbName, table) == 1;
            }
        }
        return typeFromDeclaration(sqlite3_column_decltype(m_st, i), alias);
    }

    bool isNull(int i) const override { return sqlite3_column_type(m_st, i) == SQLITE_NULL; }
    std::int64_t integer(int i) const override
    {
        if (sqlite3_column_type(m_st, i) == SQLITE_FLOAT) return std::llround(sqlite3_column_double(m_st, i));
        return sqlite3_column_int64(m_st, i);
    }
    Money money(int i) const override
    {
        switch (sqlite3_column_type(m_st, i)) {
        case SQLITE_INTEGER: return Money::fromWhole(sqlite3_column_int64(m_st, i));
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(m_st, i);
            const double scaled = d * double(Money::Scale);
            if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18)
                return Money::fromUnits(d < 0 ? -INT64_MAX : INT64_MAX);
            return Money::fromUnits(std::llround(scaled));
        }
        default: {
            const auto t = text(i);
            return Money::parse(QString::fromUtf8(t.data(), qsizetype(t.size()))).value_or(Money());
        }
        }
    }
    std::string_view text(int i) const override
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_st, i));
        if (!p) return {};
        return {p, std::size_t(sqlite3_column_bytes(m_st, i))};
    }

private:
    static int primaryKeyColumns(sqlite3* db, const char* dbName, const char* table)
    {
        sqlite3_stmt* st = nullptr;
        const QByteArray sql = QByteArray("SELECT count(*) FROM pragma_table_info(?1, ?2) WHERE pk > 0");
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK) return 0;
        sqlite3_bind_text(st, 1, table, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, dbName ? dbName : "main", -1, SQLITE_TRANSIENT);
        int n = 0;
        if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return n;
    }

    sqlite3* m_db;
    sqlite3_stmt* m_st;
    QString m_path;
};

class SqliteEngine final : public Engine {
public:
    SqliteEngine(sqlite3* db, QString path, int busyTimeoutMs)
        : m_db(db), m_path(std::move(path)), m_busyTimeoutMs(busyTimeoutMs)
    {
        sqlite3_extended_result_codes(m_db, 1);
        // Another program may hold the file for a moment: wait rather than fail at once.
        sqlite3_busy_timeout(m_db, busyTimeoutMs);
        sqlite3_create_collation(m_db, "NOCASE", SQLITE_UTF8, nullptr, collateNoCase);
        const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
        sqlite3_create_function(m_db, "like", 2, flags, nullptr, likeFunction, nullptr, nullptr);
        sqlite3_create_function(m_db, "like", 3, flags, nullptr, likeFunction, nullptr, nullptr);
    }
    ~SqliteEngine() override { sqlite3_close_v2(m_db); }

    std::unique_ptr<Statement> prepare(const QString& sql) override
    {
        const QByteArray u = sql.toUtf8();
        sqlite3_stmt* st = nullptr;
        const int rc = sqlite3_prepare_v2(m_db, u.constData(), int(u.size()), &st, nullptr);
        if (rc != SQLITE_OK) throw Error(engineMessage(m_db, rc, m_path));
        if (!st) throw Error(QStringLiteral("Пустой текст запроса."));
        return std::make_unique<SqliteStatement>(m_db, st, m_path);
    }
    void exec(const QString& sql) override
    {
        char* err = nullptr;
        const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
        sqlite3_free(err);
        if (rc != SQLITE_OK) throw Error(engineMessage(m_db, rc, m_path));
    }
    std::int64_t lastInsertId() const override { return sqlite3_last_insert_rowid(m_db); }
    std::int64_t insertedKey(const QString& table, const QString& keyColumn) override
    {
        auto st = prepare(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?1").arg(quoteIdentifier(keyColumn), quoteIdentifier(table)));
        st->bind(1, Value::integer(lastInsertId()));
        if (!st->step() || st->isNull(0)) throw Error(QStringLiteral("Новая запись сохранена, но её номер не получен."));
        return st->integer(0);
    }
    int changes() const override { return sqlite3_changes(m_db); }
    QString quoteIdentifier(const QString& name) const override
    {
        QString q = name;
        q.replace(u'"', QStringLiteral("\"\""));
        return u'"' + q + u'"';
    }
    QString rowIdExpression() const override { return QStringLiteral("rowid"); }
    void backupTo(const QString& path) override;

private:
    sqlite3* m_db;
    QString m_path;
    int m_busyTimeoutMs;
};

void SqliteEngine::backupTo(const QString& path)
{
    if (QFileInfo::exists(path))
        throw Error(QStringLiteral("Файл \"%1\" уже существует; он не будет перезаписан.").arg(path));
    sqlite3* dest = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &dest,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        // One step copies every page under one read lock: a writer elsewhere waits or is waited for.
        sqlite3_backup* b = sqlite3_backup_init(dest, "main", m_db, "main");
        if (!b) {
            rc = sqlite3_errcode(dest);
        } else {
            // A writer holding the file gets as long as any statement would wait for it.
            for (int waited = 0;; waited += 50) {
                rc = sqlite3_backup_step(b, -1);
                if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || waited >= m_busyTimeoutMs) break;
                sqlite3_sleep(50);
            }
            const int finish = sqlite3_backup_finish(b);
            if (rc == SQLITE_DONE) rc = finish;
        }
    }
    const QString msg = rc == SQLITE_OK ? QString() : engineMessage(dest, rc, path);
    sqlite3_close_v2(dest);
    if (rc != SQLITE_OK) {
        QFile::remove(path);
        throw Error(msg);
    }
}

std::unique_ptr<Engine> openWith(const QString& path, int flags, int busyTimeoutMs)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = engineMessage(db, rc, path);
        sqlite3_close_v2(db);
        throw Error(msg);
    }
    auto engine = std::make_unique<SqliteEngine>(db, path, busyTimeoutMs);
    engine->exec(QStringLiteral("SELECT count(*) FROM sqlite_schema")); // reads the header now
    return engine;
}

} // namespace

void Engine::backupTo(const QString&)
{
    throw Error(QStringLiteral("Эту базу данных нельзя скопировать в файл резервной копии."));
}

std::unique_ptr<Engine> Engine::openFile(const QString& path, int busyTimeoutMs)
{
    QFileInfo info(path);
    if (!info.exists())
        throw Error(QStringLiteral("Не найден файл базы данных \"%1\".").arg(path));
    if (info.isDir())
        throw Error(QStringLiteral("\"%1\" — папка, а не файл базы данных.").arg(path));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Не удаётся открыть файл базы данных \"%1\": %2").arg(path, f.errorString()));
    const QByteArray head = f.read(100);
    f.close();
    if (head.size() >= 19 && head.startsWith(QByteArray("\x00\x01\x00\x00", 4)) && head.mid(4, 15) == "Standard Jet DB")
        throw Error(QStringLiteral("Файл \"%1\" — база данных Microsoft Jet (Access) прежней версии программы; "
                                   "открыть его нельзя. Перенесите каталог командой "
                                   "«vantorel-db import-jet СТАРЫЙ_ФАЙЛ НОВЫЙ_ФАЙЛ».").arg(path));
    if (!head.startsWith(QByteArray("SQLite format 3\0", 16)))
        throw Error(QStringLiteral("Файл \"%1\" не является базой данных SQLite и не может быть открыт.").arg(path));
    return openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, busyTimeoutMs);
}

std::unique_ptr<Engine> Engine::createFile(const QString& path)
{
    if (QFileInfo::exists(path))
        throw Error(QStringLiteral("Файл \"%1\" уже существует; он не будет перезаписан.").arg(path));
    return openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, 5000);
}

} // namespace db
