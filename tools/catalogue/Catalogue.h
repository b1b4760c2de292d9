#pragma once
#include <QString>
#include <cstdint>
#include <functional>

namespace db {
class Engine;
}

// Making catalogue files: the schema the program expects, a demo set and generated rows.
namespace catalogue {

// A new file with the three empty tables. Refuses an existing file; removes a half-made one.
void create(const QString& path);
// A new file holding about fifty realistic parts, with their types and places in the lists.
void createDemo(const QString& path);
// A new file holding `rows` deterministic parts, for benchmarks.
void createGenerated(const QString& path, std::int64_t rows);

// Creates `path` with the empty tables and lets `fill` add rows, all in one transaction. Refuses an
// existing file; on any failure no file stays behind. A server target gets the tables in its
// database, which must hold no catalogue yet; on failure nothing is left there.
void build(const QString& path, const std::function<void(db::Engine&)>& fill);

// Whether a target names a server rather than a file, by db::Location::parse's rule.
bool isServer(const QString& target);

} // namespace catalogue
