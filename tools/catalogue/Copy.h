#pragma once
#include <QString>
#include <cstdint>

namespace catalogue {

struct CopySummary {
    std::int64_t parts = 0, types = 0, places = 0, pictures = 0;
    QString toText() const;
};

// Copies the whole catalogue FROM (a file or a server) into the new catalogue TO, with the same
// ids, counters past them, and the pictures byte for byte. A file catalogue's pictures are the
// slot files under pictureRoot. TO must not hold a catalogue yet; on any failure nothing is left
// there (no file, no tables, no picture files).
CopySummary copy(const QString& from, const QString& to, const QString& pictureRoot);

} // namespace catalogue
