#pragma once
#include <QString>
#include <cstdint>

namespace db {
class Engine;
}

// A catalogue and its pictures in one zip: the catalogue file at the top, the slot folders as
// IMAGE/1 and IMAGE/2 beside it, as the program keeps them in its own folder.
namespace backup {

struct Summary {
    QString catalogueName;
    std::int64_t rows = 0;
    int pictures = 0;
};

// The folder that holds IMAGE/1 and IMAGE/2 for a catalogue file: its own folder.
QString imageRootBeside(const QString& cataloguePath);

// Copies the open catalogue with the engine's online backup (a writer elsewhere is waited for,
// never copied half-way) and every file of `imageRoot`/IMAGE/1 and /2 into `zipPath`. The zip
// appears whole or not at all; an existing one is replaced only with `overwrite`.
Summary write(db::Engine& source, const QString& catalogueName, const QString& imageRoot, const QString& zipPath,
              bool overwrite);

// Unpacks a backup into `folder`, which must be empty or absent; checks every name before
// writing anything and the catalogue after. On failure the folder is left as empty as it was.
Summary restore(const QString& zipPath, const QString& folder);

} // namespace backup
