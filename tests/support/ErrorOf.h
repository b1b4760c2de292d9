#pragma once
#include "kit/Error.h"

#include <QString>
#include <functional>

namespace support {

// The text of the kit's error that f throws, "<no error>" when it throws none. Any other
// exception escapes, so the test fails on it instead of comparing its text.
inline QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const kit::Error& e) {
        return e.text();
    }
    return QStringLiteral("<no error>");
}

} // namespace support
