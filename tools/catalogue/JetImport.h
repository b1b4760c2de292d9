#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// Moving a catalogue from the old program's Jet 4.0 file into a new file of ours.
namespace catalogue {

struct ImportSummary {
    struct Table {
        QString name;
        std::int64_t rows = 0;
    };
    std::vector<Table> tables; // BD, Tip, Mesto
    QStringList inexact;       // each value that could not be carried over exactly, and what was stored
    QStringList otherColumns;  // "Table.column" of old columns the new file has no place for

    // The lines vantorel-db prints.
    QString toText() const;
};

// Reads `oldPath` (never writes to it) and creates `newPath` holding every row of BD, Tip and
// Mesto with their ids, so that new records get numbers above every old one. Refuses an existing
// `newPath`. Throws db::Error with a message for the user; then no new file stays behind.
ImportSummary importJet(const QString& oldPath, const QString& newPath);

} // namespace catalogue
