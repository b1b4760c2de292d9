/*
 * Decides which database the program works on and builds the data objects its windows use. A
 * server named for the run comes first, then the one in DATA/BD.server, and with neither the file
 * DATA/BD.bin. Both overrides are held for the whole process, so they have to be set before
 * location is called. The constructor of CatalogueData sets up the connection, the queries, their
 * fields and the data sources from the shared schema and opens none of them.
 */
#include "data/schema/CatalogueData.h"
#include "kit/db/Error.h"

#include "data/schema/CatalogueSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <initializer_list>

namespace {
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

namespace catalogue {

// The trailing slash is guaranteed, so callers append relative paths directly: "/opt/app" leads to
// "/opt/app/DATA/BD.bin".
QString applicationFolder()
{
    QString f = folderOverride().isEmpty() ? QCoreApplication::applicationDirPath() : folderOverride();
    if (!f.endsWith(u'/')) f += u'/';
    return f;
}

void setApplicationFolder(const QString& folder) { folderOverride() = folder; }

// Trimming makes a blank argument count as not set, so BD.server is consulted again.
void setServer(const QString& connection) { serverOverride() = connection.trimmed(); }

// An empty result means there is no server and the local file is to be used. A BD.server that
// exists but cannot be read, or holds no usable line, throws instead of quietly falling back to
// the local file.
QString server()
{
    if (!serverOverride().isEmpty()) return serverOverride();
    const QString path = applicationFolder() + QStringLiteral("DATA/BD.server");
    QFile f(path);
    if (!f.exists()) return QString();
    if (!f.open(QIODevice::ReadOnly))
        throw db::Error(QStringLiteral("Не удаётся прочитать файл \"%1\": %2").arg(path, f.errorString()));
    // Lines starting with '#' are notes for whoever set the file up.
    QStringList parts;
    // A connection string may be spread over several lines: "host=a" and "dbname=b" become "host=a
    // dbname=b". Trimming also removes the CR of Windows line ends.
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QString l = QString::fromUtf8(line).trimmed();
        if (!l.isEmpty() && !l.startsWith(u'#')) parts << l;
    }
    if (parts.isEmpty())
        throw db::Error(QStringLiteral("Файл \"%1\" пуст: в нём должна быть строка подключения к серверу.").arg(path));
    return parts.join(u' ');
}

db::Location location()
{
    // The qualification is needed: the new variable hides the function of the same name already in
    // its own initialiser.
    const QString server = catalogue::server();
    if (!server.isEmpty()) return db::Location::server(server);
    return db::Location::file(applicationFolder() + QStringLiteral("DATA/BD.bin"));
}

} // namespace catalogue

namespace {

// The field objects of one table, in its column order, each named as the member that holds it.
std::vector<db::Field*> addFields(db::Query* q, const catalogue::Table& t, std::initializer_list<const char*> names)
{
    // Names pair with columns by position, and a column left without one goes by its own name. The
    // result keeps the column order, which the constructor's indexes depend on.
    std::vector<db::Field*> fields;
    auto name = names.begin();
    for (const catalogue::Column& c : t.columns) {
        const QString objectName = name != names.end() ? QLatin1String(*name++) : QLatin1String(c.name);
        db::Field& f = q->addField(objectName, QLatin1String(c.name), c.kind);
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
    q->setObjectName(QLatin1String(name));
    q->setConnection(c);
    q->setSql(sql);
    return q;
}

} // namespace

CatalogueData::CatalogueData(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("catalogueData"));

    connection = new db::Connection(this);
    connection->setObjectName(QStringLiteral("connection"));

    parts = newQuery(this, "parts", connection, catalogue::allRowsSql());
    const auto bd =
        addFields(parts, catalogue::catalogueTable(),
                  {"partId", "partName", "partType", "partQuantity", "partPrice", "partPlace", "partNotes"});
    // Index 0 is `id` and index 6 is `other`, as catalogueTable lists them; reordering the columns
    // there shifts what these members point to, with no error at compile time.
    partId = bd[0];
    partName = bd[1];
    partType = bd[2];
    partQuantity = bd[3];
    partPrice = bd[4];
    partPlace = bd[5];
    partNotes = bd[6];

    types = newQuery(this, "types", connection, catalogue::typeListSql());
    const auto tip = addFields(types, catalogue::typeTable(), {"typeId", "typeName"});
    typeId = tip[0];
    typeName = tip[1];

    places = newQuery(this, "places", connection, catalogue::placeListSql());
    const auto mesto = addFields(places, catalogue::placeTable(), {"placeId", "placeName"});
    placeId = mesto[0];
    placeName = mesto[1];

    partsSource = new db::DataSource(parts, this);
    partsSource->setObjectName(QStringLiteral("partsSource"));
    typesSource = new db::DataSource(types, this);
    typesSource->setObjectName(QStringLiteral("typesSource"));
    placesSource = new db::DataSource(places, this);
    placesSource->setObjectName(QStringLiteral("placesSource"));
}

// These closes run while all the objects still exist, because QObject deletes its children only
// after this body; the queries go before the connection they use.
CatalogueData::~CatalogueData()
{
    // Pending rows are discarded, never stored, when the program ends.
    parts->close();
    types->close();
    places->close();
    connection->close();
}
