#pragma once
#include <QString>
#include <cstdint>

// Making catalogue files: the schema the program expects, a demo set and generated rows.
namespace catalogue {

// A new file with the three empty tables. Refuses an existing file; removes a half-made one.
void create(const QString& path);
// A new file holding about fifty realistic parts, with their types and places in the lists.
void createDemo(const QString& path);
// A new file holding `rows` deterministic parts, for benchmarks.
void createGenerated(const QString& path, std::int64_t rows);

// The statements `create` runs, in order.
const char* schemaSql();

} // namespace catalogue
