#pragma once
#include <QString>

// Turning the old program's Jet catalogue, found where ours belongs, into one of ours in place.
namespace jetConversion {

// The catalogue tool that does the reading; beside the executable unless a test points elsewhere.
QString catalogueTool();
void setCatalogueTool(const QString& path);

// Where the Jet file is kept after the conversion: BD.bin → BD.jet.bak in the same folder.
QString backupPath(const QString& catalogue);

// Converts the Jet file `catalogue` into a catalogue of ours under the same name, keeping the Jet
// file at backupPath(). Throws db::Error with a message for the user; then the Jet file is
// still at `catalogue` and nothing else is left behind.
void convert(const QString& catalogue);

} // namespace jetConversion
