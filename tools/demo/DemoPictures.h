#pragma once
#include <QImage>
#include <QString>

// Pictures for the demo catalogue, drawn by us: a labelled card as a part's appearance and,
// where its package is known, a drawing of the package with its pin numbers as its pinout.
namespace catalogue {

// Writes both pictures of every part in the catalogue file into IMAGE/1 and IMAGE/2 beside
// it, as the program would save them. A picture file already there is kept. Returns how
// many files were written.
int writeDemoPictures(const QString& catalogueFile);

QImage demoAppearance(const QString& name, const QString& type, const QString& notes);
// Null when the part's package is not one we draw.
QImage demoPinout(const QString& name);

} // namespace catalogue
