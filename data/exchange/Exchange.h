#pragma once
#include "data/exchange/Csv.h"
#include "kit/db/Value.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace db {
class Engine;
class Query;
} // namespace db

// The catalogue in and out of spreadsheets: CSV both ways, .xlsx out.
namespace exchange {

enum class Column { Id, Name, Type, Quantity, Price, Place, Notes };
inline constexpr int ColumnCount = 7;
QString columnTitle(Column c);     // what an export writes in its header
QString columnFieldName(Column c); // the catalogue's column, also accepted as a title

// One cell of a row to export. Text is UTF-8 and lives until the next row.
struct Cell {
    enum class Kind { Null, Integer, Money, Text } kind = Kind::Null;
    std::int64_t number = 0; // the integer, or money in ten-thousandths
    std::string_view text;
};
using Row = std::array<Cell, ColumnCount>; // indexed by Column
using RowSink = std::function<void(const Row&)>;
using RowSource = std::function<void(const RowSink&)>;

// Every catalogue row in name order.
RowSource catalogueRows(db::Engine& engine);
// The rows a query holds now, in its order (a search result stays a search result).
RowSource queryRows(const db::Query& query);

enum class Format { Csv, Xlsx };
// By the file's ending; anything but .csv and .xlsx is refused.
Format formatOf(const QString& path);

struct ExportOptions {
    bool withId = true;
    char separator = ';';
    char decimal = ','; // the CSV's decimal separator
    bool overwrite = false;
};
// The decimal separator of the user's locale, as CSV exports use it by default.
char localeDecimal();

// Writes the rows to `path` (CSV or .xlsx by its ending); returns how many. The file appears
// whole or not at all.
std::int64_t exportTable(const RowSource& rows, const QString& path, const ExportOptions& options);

enum class ImportMode {
    Add,         // rows are added; an id that exists already refuses the row
    Update,      // a row whose id exists updates that record; others are added
    MergeByName, // a row whose name matches a record's adds its quantity there; others are added
};

struct ImportOptions {
    ImportMode mode = ImportMode::Add;
    csv::Encoding encoding = csv::Encoding::Auto;
    char separator = 0; // 0: taken from the header line
};

struct ImportPlan {
    struct Change {
        enum class Kind { Insert, Update, AddQuantity } kind = Kind::Insert;
        int line = 0;
        std::int64_t id = 0; // the record to change; for an insert the id to give it, 0 for a new one
        int mergeInto = -1;  // an earlier insert of this import that takes the quantity instead
        std::array<bool, ColumnCount> present{};
        std::array<db::Value, ColumnCount> values;
    };

    std::int64_t read = 0, added = 0, updated = 0, refused = 0;
    QStringList problems; // the first reasons, each with its line
    QStringList unknownColumns;
    QStringList newTypes, newPlaces;
    csv::Encoding encoding = csv::Encoding::Utf8;
    char separator = ';';
    std::vector<Change> changes;

    bool acceptable() const { return refused == 0; }
    // "rows read N, added N, updated N, refused N"
    QString oneLine() const;
    // For the question before an import is written: counts, first reasons, unknown columns.
    QString summary() const;
};

// Reads and checks a table against the catalogue; writes nothing. A file that cannot be taken
// at all (unreadable, no name column, two columns of one meaning) throws kit::Error.
ImportPlan planImport(db::Engine& engine, const QString& path, const ImportOptions& options);
// Plans again and writes in one transaction, only when no row is refused. With `confirmed`, the
// fresh plan must count as the confirmed one did, or nothing is written and kit::Error is thrown.
ImportPlan runImport(db::Engine& engine, const QString& path, const ImportOptions& options,
                     const ImportPlan* confirmed = nullptr);

// True when two names are the same to the name search: letter case is ignored as it ignores it.
bool sameName(std::string_view a, std::string_view b);

} // namespace exchange
