#include "data/schema/CatalogueSchema.h"

#include "kit/db/Engine.h"
#include "kit/db/TextOrder.h"

namespace catalogue {

using K = db::Field::Kind;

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
    switch (kind) {
    case K::AutoInc: return QStringLiteral("serial PRIMARY KEY");
    case K::Integer: return QStringLiteral("integer");
    case K::BCD: return QStringLiteral("numeric(19,4)");
    case K::WideString: return QStringLiteral("varchar(255)");
    case K::WideMemo: return QStringLiteral("text");
    }
    return QString();
}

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

QString ordered(const char* column)
{
    return QStringLiteral("ORDER BY %1 COLLATE %2").arg(QLatin1String(column), QLatin1String(db::TextCollation));
}

} // namespace

// NOCASE is the engine's own, ASCII-only one, for other tools; our statements ask for our order
// themselves. No index on the text columns: nothing in the program needs one.
QString schemaSql() { return tablesSql(declaration); }

QString serverSchemaSql()
{
    return tablesSql(serverDeclaration)
           + QStringLiteral("CREATE TABLE image (id integer NOT NULL, slot smallint NOT NULL, jpeg bytea NOT NULL,"
                            " PRIMARY KEY (id, slot));");
}

QStringList allRowsSql() { return {QStringLiteral("SELECT * FROM BD "), ordered("Naimenovanie")}; }
QStringList typeListSql() { return {QStringLiteral("SELECT * FROM Tip ") + ordered("Tip")}; }
QStringList placeListSql() { return {QStringLiteral("SELECT * FROM Mesto ") + ordered("Mesto")}; }

QStringList searchSql()
{
    return {
        QStringLiteral("SELECT * FROM BD WHERE %1(:Naimenovanie, Naimenovanie) ").arg(QLatin1String(db::LikeFunction))
        + ordered("Naimenovanie")};
}

QString searchParameter() { return QStringLiteral("Naimenovanie"); }

db::Value searchPattern(const QString& fragment)
{
    const QString pattern = u'%' + fragment + u'%';
    if (std::size_t(pattern.toUtf8().size()) > db::text::MaxLikePatternBytes)
        throw kit::Error(kit::Error::Kind::PatternTooLong, QString(), {QString::number(db::text::MaxLikePatternBytes)});
    return db::Value::text(pattern);
}

QString insertRecordSql()
{
    return QStringLiteral(
        "INSERT INTO BD (Naimenovanie, tip, kolvo, zena, mesto, other) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
}

namespace {

// 100000000000 as 100 000 000 000.
QString grouped(const QString& digits)
{
    QString s = digits;
    for (qsizetype i = s.size() - 3; i > 0; i -= 3) s.insert(i, u' ');
    return s;
}

// A server's place ("server:HOST:PORT/DATABASE") as the user reads it; a file's path as it is.
QString placeOf(const QString& path)
{
    if (!path.startsWith(QLatin1String("server:"))) return path;
    const QString rest = path.mid(7);
    const qsizetype slash = rest.lastIndexOf(u'/');
    return QStringLiteral("сервер %1, база данных %2").arg(rest.left(slash), rest.mid(slash + 1));
}

QString describe(kit::Error::Kind kind, const QString& path, const QStringList& a);

} // namespace

QString message(kit::Error::Kind kind, const QString& path, const QStringList& a)
{
    return describe(kind, placeOf(path), a);
}

namespace {

QString describe(kit::Error::Kind kind, const QString& path, const QStringList& a)
{
    using E = kit::Error::Kind;
    // Esc undoes a change in a grid; a window that has its own way names it.
    const QString undo = a.value(0, QStringLiteral("Esc"));
    switch (kind) {
    case E::Message:
    case E::Engine: return a.value(0);
    case E::Missing: return QStringLiteral("Не найден файл базы данных \"%1\".").arg(path);
    case E::IsFolder: return QStringLiteral("\"%1\" — папка, а не файл базы данных.").arg(path);
    case E::NotAFile:
        return QStringLiteral("\"%1\" — не обычный файл (канал, устройство или сокет), а не файл базы данных.")
            .arg(path);
    case E::CannotOpen: return QStringLiteral("Не удаётся открыть файл базы данных \"%1\": %2").arg(path, a.value(0));
    case E::AlreadyExists: return QStringLiteral("Файл \"%1\" уже существует; он не будет перезаписан.").arg(path);
    case E::NotADatabase:
        if (!a.isEmpty())
            return QStringLiteral("Файл \"%1\" не является базой данных %2 и не может быть открыт.")
                .arg(path, a.value(0));
        return QStringLiteral("Файл \"%1\" повреждён или не является базой данных.").arg(path);
    case E::ForeignFormat:
        return QStringLiteral("Файл \"%1\" — база данных Microsoft Jet (Access) прежней версии программы; "
                              "открыть его нельзя. Перенесите каталог командой "
                              "«vantorel-db import-jet СТАРЫЙ_ФАЙЛ НОВЫЙ_ФАЙЛ».")
            .arg(path);
    case E::Busy:
        return QStringLiteral("База данных \"%1\" занята другой программой. Повторите действие позже.").arg(path);
    case E::ReadOnly:
        return QStringLiteral("База данных \"%1\" открыта только для чтения: изменения не сохранены.").arg(path);
    case E::DiskFull:
        return QStringLiteral("Нет места на диске для базы данных \"%1\": изменения не сохранены.").arg(path);
    case E::FileTooLarge:
        return QStringLiteral("Нет места на диске для базы данных \"%1\": файл достиг предельного размера, "
                              "изменения не сохранены.")
            .arg(path);
    case E::WriteFailed:
        return QStringLiteral("Не удалось записать базу данных \"%1\": изменения не сохранены (%2).")
            .arg(path, a.value(0));
    case E::IoFailed: return QStringLiteral("Ошибка чтения или записи базы данных \"%1\": %2").arg(path, a.value(0));
    case E::OutOfMemory:
        return QStringLiteral("Запросу к базе данных \"%1\" не хватило памяти для промежуточных данных: он остановлен, "
                              "каталог не изменён.")
            .arg(path);
    case E::Interrupted: return QStringLiteral("Запрос к базе данных \"%1\" прерван: каталог не изменён.").arg(path);
    case E::NoDataSource: return QStringLiteral("В строке подключения не указан файл базы данных (Data Source).");
    case E::NotATable:
        return QStringLiteral("Каталог \"%1\" не может быть открыт: %2 в нём — %3, а не таблица.")
            .arg(path, a.value(0),
                 a.value(1) == QLatin1String("view") ? QStringLiteral("представление (VIEW)")
                                                     : QStringLiteral("другой объект"));
    case E::KeyNotRowKey:
        return QStringLiteral(
                   "Каталог \"%1\" не может быть открыт: столбец %3 таблицы %2 не является её "
                   "целочисленным первичным ключом (INTEGER PRIMARY KEY), и записи нельзя отличить друг от друга.")
            .arg(path, a.value(0), a.value(1));
    case E::InexactMoney:
        return QStringLiteral("Значение %1 не может быть сохранено точно: дробные суммы допускаются меньше %2.")
            .arg(a.value(0), grouped(a.value(1)));
    case E::NewKeyNotReturned: return QStringLiteral("Запись не сохранена: база данных не выдала номер новой записи.");
    case E::ChangedElsewhere:
        return QStringLiteral("Запись не сохранена: другая программа изменила её после того, как она была "
                              "прочитана. Отмените изменения (%1) и обновите список, чтобы увидеть новые значения.")
            .arg(undo);
    case E::RemovedElsewhere:
        return QStringLiteral("Запись не сохранена: другая программа удалила её после того, как она была прочитана. "
                              "Отмените изменения (%1) и обновите список.")
            .arg(undo);
    case E::PatternTooLong:
        return QStringLiteral("Слишком длинный текст для поиска: можно искать не больше %1 байт "
                              "(около %2 русских букв). Сократите его.")
            .arg(a.value(0))
            .arg(a.value(0).toInt() / 2);
    case E::CannotConnect:
        return QStringLiteral("Не удаётся подключиться к серверу баз данных (%1): %2").arg(path, a.value(0));
    case E::ServerUnreachable: return QStringLiteral("Нет связи с сервером баз данных (%1): %2").arg(path, a.value(0));
    case E::ConnectionLost:
        return QStringLiteral("Связь с сервером баз данных потеряна (%1): изменения не сохранены. "
                              "Повторите действие, когда сервер будет доступен.")
            .arg(path);
    case E::NoServerSupport: return QStringLiteral("Эта сборка программы не умеет подключаться к серверу баз данных.");
    case E::NoBackup: return QStringLiteral("Эту базу данных нельзя скопировать в файл резервной копии.");
    }
    return QString();
}

} // namespace

void installMessages() { kit::Error::setDescriber(message); }

} // namespace catalogue
