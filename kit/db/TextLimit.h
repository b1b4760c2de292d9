#pragma once
#include <QStringView>

namespace db {

// A text field holds at most this many UTF-16 code units, as the old file format counts them.
inline constexpr qsizetype TextFieldUnits = 255;

// How many of the first `units` code units of `text` can be kept without splitting a character:
// `units`, or one less where that would cut a surrogate pair in two.
inline qsizetype wholeUnits(QStringView text, qsizetype units)
{
    if (units >= text.size()) return text.size();
    if (units <= 0) return 0;
    return text[units - 1].isHighSurrogate() && text[units].isLowSurrogate() ? units - 1 : units;
}

} // namespace db
