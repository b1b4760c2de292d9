/*
 * Puts SQLite behind the Engine and Statement interfaces: opening and creating files, running
 * statements, transactions, backups, and turning result codes into typed errors. A file is opened
 * through openWith, which connects over a shim file system that caps temporary files; the engine's
 * constructor then registers our own collation and LIKE function, and a first read of the schema
 * makes a bad file fail at once. A statement tells its engine when it starts and stops running,
 * and SQLite's progress callback uses that count and clock to announce long work to a handler and
 * to interrupt it. A statement keeps a reference to its engine, so it must not outlive it.
 */
#include "kit/db/Engine.h"
#include "kit/db/Error.h"
#include "kit/db/TextOrder.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstring>
#include <sqlite3.h>

namespace db {

QString columnTypeName(ColumnType t)
{
    // There is no default label, so a compiler that checks switches over enums can point out a
    // type added without a name; a value outside the enum falls through to the empty string.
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

// Reads a column as money whatever its storage: a stored integer counts whole units, a real is
// scaled and rounded to the nearest money unit (12.5 becomes 125000), and text is parsed, with
// zero for text that does not parse. NULL also reads as zero, so a caller that must tell the two
// apart asks storage first.
Money Statement::money(int i) const
{
    switch (storage(i)) {
    case Storage::Null: return Money();
    case Storage::Integer: return Money::fromWhole(integer(i));
    case Storage::Real: {
        const double d = real(i);
        const double scaled = d * double(Money::Scale);
        // llround has no defined result outside the 64-bit range, so values near it are clamped
        // first; 9.2e18 lies a little below INT64_MAX, about 9.223e18. The negative end is
        // -INT64_MAX, which unlike INT64_MIN can still be negated.
        if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18)
            return Money::fromUnits(d < 0 ? -INT64_MAX : INT64_MAX);
        return Money::fromUnits(std::llround(scaled));
    }
    case Storage::Text: break;
    }
    const auto t = text(i);
    return Money::parse(QString::fromUtf8(t.data(), qsizetype(t.size()))).value_or(Money());
}

namespace {

using Kind = Error::Kind;

// Prices are stored so that any SQLite tool reads them as numbers (12.5, not 125000): whole values
// as integers, others as the nearest double, which reads back exactly below this bound.
constexpr std::int64_t ExactRealLimit = 100'000'000'000LL * Money::Scale;

// SQLite takes UTF-8 file names on Windows (where the local 8-bit code page cannot name every file)
// and passes bytes through elsewhere.
QByteArray sqlitePath(const QString& path)
{
#ifdef _WIN32
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

// What our LIKE says of a pattern it will not take; the same words as the engine's own.
constexpr char PatternTooComplex[] = "LIKE or GLOB pattern too complex";

// --- temporary files of bounded size ------------------------------------------------------------
// A statement's sorts and temporary tables spill to files; an endless one would fill the disk.
// Our connections open their files through this shim of the default file system, which refuses
// to grow a temporary file past the limit.

std::atomic<sqlite3_int64> tempFileLimit{512LL << 20};
// Carries the reason for a refused write from the file layer to engineError, since SQLite hands on
// only SQLITE_FULL, the same code as for a full disk. It is per thread because the write and the
// error handling happen in the same call chain.
thread_local bool tempLimitHit = false;

// SQLite allocates this as a plain sqlite3_file and casts the pointer, so base must stay the first
// member.
struct BoundedFile {
    sqlite3_file base;
    sqlite3_file* real; // right after this struct
};

// A null name asks for the default file system. Our shim is registered as a non-default one, so
// this does not find the shim and the forwarding cannot call itself.
sqlite3_vfs* realVfs() { return sqlite3_vfs_find(nullptr); }
sqlite3_file* realOf(sqlite3_file* f) { return reinterpret_cast<BoundedFile*>(f)->real; }

int boundedClose(sqlite3_file* f) { return realOf(f)->pMethods->xClose(realOf(f)); }
int boundedRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o)
{
    return realOf(f)->pMethods->xRead(realOf(f), b, n, o);
}
int boundedWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o)
{
    // The limit applies to the end of the write within one file, not to the sum of all temporary
    // files: with a limit of 1000 bytes, 100 bytes at offset 900 pass and 101 are refused.
    // Rewriting earlier parts of a file already at the limit still works.
    if (o + n > tempFileLimit.load()) {
        tempLimitHit = true;
        return SQLITE_FULL;
    }
    return realOf(f)->pMethods->xWrite(realOf(f), b, n, o);
}
int boundedTruncate(sqlite3_file* f, sqlite3_int64 s) { return realOf(f)->pMethods->xTruncate(realOf(f), s); }
int boundedSync(sqlite3_file* f, int fl) { return realOf(f)->pMethods->xSync(realOf(f), fl); }
int boundedFileSize(sqlite3_file* f, sqlite3_int64* s) { return realOf(f)->pMethods->xFileSize(realOf(f), s); }
int boundedLock(sqlite3_file* f, int l) { return realOf(f)->pMethods->xLock(realOf(f), l); }
int boundedUnlock(sqlite3_file* f, int l) { return realOf(f)->pMethods->xUnlock(realOf(f), l); }
int boundedCheckLock(sqlite3_file* f, int* r) { return realOf(f)->pMethods->xCheckReservedLock(realOf(f), r); }
int boundedControl(sqlite3_file* f, int op, void* a) { return realOf(f)->pMethods->xFileControl(realOf(f), op, a); }
int boundedSectorSize(sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
int boundedDevice(sqlite3_file* f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); }

// Version 1 tells SQLite that the shared memory and memory mapping entries do not exist, which is
// why the last six are null. Temporary files belong to one connection and need neither.
const sqlite3_io_methods boundedMethods = {1,
                                           boundedClose,
                                           boundedRead,
                                           boundedWrite,
                                           boundedTruncate,
                                           boundedSync,
                                           boundedFileSize,
                                           boundedLock,
                                           boundedUnlock,
                                           boundedCheckLock,
                                           boundedControl,
                                           boundedSectorSize,
                                           boundedDevice,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr};

int boundedOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out)
{
    sqlite3_vfs* real = realVfs();
    constexpr int temporary =
        SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_SUBJOURNAL;
    // Databases, their journals and WAL files are opened by the default file system straight into
    // f, so their methods bypass the wrapper and the limit never applies to them.
    if (!(flags & temporary)) return real->xOpen(real, name, f, flags, out); // the file itself, as it is
    auto* b = reinterpret_cast<BoundedFile*>(f);
    // SQLite sets aside szOsFile bytes for each file, which boundedVfsName enlarged to hold this
    // struct and the real file object directly behind it.
    b->real = reinterpret_cast<sqlite3_file*>(b + 1);
    // SQLite calls xClose on a file whose pMethods is set, even after a failed open. It is cleared
    // first and set only once the real file is open, so the wrapper never forwards to a file that
    // is not there.
    b->base.pMethods = nullptr;
    const int rc = real->xOpen(real, name, b->real, flags, out);
    if (rc == SQLITE_OK && b->real->pMethods) b->base.pMethods = &boundedMethods;
    return rc;
}

// Registered once, beside the default one, which it leaves as it is.
const char* boundedVfsName()
{
    // A static initialised by a lambda runs once even when several threads open files together.
    // The vfs object is static as well, because SQLite keeps the pointer it is given.
    static const char* const name = [] {
        // Copying the default one takes over its other entries, such as deleting files and
        // checking access, together with the private data they rely on; only the open call and the
        // size differ.
        static sqlite3_vfs vfs = *realVfs();
        vfs.szOsFile = int(sizeof(BoundedFile)) + realVfs()->szOsFile;
        vfs.zName = "vantorel-bounded-temp";
        vfs.xOpen = boundedOpen;
        vfs.pNext = nullptr;
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? vfs.zName : nullptr;
    }();
    return name;
}

// Maps a result code to the Error kind shown to the user, from the most specific cause to the
// general engine message. It reads the message and system error held by the connection, so call it
// before anything else uses or closes that connection. db may be null when opening failed very
// early; the text then comes from the code alone.
Error engineError(sqlite3* db, int rc, const QString& path)
{
    // Connections report extended codes, whose low byte is the general one: SQLITE_IOERR_WRITE is
    // 778, and 778 & 0xff is 10, SQLITE_IOERR.
    const int code = rc & 0xff;
    // This has to come before the disk-full test below, as both arrive as SQLITE_FULL. The flag is
    // used up here so that a later, genuine full disk is not mistaken for the temporary file
    // limit.
    if (code == SQLITE_FULL && tempLimitHit) {
        tempLimitHit = false;
        return Error(Kind::OutOfMemory, path);
    }
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return Error(Kind::Busy, path);
    if (code == SQLITE_READONLY) return Error(Kind::ReadOnly, path);
    if (code == SQLITE_INTERRUPT) return Error(Kind::Interrupted, path);
    if (code == SQLITE_NOMEM) return Error(Kind::OutOfMemory, path);
    // A full disk reaches us as SQLITE_FULL only for ENOSPC; a quota or a file size limit comes as a
    // plain write error, and the user needs to hear "no space" for those too.
    int sys = 0;
    if (db && code == SQLITE_IOERR) {
        // The engine's own errno is gone by the time a failed commit has rolled back; the file keeps it.
        sys = sqlite3_system_errno(db);
        int last = 0;
        if (sys == 0 && sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &last) == SQLITE_OK) sys = last;
    }
#ifdef _WIN32
    // There the engine's system error is a Windows one: ERROR_HANDLE_DISK_FULL, ERROR_DISK_FULL.
    const bool noSpace = sys == 39 || sys == 112, tooLarge = false;
    // strerror expects errno values, so a Windows error number would give an unrelated text. Zero
    // makes the write error below use SQLite's own description.
    sys = 0;
#else
    const bool noSpace = sys == ENOSPC || sys == EDQUOT, tooLarge = sys == EFBIG;
#endif
    if (code == SQLITE_FULL || noSpace) return Error(Kind::DiskFull, path);
    if (tooLarge) return Error(Kind::FileTooLarge, path);
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) return Error(Kind::NotADatabase, path);
    // The full code is compared here, since the low byte is the same for reads and writes; other
    // I/O errors go on to the general case.
    if (rc == SQLITE_IOERR_WRITE || rc == SQLITE_IOERR_FSYNC || rc == SQLITE_IOERR_TRUNCATE)
        return Error(Kind::WriteFailed, path,
                     {sys ? QString::fromLocal8Bit(std::strerror(sys)) : QString::fromUtf8(sqlite3_errstr(rc))});
    if (code == SQLITE_IOERR || code == SQLITE_CANTOPEN)
        return Error(Kind::IoFailed, path, {QString::fromUtf8(sqlite3_errstr(rc))});
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    // likeFunction can report only text through SQLite, so its message is recognised by its
    // wording and turned back into a kind that carries the limit. Both places use the same
    // constant and must go on doing so.
    if (message == QLatin1String(PatternTooComplex))
        return Error(Kind::PatternTooLong, path, {QString::number(text::MaxLikePatternBytes)});
    return Error(Kind::Engine, path, {message});
}

// SQLite passes lengths in bytes and no terminating zero, so both lengths have to go along.
int collateNoCase(void*, int na, const void* a, int nb, const void* b)
{
    return text::compareNoCase(static_cast<const char*>(a), std::size_t(na), static_cast<const char*>(b),
                               std::size_t(nb));
}

void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    // like(pattern, text[, escape]): the engine's own only folds ASCII.
    const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    // The byte count is asked after sqlite3_value_text, because that call may convert the value to
    // UTF-8 and change its length.
    const int np = sqlite3_value_bytes(argv[0]);
    const auto* value = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const int nv = sqlite3_value_bytes(argv[1]);
    if (!pattern || !value) return; // NULL result
    if (std::size_t(np) > text::MaxLikePatternBytes) {
        sqlite3_result_error(ctx, PatternTooComplex, -1);
        return;
    }
    char32_t escape = 0;
    if (argc == 3) {
        const auto* e = sqlite3_value_text(argv[2]);
        const int ne = sqlite3_value_bytes(argv[2]);
        // Four bytes is the longest UTF-8 form of one character. A NULL or empty escape is an
        // error here, unlike a NULL pattern or text, which makes the result NULL.
        if (!e || ne == 0 || ne > 4) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = e[0] < 0x80 ? e[0] : U'\\';
        if (e[0] >= 0x80) {
            // Multi-byte escape character: decode it.
            const QString s = QString::fromUtf8(reinterpret_cast<const char*>(e), ne);
            const auto ucs = s.toUcs4();
            // Counted in code points rather than QChars, so a character outside the basic plane,
            // two QChars long, still passes as one.
            if (ucs.size() != 1) {
                sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
                return;
            }
            escape = ucs[0];
        }
    }
    // The pattern is usually the same for every row of a statement: take it apart once.
    auto* compiled = static_cast<text::LikePattern*>(sqlite3_get_auxdata(ctx, 0));
    // SQLite keeps the compiled pattern with the statement and deletes it through the given
    // function when it drops it, for instance when the pattern argument changes or the statement
    // is finalized.
    if (!compiled) {
        compiled = new text::LikePattern(pattern, std::size_t(np), escape);
        sqlite3_set_auxdata(ctx, 0, compiled, [](void* p) { delete static_cast<text::LikePattern*>(p); });
        // SQLite may discard the data at once, for example when memory is short, and has then
        // already deleted it. The pointer is therefore fetched again instead of reused, and
        // without a stored pattern this row is matched directly.
        compiled = static_cast<text::LikePattern*>(sqlite3_get_auxdata(ctx, 0));
        if (!compiled) {
            sqlite3_result_int(ctx, text::like(pattern, std::size_t(np), value, std::size_t(nv), escape) ? 1 : 0);
            return;
        }
    }
    sqlite3_result_int(ctx, compiled->matches(value, std::size_t(nv)) ? 1 : 0);
}

// Guesses a column type from the declared text by looking for known words, so the order of the
// tests decides. BIGINT and SMALLINT contain INT and must be tried before it; plain TEXT is a
// memo, while TEXT(50) falls through to the sized string types; DECIMAL(10,2) reaches the DEC test
// and becomes BCD. A column computed by an expression has no declaration and stays Unknown.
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
    if (d.contains("CHAR") || d.contains("TEXT") || d.contains("STRING")) return ColumnType::WideString;
    if (d.contains("BLOB") || d.contains("BINARY")) return ColumnType::Blob;
    if (d.contains("REAL") || d.contains("FLOA") || d.contains("DOUB")) return ColumnType::Float;
    if (d.contains("CURRENCY") || d.contains("MONEY")) return ColumnType::Currency;
    if (d.contains("DEC") || d.contains("NUMERIC")) return ColumnType::BCD;
    if (d.contains("BOOL")) return ColumnType::Boolean;
    if (d.contains("DATE") || d.contains("TIME")) return ColumnType::DateTime;
    return ColumnType::Unknown;
}

class SqliteEngine;

// One prepared statement, which it owns and finalizes. Parameter indexes count from 1 and column
// indexes from 0, as in SQLite. m_running is true from the first step until the run is done,
// failed, reset or destroyed.
class SqliteStatement final : public Statement {
public:
    SqliteStatement(SqliteEngine& engine, sqlite3* db, sqlite3_stmt* st, QString path)
        : m_engine(engine), m_db(db), m_st(st), m_path(std::move(path))
    {
    }
    ~SqliteStatement() override;

    int parameterCount() const override { return sqlite3_bind_parameter_count(m_st); }
    QString parameterName(int index) const override
    {
        const char* n = sqlite3_bind_parameter_name(m_st, index);
        if (!n) return QString();
        // SQLite includes the leading mark in the name, so :price comes back as price. A bare ?
        // has no name and gives the empty string above.
        return QString::fromUtf8(n + 1);
    }
    // Stores a value under a parameter index. A statement that is part way through its rows has to
    // be reset first, since SQLite refuses to bind to it, which surfaces here as an Error.
    void bind(int index, const Value& v) override
    {
        int rc = SQLITE_OK;
        switch (v.type()) {
        case Value::Type::Null: rc = sqlite3_bind_null(m_st, index); break;
        case Value::Type::Integer: rc = sqlite3_bind_int64(m_st, index, v.toInteger()); break;
        case Value::Type::Money: {
            const Money m = v.toMoney();
            // With 10000 units to one, 120000 units are bound as the integer 12 and 125000 as the
            // double 12.5. A fraction at or beyond the limit might not read back as the same
            // amount, so it is refused rather than stored slightly off; whole amounts have no such
            // limit.
            if (m.units() % Money::Scale == 0) rc = sqlite3_bind_int64(m_st, index, m.units() / Money::Scale);
            else if (m.units() > -ExactRealLimit && m.units() < ExactRealLimit)
                rc = sqlite3_bind_double(m_st, index, m.toDouble());
            else throw Error(Kind::InexactMoney, m_path, {m.toString(), Money::fromUnits(ExactRealLimit).toString()});
            break;
        }
        case Value::Type::Text: {
            const QByteArray u = v.toText().toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because u is gone
            // at the end of this block. The explicit length keeps text with embedded zero
            // characters whole.
            rc = sqlite3_bind_text64(m_st, index, u.constData(), sqlite3_uint64(u.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        }
        }
        if (rc != SQLITE_OK) throw engineError(m_db, rc, m_path);
    }
    bool step() override;
    void reset() override;

    int columnCount() const override { return sqlite3_column_count(m_st); }
    QString columnName(int i) const override { return QString::fromUtf8(sqlite3_column_name(m_st, i)); }
    // Asked after the first step, so it describes the schema the statement actually ran on.
    ColumnType columnType(int i) const override
    {
        bool alias = false;
        const char* table = sqlite3_column_table_name(m_st, i);
        const char* origin = sqlite3_column_origin_name(m_st, i);
        const char* dbName = sqlite3_column_database_name(m_st, i);
        // An expression has no table or origin column, so it cannot be the key and is typed by its
        // declaration alone. A view's column is traced by SQLite to the table column it comes
        // from.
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

    Storage storage(int i) const override
    {
        switch (sqlite3_column_type(m_st, i)) {
        case SQLITE_NULL: return Storage::Null;
        case SQLITE_INTEGER: return Storage::Integer;
        case SQLITE_FLOAT: return Storage::Real;
        // Blobs are reported as text too, so their bytes are reached through text().
        default: return Storage::Text;
        }
    }
    std::int64_t integer(int i) const override { return sqlite3_column_int64(m_st, i); }
    double real(int i) const override { return sqlite3_column_double(m_st, i); }
    // The view points into memory owned by SQLite and ends with the next step, reset or
    // destruction of the statement; copy it to keep it. Ask storage before text, because reading a
    // number as text converts it in place.
    std::string_view text(int i) const override
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_st, i));
        if (!p) return {};
        return {p, std::size_t(sqlite3_column_bytes(m_st, i))};
    }

private:
    // pk in table_info is the position within the key, from 1, and 0 for other columns, so a key
    // over two columns counts 2. It uses SQLite directly instead of a Statement, which leaves the
    // operation count alone. If the lookup fails the answer is 0, and the column is not taken for
    // an alias.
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
    void stopped();

    SqliteEngine& m_engine;
    sqlite3* m_db;
    sqlite3_stmt* m_st;
    QString m_path;
    bool m_running = false;
};

// Owns the connection and the state of the long-operation watch. Its statements share both, so
// they have to be destroyed before it.
class SqliteEngine final : public Engine {
public:
    SqliteEngine(sqlite3* db, QString path, const OpenOptions& options)
        : m_db(db), m_path(std::move(path)), m_busyTimeoutMs(options.busyTimeoutMs)
    {
        registered(sqlite3_extended_result_codes(m_db, 1), "extended result codes");
        // Another program may hold the file for a moment: wait rather than fail at once.
        registered(sqlite3_busy_timeout(m_db, options.busyTimeoutMs), "busy timeout");
        // Nothing stored in a file may reach outside it: no schema change behind the engine's back,
        // no function with side effects run from a view or a trigger.
        registered(sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr), "defensive mode");
        registered(sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr), "trusted_schema");
        // Our own names: the built-in NOCASE and like() keep their meaning for indexes, UNIQUE keys
        // and triggers in the file, which every other tool reads with the built-in ones.
        registered(sqlite3_create_collation(m_db, TextCollation, SQLITE_UTF8, nullptr, collateNoCase), TextCollation);
        // Deterministic lets SQLite use the function where the result must not vary, and evaluate
        // it once for constant arguments. Innocuous is needed because trusted_schema is off above:
        // views and triggers may then call only functions marked so.
        const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
        registered(sqlite3_create_function(m_db, LikeFunction, 2, flags, nullptr, likeFunction, nullptr, nullptr),
                   LikeFunction);
        registered(sqlite3_create_function(m_db, LikeFunction, 3, flags, nullptr, likeFunction, nullptr, nullptr),
                   LikeFunction);
        // The heap limit bounds what a statement holds in memory; the bounded file system (see
        // below) what it spills to temporary files.
        if (options.workingMemoryBytes > 0) sqlite3_hard_heap_limit64(options.workingMemoryBytes);
        // SQLite calls back about every 1000 steps of its virtual machine, so even a statement
        // that returns no row for a long time can be announced and stopped.
        sqlite3_progress_handler(m_db, 1000, &SqliteEngine::onProgress, this);
    }
    ~SqliteEngine() override { sqlite3_close_v2(m_db); }

    std::unique_ptr<Statement> prepare(const QString& sql) override
    {
        const QByteArray u = sql.toUtf8();
        sqlite3_stmt* st = nullptr;
        const int rc = sqlite3_prepare_v2(m_db, u.constData(), int(u.size()), &st, nullptr);
        if (rc != SQLITE_OK) throw engineError(m_db, rc, m_path);
        // Text holding only blanks or comments compiles without an error but yields no statement,
        // and stepping that would fail less clearly later.
        if (!st) throw Error(Kind::Engine, m_path, {QStringLiteral("empty statement")});
        return std::make_unique<SqliteStatement>(*this, m_db, st, m_path);
    }
    void exec(const QString& sql) override
    {
        char* err = nullptr;
        operationBegins();
        const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
        sqlite3_free(err);
        if (rc != SQLITE_OK) {
            // The Error is built before operationEnds, because that may call the handler, and work
            // done there could replace the message kept by the connection. The err text is freed
            // unread, as engineError takes the same message from the connection.
            const Error e = engineError(m_db, rc, m_path);
            operationEnds();
            throw e;
        }
        operationEnds();
    }
    QString quoteIdentifier(const QString& name) const override
    {
        QString q = name;
        // A quote inside a name is doubled, so a"b becomes "a""b" and cannot end the identifier
        // early.
        q.replace(u'"', QStringLiteral("\"\""));
        return u'"' + q + u'"';
    }

    QString location() const override { return m_path; }

    // IMMEDIATE takes the write lock now, so a busy file is reported before any work is done. A
    // plain BEGIN would ask for it at the first write, when a transaction that has already read
    // may be refused without waiting.
    void beginWrite() override { exec(QStringLiteral("BEGIN IMMEDIATE")); }
    void beginRead() override
    {
        exec(QStringLiteral("BEGIN"));
        exec(QStringLiteral("SELECT count(*) FROM sqlite_schema")); // the snapshot starts now, not at the first read
    }
    void commit() override { exec(QStringLiteral("COMMIT")); }
    void rollback() override
    {
        // A failed statement may have ended the transaction already.
        if (!sqlite3_get_autocommit(m_db)) exec(QStringLiteral("ROLLBACK"));
    }

    ObjectKind objectKind(const QString& name) override
    {
        // The built-in NOCASE is used rather than our collation, because SQLite itself matches
        // table names ignoring only ASCII case.
        auto st = prepare(QStringLiteral("SELECT type FROM sqlite_schema WHERE name = ?1 COLLATE NOCASE "
                                         "AND type IN ('table', 'view') ORDER BY type = 'table' DESC"));
        st->bind(1, Value::text(name));
        if (!st->step()) return ObjectKind::Missing;
        const auto t = st->text(0);
        if (t == "table") return ObjectKind::Table;
        if (t == "view") return ObjectKind::View;
        return ObjectKind::Other;
    }

    // Records key as the largest one handed out, so the next automatic key is at least key + 1:
    // after 41 the next row gets 42. The table name is compared exactly, including letter case.
    void setNextKey(const QString& table, std::int64_t key) override
    {
        // Only an AUTOINCREMENT table remembers its keys; any other hands out the largest plus one.
        auto seq = prepare(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = 'sqlite_sequence'"));
        if (!seq->step() || seq->integer(0) == 0) return;
        // sqlite_sequence has no unique key on name, so an insert alone could leave two rows for
        // one table. Delete and insert are separate statements and take effect together only
        // inside the caller's transaction.
        auto del = prepare(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ?1"));
        del->bind(1, Value::text(table));
        del->step();
        auto ins = prepare(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?1, ?2)"));
        ins->bind(1, Value::text(table));
        ins->bind(2, Value::integer(key));
        ins->step();
    }

    std::int64_t lastKey(const QString& table) override
    {
        auto seq = prepare(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = 'sqlite_sequence'"));
        // The table exists only once an AUTOINCREMENT table has been created; preparing a query on
        // it before that would throw. Zero means that no key is remembered.
        if (!seq->step() || seq->integer(0) == 0) return 0;
        auto st = prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?1"));
        st->bind(1, Value::text(table));
        // SQLite does not enforce a type on seq, so anything but an integer counts as no key.
        return st->step() && st->storage(0) == Storage::Integer ? st->integer(0) : 0;
    }

    Money exactFractionLimit() const override { return Money::fromUnits(ExactRealLimit); }

    void backupTo(const QString& path) override
    {
        // exists follows links and is false for a link whose target is gone; the second test keeps
        // the copy from being written through such a link.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) throw Error(Kind::AlreadyExists, path);
        sqlite3* dest = nullptr;
        int rc = sqlite3_open_v2(sqlitePath(path).constData(), &dest,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc == SQLITE_OK) {
            // One step copies every page under one read lock: a writer elsewhere waits or is waited for.
            sqlite3_backup* b = sqlite3_backup_init(dest, "main", m_db, "main");
            if (!b) {
                rc = sqlite3_errcode(dest);
            } else {
                // A writer holding the file gets as long as any statement would wait for it.
                for (int waited = 0;; waited += 50) {
                    // -1 asks for all remaining pages in one go. With a timeout of 200 the loop
                    // makes five tries with four sleeps of 50 ms between them, then gives up with
                    // the last code.
                    rc = sqlite3_backup_step(b, -1);
                    if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || waited >= m_busyTimeoutMs) break;
                    sqlite3_sleep(50);
                }
                const int finish = sqlite3_backup_finish(b);
                // A complete copy ends in SQLITE_DONE, and finish then gives SQLITE_OK or a late
                // error. After a failed step the step's own code is kept, since it names the
                // cause.
                if (rc == SQLITE_DONE) rc = finish;
            }
        }
        if (rc != SQLITE_OK) {
            const Error e = engineError(dest, rc, path);
            sqlite3_close_v2(dest);
            // The partial copy is removed only after closing, because Windows does not delete an
            // open file. The path did not exist when checked above, so what is removed is what
            // this call created.
            removeFile(path);
            throw e;
        }
        sqlite3_close_v2(dest);
    }

    void setLongOperationHandler(LongOperationHandler* handler, int thresholdMs) override
    {
        // The handler is not owned: it has to live until it is replaced or the engine is gone.
        // Null switches the announcements and the polling off.
        m_watch.handler = handler;
        m_watch.threshold = std::chrono::milliseconds(thresholdMs);
    }

    // A statement's first step begins an operation, its end (done, failed, reset) ends it; the
    // outermost one is timed.
    void operationBegins()
    {
        // Only the change from 0 to 1 starts the clock. A second statement stepped while the first
        // is still on a row raises the depth to 2 and is timed as part of the first, so the
        // operation ends when both have stopped.
        if (m_watch.depth++ == 0) {
            m_watch.start = std::chrono::steady_clock::now();
            m_watch.announced = false;
        }
    }
    void operationEnds()
    {
        if (m_watch.depth == 0 || --m_watch.depth > 0) return;
        // finished is called only after started, so short operations pass without the handler
        // hearing of them.
        if (m_watch.announced && m_watch.handler) {
            m_watch.announced = false;
            m_watch.handler->finished();
        }
    }

private:
    static void registered(int rc, const char* what)
    {
        // Without them our order would silently fall back to byte order.
        if (rc != SQLITE_OK)
            throw Error(Kind::Engine, QString(),
                        {QStringLiteral("cannot register %1: %2")
                             .arg(QLatin1String(what), QString::fromUtf8(sqlite3_errstr(rc)))});
    }

    static int onProgress(void* self)
    {
        static_cast<SqliteEngine*>(self)->watch();
        // A nonzero result would also stop the statement, but stopping goes through
        // sqlite3_interrupt in watch, so this is always 0.
        return 0;
    }
    void watch()
    {
        Watch& w = m_watch;
        // A handler may let other code run, and statements on this connection would then come back
        // here; inHandler keeps the handler from being entered again while it is still at work.
        if (!w.handler || w.depth == 0 || w.inHandler) return;
        const auto now = std::chrono::steady_clock::now();
        // Clears the flag when the scope is left, by an early return as well.
        struct Inside {
            bool& f;
            explicit Inside(bool& x) : f(x) { f = true; }
            ~Inside() { f = false; }
        };
        if (!w.announced) {
            if (now - w.start < w.threshold) return;
            w.announced = true;
            Inside in(w.inHandler);
            w.handler->started();
            // Starts the polling interval too, so the first keepGoing comes on a later callback,
            // at least 15 ms on, and not directly after started.
            w.lastPoll = now;
        }
        if (now - w.lastPoll < std::chrono::milliseconds(15)) return;
        w.lastPoll = now;
        Inside in(w.inHandler);
        // The running statement then fails with SQLITE_INTERRUPT, which engineError reports as
        // Kind::Interrupted. The interrupt reaches every statement running on this connection.
        if (!w.handler->keepGoing()) sqlite3_interrupt(m_db);
    }

    // The steady clock is used so that a change of the system time neither triggers nor delays an
    // announcement.
    struct Watch {
        LongOperationHandler* handler = nullptr;
        std::chrono::steady_clock::duration threshold = std::chrono::seconds(2);
        std::chrono::steady_clock::time_point start, lastPoll;
        int depth = 0;
        bool announced = false;
        bool inHandler = false;
    };

    sqlite3* m_db;
    QString m_path;
    int m_busyTimeoutMs;
    Watch m_watch;
};

SqliteStatement::~SqliteStatement()
{
    stopped();
    sqlite3_finalize(m_st);
}

// Ends the operation once however often it is called, which keeps the engine's depth balanced when
// a finished statement is later reset or destroyed.
void SqliteStatement::stopped()
{
    if (!m_running) return;
    m_running = false;
    m_engine.operationEnds();
}

bool SqliteStatement::step()
{
    // A step after the last row runs the statement again from the start, and so counts as a new
    // operation.
    if (!m_running) {
        m_running = true;
        m_engine.operationBegins();
    }
    const int rc = sqlite3_step(m_st);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) {
        stopped();
        return false;
    }
    // The error is taken first, since the reset and the handler called by stopped may change what
    // the connection reports. After the reset the bindings are still in place and the statement
    // can be stepped again.
    const Error e = engineError(m_db, rc, m_path);
    sqlite3_reset(m_st);
    stopped();
    throw e;
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_st);
    // sqlite3_reset keeps the bound values, so they are cleared as well: parameters not bound
    // again before the next run are NULL.
    sqlite3_clear_bindings(m_st);
    stopped();
}

// Connects and builds the engine. Until the engine exists the raw handle is closed here by hand;
// afterwards its destructor does that, also when the first read below throws.
std::unique_ptr<Engine> openWith(const QString& path, int flags, const OpenOptions& options)
{
    sqlite3* db = nullptr;
    // Shared by all connections of the process and set before connecting, so it already holds for
    // the first temporary file. Without a positive size the limit in force stays.
    if (options.workingMemoryBytes > 0) tempFileLimit = options.workingMemoryBytes;
    tempLimitHit = false;
    const int rc = sqlite3_open_v2(sqlitePath(path).constData(), &db, flags, boundedVfsName());
    if (rc != SQLITE_OK) {
        const Error e = engineError(db, rc, path);
        // SQLite usually returns a handle even when opening fails; it carries the error text and
        // still has to be closed.
        sqlite3_close_v2(db);
        throw e;
    }
    std::unique_ptr<SqliteEngine> engine;
    try {
        engine = std::make_unique<SqliteEngine>(db, path, options);
    } catch (...) {
        // A constructor that throws leaves no object whose destructor could close the connection.
        sqlite3_close_v2(db);
        throw;
    }
    engine->exec(QStringLiteral("SELECT count(*) FROM sqlite_schema")); // reads the header now
    return engine;
}

} // namespace

// Opens an existing database after checking what the path is, so that the common mistakes get
// their own error kinds instead of a general one from SQLite.
std::unique_ptr<Engine> Engine::openFile(const QString& path, const OpenOptions& options)
{
    QFileInfo info(path);
    if (!info.exists()) throw Error(Kind::Missing, path);
    if (info.isDir()) throw Error(Kind::IsFolder, path);
    // Opening a pipe or a device would wait for ever, or read what is no file.
    if (!info.isFile()) throw Error(Kind::NotAFile, path);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw Error(Kind::CannotOpen, path, {f.errorString()});
    // The header of an SQLite file is 100 bytes long; a shorter file simply yields fewer, and the
    // size test below guards the look at the other format.
    const QByteArray head = f.read(100);
    f.close();
    if (head.size() >= 19 && head.startsWith(QByteArray("\x00\x01\x00\x00", 4)) && head.mid(4, 15) == "Standard Jet DB")
        throw Error(Kind::ForeignFormat, path, {QStringLiteral("Jet")});
    // The 16 bytes include the closing zero. An empty file is refused here, although SQLite itself
    // would take it for a new database.
    if (!head.startsWith(QByteArray("SQLite format 3\0", 16)))
        throw Error(Kind::NotADatabase, path, {QStringLiteral("SQLite")});
    // Without the CREATE flag, a file that vanishes after the checks gives an error instead of a
    // new empty database. NOMUTEX means that the connection may be used by one thread at a time.
    return openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, options);
}

// SQLite writes no header until the first change, so the new file has to get some content before
// openFile will accept it.
std::unique_ptr<Engine> Engine::createFile(const QString& path)
{
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) throw Error(Kind::AlreadyExists, path);
    return openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, OpenOptions{});
}

void Engine::removeFile(const QString& path)
{
    // A journal or WAL left behind could be applied to a new database created under the same name,
    // so these go with the file. Close the connections to it first; names that do not exist are
    // passed over.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
}

} // namespace db
