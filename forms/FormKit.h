#pragma once
// What the program's windows share: the product title, the program's own questions and the
// helpers that make their controls.
#include <QPoint>
#include <QRect>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;
namespace widgets {
class DBGrid;
}

namespace forms {

// Title of the main window, and the prefix of the other windows' titles.
inline const char* const productTitle = "Vantorel DB - 2021";
// A secondary window's title: the product title, a slash and the window's purpose.
QString windowTitle(const QString& purpose);
// Title of the program's own questions and notices.
QString attentionTitle();
// "Вы действительно хотите выйти?"; true for OK.
bool askExit(QWidget* parent);

// A control named as its member is, placed when a geometry is given.
template <class W>
W* make(QWidget* parent, const char* name, QRect geometry = {})
{
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    if (geometry.isValid()) w->setGeometry(geometry);
    return w;
}

// A push button that is never a default button; the accessible name says what a glyph shows.
QPushButton* button(QWidget* parent, const char* name, QRect geometry, const QString& caption,
                    const QString& accessible = {});
// A label sized to its text.
QLabel* label(QWidget* parent, const char* name, const QString& text, QPoint at);
// A catalogue grid in the skin's colours, following a change of skin; an editable one (a list)
// edits in place and takes Tab for its cells.
void skinGrid(widgets::DBGrid* grid, bool editable);

// A raised panel.
QFrame* panel(QWidget* parent, const char* name);

} // namespace forms
