/*
 * Decides which catalogue the program uses and builds the data module over it. The connection
 * string names a PostgreSQL server when an override or DATA/BD.server gives one, and otherwise the
 * SQLite file in the application folder. TFDM's constructor creates one connection, three queries
 * with their fields and a data source for each query, but opens none of them. Its destructor
 * closes the queries and then the connection.
 */
#include "data/Unit_FDM.h"
#include "kit/db/Error.h"

#include "data/CatalogueSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

// The constructor does not set this pointer; the destructor clears it only if it points at the
// object being destroyed.
TFDM* FDM = nullptr;

namespace {
// A function-local static is built on first use, so the override can be set at any point of
// start-up.
QString& serverOverride()
{
    static QString server;
    return server;
}

QString& folderOverride()
{
    static QString folder;
    return folder;
}
} // namespace

QString Application_Folder()
{
    QString f = folderOverride().isEmpty() ? QCoreApplication::applicationDirPath() : folderOverride();
    // Callers append relative paths directly, so the slash is guaranteed here: "/opt/app" gives
    // "/opt/app/DATA/BD.bin".
    if (!f.endsWith(u'/')) f += u'/';
    return f;
}

void Set_Application_Folder(const QString& folder) { folderOverride() = folder; }

// Blank text trims to empty, which removes the override and lets DATA/BD.server decide again.
void Set_Catalogue_Server(const QString& connection) { serverOverride() = connection.trimmed(); }

// An empty result means the local file. Only a missing BD.server leads there: one that is
// unreadable or holds nothing but notes throws, so a broken server setup does not silently open
// the local catalogue.
QString Catalogue_Server()
{
    if (!serverOverride().isEmpty()) return serverOverride();
    const QString path = Application_Folder() + QStringLiteral("DATA/BD.server");
    QFile f(path);
    if (!f.exists()) return QString();
    if (!f.open(QIODevice::ReadOnly))
        throw db::Error(QStringLiteral("Не удаётся прочитать файл \"%1\": %2").arg(path, f.errorString()));
    // Lines starting with '#' are notes for whoever set the file up.
    QStringList parts;
    // The settings may be spread over lines: "host=a", "# note" and "dbname=b" become "host=a
    // dbname=b". Trimming also drops the carriage return of Windows line ends.
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QString l = QString::fromUtf8(line).trimmed();
        if (!l.isEmpty() && !l.startsWith(u'#')) parts << l;
    }
    if (parts.isEmpty())
        throw db::Error(QStringLiteral("Файл \"%1\" пуст: в нём должна быть строка подключения к серверу.").arg(path));
    return parts.join(u' ');
}

QString Catalogue_Connection_String()
{
    const QString server = Catalogue_Server();
    if (!server.isEmpty()) return QStringLiteral("Provider=PostgreSQL;Data Source=") + server;
    return QStringLiteral("Provider=SQLite;Data Source=") + Application_Folder()
           + QStringLiteral("DATA/BD.bin;Mode=ReadWrite;Persist Security Info=False");
}

QStringList Catalogue_All_Rows_Sql() { return catalogue::allRowsSql(); }

namespace {

// The field objects of one table, named after their query ("ADOQuery1" + "kolvo").
std::vector<db::Field*> addFields(db::Query* q, const catalogue::Table& t)
{
    // Keeps the order of t.columns, which the constructor relies on when it picks fields by
    // position.
    std::vector<db::Field*> fields;
    for (const catalogue::Column& c : t.columns) {
        db::Field& f = q->addField(q->objectName() + QLatin1String(c.name), QLatin1String(c.name), c.kind);
        // A null caption or a zero width leaves the field's own default in place.
        if (c.caption) f.setDisplayLabel(QString::fromUtf8(c.caption));
        if (c.displayWidth) f.setDisplayWidth(c.displayWidth);
        f.setVisible(c.visible);
        fields.push_back(&f);
    }
    return fields;
}

db::Query* newQuery(QObject* owner, const char* name, db::Connection* c, const QStringList& sql)
{
    auto* q = new db::Query(owner);
    // Must be set before addFields, which builds the field names from it.
    q->setObjectName(QLatin1String(name));
    q->setConnection(c);
    q->setSql(sql);
    return q;
}

} // namespace

TFDM::TFDM(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("FDM"));

    ADOConnection1 = new db::Connection(this);
    ADOConnection1->setObjectName(QStringLiteral("ADOConnection1"));

    ADOQuery1 = newQuery(this, "ADOQuery1", ADOConnection1, catalogue::allRowsSql());
    // The indexes below follow the column order of catalogueTable(), and [] checks no bounds:
    // reordering columns there means changing these lines too.
    const auto bd = addFields(ADOQuery1, catalogue::catalogueTable());
    ADOQuery1id = bd[0];
    ADOQuery1Naimenovanie = bd[1];
    ADOQuery1tip = bd[2];
    ADOQuery1kolvo = bd[3];
    ADOQuery1zena = bd[4];
    ADOQuery1mesto = bd[5];
    ADOQuery1other = bd[6];

    ADOQuery_Tip = newQuery(this, "ADOQuery_Tip", ADOConnection1, catalogue::typeListSql());
    const auto tip = addFields(ADOQuery_Tip, catalogue::typeTable());
    ADOQuery_Tipid = tip[0];
    ADOQuery_TipTip = tip[1];

    ADOQuery_Mesto = newQuery(this, "ADOQuery_Mesto", ADOConnection1, catalogue::placeListSql());
    const auto mesto = addFields(ADOQuery_Mesto, catalogue::placeTable());
    ADOQuery_MestoId = mesto[0];
    ADOQuery_Mestomesto = mesto[1];

    DataSource1 = new db::DataSource(ADOQuery1, this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    DataSource_Tip = new db::DataSource(ADOQuery_Tip, this);
    DataSource_Tip->setObjectName(QStringLiteral("DataSource_Tip"));
    DataSource_Mesto = new db::DataSource(ADOQuery_Mesto, this);
    DataSource_Mesto->setObjectName(QStringLiteral("DataSource_Mesto"));
}

TFDM::~TFDM()
{
    // Pending rows are discarded, never stored, when the program ends.
    ADOQuery1->close();
    ADOQuery_Tip->close();
    ADOQuery_Mesto->close();
    // Closed last, since all three queries work through it.
    ADOConnection1->close();
    if (FDM == this) FDM = nullptr;
}
