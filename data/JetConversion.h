#pragma once
#include <QString>

// Turning the old program's Jet catalogue, found where ours belongs, into one of ours in place.

// The catalogue tool that does the reading; beside the executable unless a test points elsewhere.
QString Catalogue_Tool();
void Set_Catalogue_Tool(const QString& path);

// Where the Jet file is kept after the conversion: BD.bin → BD.jet.bak in the same folder.
QString Jet_Backup_Path(const QString& catalogue);

// Converts the Jet file `catalogue` into a catalogue of ours under the same name, keeping the Jet
// file at Jet_Backup_Path. Throws db::Error with a message for the user; then the Jet file is
// still at `catalogue` and nothing else is left behind.
void Convert_Jet_Catalogue(const QString& catalogue);
