#pragma once
#include <QString>
#include <stdexcept>

namespace kit {

// Carries a user-facing text; what() is UTF-8 so any std::exception catcher can show it.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

} // namespace kit
