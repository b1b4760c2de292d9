#pragma once
#include "kit/db/Connection.h"
#include "kit/db/DataSource.h"
#include "kit/db/Query.h"

#include <QObject>

// The data module: the catalogue connection, its three queries, their field objects and data
// sources. Configuration only; the start-up step connects and opens.
class TFDM : public QObject {
    Q_OBJECT
public:
    explicit TFDM(QObject* parent = nullptr);
    ~TFDM() override;

    db::Connection* ADOConnection1;
    db::Query* ADOQuery1;
    db::Query* ADOQuery_Tip;
    db::Query* ADOQuery_Mesto;
    db::DataSource* DataSource1;
    db::DataSource* DataSource_Tip;
    db::DataSource* DataSource_Mesto;

    db::Field* ADOQuery1id;
    db::Field* ADOQuery1Naimenovanie;
    db::Field* ADOQuery1tip;
    db::Field* ADOQuery1kolvo;
    db::Field* ADOQuery1zena;
    db::Field* ADOQuery1mesto;
    db::Field* ADOQuery1other;
    db::Field* ADOQuery_Tipid;
    db::Field* ADOQuery_TipTip;
    db::Field* ADOQuery_MestoId;
    db::Field* ADOQuery_Mestomesto;
};

extern TFDM* FDM;

// The folder of the running executable, with a trailing separator; tests may point it elsewhere.
QString Application_Folder();
void Set_Application_Folder(const QString& folder);

// The connection string for the catalogue beside the executable: the server that DATA/BD.server
// names (a libpq connection string or URI) where that file is, the file DATA/BD.bin otherwise.
QString Catalogue_Connection_String();
// The server named for this run (the command line's --server), or empty; it wins over BD.server.
void Set_Catalogue_Server(const QString& connection);
QString Catalogue_Server();

// The catalogue query's statement at creation and after a reset.
QStringList Catalogue_All_Rows_Sql();
