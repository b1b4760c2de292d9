#pragma once

class QWidget;

namespace widgets {

// What Esc and Enter do in a window once its controls have passed them on: nothing, the
// window's own default (a dialog closes on Esc), or, for Enter, a press of the focused push
// button, as a Windows user expects of a button that has the focus.
enum class EscKey { Default, Nothing };
enum class EnterKey { Default, Nothing, PressFocusedButton };
void setWindowKeys(QWidget* window, EscKey esc, EnterKey enter);

} // namespace widgets
