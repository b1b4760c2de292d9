#pragma once
#include "kit/db/Connection.h"
#include "kit/db/DataSource.h"
#include "kit/db/Query.h"

#include <QObject>

// The catalogue's data as the windows see it: the connection, the parts query with the two lists'
// queries, their fields and data sources. Configuration only; the start-up step connects and opens.
class CatalogueData : public QObject {
    Q_OBJECT
public:
    explicit CatalogueData(QObject* parent = nullptr);
    ~CatalogueData() override;

    db::Connection* connection;
    db::Query* parts;
    db::Query* types;
    db::Query* places;
    db::DataSource* partsSource;
    db::DataSource* typesSource;
    db::DataSource* placesSource;

    db::Field* partId;
    db::Field* partName;
    db::Field* partType;
    db::Field* partQuantity;
    db::Field* partPrice;
    db::Field* partPlace;
    db::Field* partNotes;
    db::Field* typeId;
    db::Field* typeName;
    db::Field* placeId;
    db::Field* placeName;
};

namespace catalogue {

// The folder of the running executable, with a trailing separator; tests may point it elsewhere.
QString applicationFolder();
void setApplicationFolder(const QString& folder);

// The catalogue beside the executable: the server that DATA/BD.server names (a libpq connection
// string or URI) where that file is, the file DATA/BD.bin otherwise, whatever its folder is called.
db::Location location();
// The server named for this run (the command line's --server), or empty; it wins over BD.server.
void setServer(const QString& connection);
QString server();

} // namespace catalogue
