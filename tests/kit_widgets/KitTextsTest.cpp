/*
 * Reads one error message and one button name before and after the program's translator is
 * installed, expecting English first and Russian afterwards.
 */
#include "kit/widgets/DBNavigator.h"
#include "kit/widgets/ErrorReport.h"
#include "translations/Texts.h"

#include <QCoreApplication>
#include <QToolButton>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

// Throws an int, which is no std::exception, to reach the unknown-error text. The reporter holds a
// reference to a local, so it is reset before returning.
QString unknownErrorText()
{
    QString shown;
    widgets::setErrorReporter([&](const QString& text) { shown = text; });
    widgets::guarded([] { throw 42; });
    widgets::setErrorReporter({});
    return shown; // the report adds the full stop
}

// Builds a new navigator on each call, so its names are made under the translator installed at
// that moment.
QString firstButtonName()
{
    widgets::DBNavigator navigator;
    auto* first = navigator.findChild<QToolButton*>(QStringLiteral("First"));
    return first ? first->accessibleName() : QString();
}

} // namespace

// The kit speaks English by itself; the program's translator makes it Russian.
TEST(KitTexts, EnglishByThemselvesRussianWithTheProgram)
{
    EXPECT_EQ(unknownErrorText(), QStringLiteral("Unknown error."));
    EXPECT_EQ(firstButtonName(), QStringLiteral("First record"));
    QTranslator* russian = texts::install(*QCoreApplication::instance());
    ASSERT_NE(russian, nullptr);
    EXPECT_EQ(unknownErrorText(), QStringLiteral("Неизвестная ошибка."));
    EXPECT_EQ(firstButtonName(), QStringLiteral("Первая запись"));
    QCoreApplication::removeTranslator(russian);
    delete russian;
}
