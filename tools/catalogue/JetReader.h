#pragma once
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

// Reading tables out of a Microsoft Jet 4.0 file (the old program's catalogues), value by value
// as stored: text as its UTF-16 code units, currency as its 64-bit count of ten-thousandths.
namespace jet {

enum class Kind : std::uint8_t { Null, Integer, Money, Text };

struct Cell {
    Kind kind = Kind::Null;
    std::int64_t number = 0; // Integer, or Money in ten-thousandths
    std::u16string text;     // exactly as stored, even if it is not valid UTF-16
};

struct ColumnWanted {
    QString name; // matched without regard to letter case
    Kind kind;    // Integer, Money or Text
};

struct TableWanted {
    QString name; // matched without regard to letter case
    std::vector<ColumnWanted> columns;
};

struct Table {
    std::vector<std::vector<Cell>> rows; // cells in the order of TableWanted::columns
    std::vector<QString> otherColumns;   // columns of the old table nobody asked for
};

// Reads every row of each wanted table, in file order. Opens `path` read-only. Throws db::Error
// with a message for the user if the file is not a Jet 4.0 database, is damaged, or lacks a table
// or column. The reading runs in a child process, so a damaged file cannot take this one down.
std::vector<Table> read(const QString& path, const std::vector<TableWanted>& wanted);

#ifdef _WIN32
// On Windows the reading runs in the tool, started with this hidden command; it reads the request
// from its input and writes the answer to its output, and returns the exit status.
inline constexpr const char* childCommand = "--jet-reader-child";
int serveChildRequest();
#endif

} // namespace jet
