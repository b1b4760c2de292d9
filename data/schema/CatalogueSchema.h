#pragma once
#include "kit/Error.h"
#include "kit/db/Field.h"
#include "kit/db/Value.h"

#include <QString>
#include <QStringList>
#include <vector>

// The catalogue said once: its tables and columns and the statements the program runs on them.
// The program, the catalogue tool, the importer and the benchmarks all take them from here.
namespace catalogue {

struct Column {
    const char* name;
    db::Field::Kind kind;
    const char* caption; // nullptr: none
    int displayWidth;    // 0: not set
    bool visible;
};

struct Table {
    const char* name;
    std::vector<Column> columns; // the key first, then in the order of the field objects
};

// BD, Tip and Mesto, in that order.
const Table& catalogueTable();
const Table& typeTable();
const Table& placeTable();
const std::vector<const Table*>& tables();

// The statements that make a new, empty catalogue.
QString schemaSql();
// The same tables on a server, in its own types, with the pictures' table beside them.
QString serverSchemaSql();

// Every record, by name in our text order. Two lines, as the reset command sets them.
QStringList allRowsSql();
QStringList typeListSql();
QStringList placeListSql();

// The records whose name contains a fragment, by name; the pattern goes into its one parameter.
QStringList searchSql();
QString searchParameter();
// The pattern for a typed fragment; refuses one too long to search, before anything is closed.
db::Value searchPattern(const QString& fragment);

// Adds one record: parameters 1 to 6 are Naimenovanie, tip, kolvo, zena, mesto, other.
QString insertRecordSql();

} // namespace catalogue
