/*
 * Describes the catalogue's tables as data and derives from them the statements that create them,
 * next to the ones that read, search and add records. One builder walks the tables and asks a
 * function passed to it for each column's type, so the local and the server schema name the same
 * tables and columns and differ in types, apart from the server's extra `image`. Nothing is run
 * here: callers get SQL text, names and values.
 */
#include "data/schema/CatalogueSchema.h"

#include "kit/db/Engine.h"
#include "kit/db/TextOrder.h"

namespace catalogue {

using K = db::Field::Kind;

// Built on first use and kept until the program ends, so references to it stay valid. `tip` and
// `mesto` hold text of their own, not ids of rows in the two list tables. The order of the columns
// is relied on by code that takes fields by index.
const Table& catalogueTable()
{
    static const Table t{"BD",
                         {{"id", K::AutoInc, nullptr, 5, false},
                          {"Naimenovanie", K::WideString, "Наименование", 35, true},
                          {"tip", K::WideString, "Тип", 39, true},
                          {"kolvo", K::Integer, "Количество", 11, true},
                          {"zena", K::BCD, "Цена (шт)", 11, true},
                          {"mesto", K::WideString, "Место", 30, true},
                          {"other", K::WideMemo, nullptr, 50, false}}};
    return t;
}

const Table& typeTable()
{
    static const Table t{"Tip", {{"id", K::AutoInc, nullptr, 0, false}, {"Tip", K::WideString, "ТИП", 67, true}}};
    return t;
}

const Table& placeTable()
{
    static const Table t{"Mesto",
                         {{"Id", K::AutoInc, nullptr, 0, false}, {"mesto", K::WideString, "МЕСТО ХРАНЕНИЯ", 67, true}}};
    return t;
}

const std::vector<const Table*>& tables()
{
    static const std::vector<const Table*> all = {&catalogueTable(), &typeTable(), &placeTable()};
    return all;
}

namespace {

QString declaration(K kind)
{
    switch (kind) {
    // In SQLite, AUTOINCREMENT keeps the id of a deleted row from being given to a new one.
    case K::AutoInc: return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    case K::Integer: return QStringLiteral("INTEGER");
    case K::BCD: return QStringLiteral("CURRENCY");
    case K::WideString: return QStringLiteral("VARCHAR(255) COLLATE NOCASE");
    case K::WideMemo: return QStringLiteral("TEXT COLLATE NOCASE");
    }
    return QString();
}

// Exact money and numbered keys; names unquoted, so the server keeps them in lower case.
QString serverDeclaration(K kind)
{
    // The switch has no default label, so a compiler can warn when a Kind is added without a type
    // here.
    switch (kind) {
    case K::AutoInc: return QStringLiteral("serial PRIMARY KEY");
    case K::Integer: return QStringLiteral("integer");
    // Four decimals are kept exactly, with up to fifteen digits before the point: 0.1 is stored as
    // 0.1000, not as a binary fraction.
    case K::BCD: return QStringLiteral("numeric(19,4)");
    case K::WideString: return QStringLiteral("varchar(255)");
    case K::WideMemo: return QStringLiteral("text");
    }
    return QString();
}

// For Tip and the local types this yields "CREATE TABLE Tip (id INTEGER PRIMARY KEY AUTOINCREMENT,
// Tip VARCHAR(255) COLLATE NOCASE);", and the tables follow one another in a single string.
QString tablesSql(QString (*declare)(K))
{
    QString sql;
    for (const Table* t : tables()) {
        QStringList cols;
        for (const Column& c : t->columns) cols << QLatin1String(c.name) + u' ' + declare(c.kind);
        sql += QStringLiteral("CREATE TABLE %1 (%2);").arg(QLatin1String(t->name), cols.join(QStringLiteral(", ")));
    }
    return sql;
}

// The column name goes into the statement as it is, so it has to be one of the schema's own names.
QString ordered(const char* column)
{
    return QStringLiteral("ORDER BY %1 COLLATE %2").arg(QLatin1String(column), QLatin1String(db::TextCollation));
}

} // namespace

// NOCASE is the engine's own, ASCII-only one, for other tools; our statements ask for our order
// themselves. No index on the text columns: nothing in the program needs one.
QString schemaSql() { return tablesSql(declaration); }

// The key over (id, slot) is required by the ON CONFLICT (id, slot) with which ServerPictureStore
// saves; without it that statement fails.
QString serverSchemaSql()
{
    return tablesSql(serverDeclaration)
           + QStringLiteral("CREATE TABLE image (id integer NOT NULL, slot smallint NOT NULL, jpeg bytea NOT NULL,"
                            " PRIMARY KEY (id, slot));");
}

// The space ending the first line keeps BD and ORDER apart however the lines are joined.
QStringList allRowsSql() { return {QStringLiteral("SELECT * FROM BD "), ordered("Naimenovanie")}; }
QStringList typeListSql() { return {QStringLiteral("SELECT * FROM Tip ") + ordered("Tip")}; }
QStringList placeListSql() { return {QStringLiteral("SELECT * FROM Mesto ") + ordered("Mesto")}; }

// The pattern is the function's first argument and the column its second; the name after the colon
// must stay equal to what searchParameter returns.
QStringList searchSql()
{
    return {
        QStringLiteral("SELECT * FROM BD WHERE %1(:Naimenovanie, Naimenovanie) ").arg(QLatin1String(db::LikeFunction))
        + ordered("Naimenovanie")};
}

QString searchParameter() { return QStringLiteral("Naimenovanie"); }

// The limit counts UTF-8 bytes, both percent signs included: "реле" is four letters of two bytes
// each, so its pattern takes 10.
db::Value searchPattern(const QString& fragment)
{
    const QString pattern = u'%' + fragment + u'%';
    if (std::size_t(pattern.toUtf8().size()) > db::text::MaxLikePatternBytes)
        throw kit::Error(kit::Error::Kind::PatternTooLong, QString(), {QString::number(db::text::MaxLikePatternBytes)});
    return db::Value::text(pattern);
}

// `id` is left out, so the database numbers the new row itself.
QString insertRecordSql()
{
    return QStringLiteral(
        "INSERT INTO BD (Naimenovanie, tip, kolvo, zena, mesto, other) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
}

} // namespace catalogue
