#pragma once
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QSize>

class QWidget;

namespace theme {

// Registers Tahoma from fonts-wine, whose folder fontconfig does not search. Safe to call
// again; returns whether Tahoma is available afterwards.
bool registerFonts();
// Tahoma at pixel size 11, or the system sans at that size where Tahoma is missing.
QFont defaultFont();
// Tahoma (or the fallback) at a pixel size; bold from another face where Tahoma's bold would
// look regular at that size.
QFont tahoma(int pixelSize, bool bold = false);

// The colour of links and of text: the active skin's, else the application's window text.
QColor linkColour();
QColor textColour();
// The text colour of data grids: the skin's, else the grids' own light grey on black.
QColor gridTextColour();

// Controls that have colours of their own while no skin is on. The helper owns the widget's
// style sheet; a skin going on clears it and going off puts it back.
enum class Role {
    DataGrid,      // black cells, light text, dark gradient title row and indicator column
    RecordEdit,    // the record editor's edit boxes: black with window-text colour
    DetailCaption, // detail caption labels: Tahoma 8pt bold
};
void applyOwnColours(QWidget* widget, Role role);
// Brings every widget given a role in line with whether a skin is on.
void refreshOwnColours();

// A vector glyph for a data navigator button in the skin's text colour (window text while
// no skin is on). The button is given by its place in the navigator's bar, so the theme needs
// nothing of the widget kit; only the first navigatorGlyphCount have a glyph, others none.
constexpr int navigatorGlyphCount = 10;
QIcon navigatorGlyph(int button);

enum class Icon {
    Zoom,        // 32×32 magnifying glass with a blue plus
    OpenFolder,  // 32×32 yellow folder with a green arrow
    WasteBin,    // 32×32 grey bin
    Exit,        // 25×25 red arrow entering a door
    Information, // 24×24 blue disc with a white i
    Application, // the program's icon
    About,       // the About window's icon, every size drawn in one .ico
};
QIcon icon(Icon which);
// The size a glyph is drawn for.
QSize naturalSize(Icon which);
// An invalid size means the natural one.
QPixmap pixmap(Icon which, QSize size = {});

} // namespace theme
