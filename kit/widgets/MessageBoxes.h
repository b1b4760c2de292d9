#pragma once
#include <QString>

class QWidget;

namespace widgets {

// A question without icon, OK and Cancel; true only for OK (Esc and the close box are Cancel).
bool askOkCancel(const QString& title, const QString& text, QWidget* parent = nullptr);
// A notice without icon and with OK only.
void notice(const QString& title, const QString& text, QWidget* parent = nullptr);
// The confirmation that data controls ask before they delete a row.
bool confirmDelete(QWidget* parent = nullptr);

} // namespace widgets
