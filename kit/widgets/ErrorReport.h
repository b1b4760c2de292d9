#pragma once
#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace widgets {

// The title of the error report: the executable's file name without its folder, cut at its
// first full stop, with every letter after the first in lower case.
QString applicationTitle();
QString applicationTitleFor(const QString& executablePath);

// Appends a full stop unless the text is empty, already ends in one, or ends in a character
// below it ('!', ')', ',', a blank ...).
QString withFullStop(const QString& text);

// The standard error report: the text, an error icon and OK, titled with applicationTitle().
void showErrorReport(const QString& text);

// Tests may replace what the report does (for instance, record the text instead of a box).
using ErrorReporter = std::function<void(const QString&)>;
void setErrorReporter(ErrorReporter reporter);

// Runs an action the way every handler runs: an exception ends it and reaches the report;
// none unwinds further.
template <class F>
void guarded(F&& action) noexcept
{
    try {
        std::forward<F>(action)();
    } catch (const std::exception& e) {
        showErrorReport(QString::fromUtf8(e.what()));
    } catch (...) {
        showErrorReport(QCoreApplication::translate("widgets", "Unknown error"));
    }
}

// connect() whose slot runs guarded; a slot may take the signal's arguments or none.
template <class Sender, class Owner, class... Args, class Slot>
QMetaObject::Connection connectGuarded(Sender* sender, void (Owner::*signal)(Args...), QObject* context, Slot slot)
{
    return QObject::connect(sender, signal, context, [slot = std::move(slot)](Args... args) mutable {
        guarded([&] {
            if constexpr (std::is_invocable_v<Slot&, Args...>) slot(args...);
            else slot();
        });
    });
}

} // namespace widgets
