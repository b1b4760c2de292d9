/*
 * Checks by example how a program path becomes a title and when a message gets a closing full
 * stop.
 */
#include "kit/widgets/ErrorReport.h"

#include <QString>
#include <gtest/gtest.h>

TEST(ErrorReport, TitleAndFullStopRules)
{
    EXPECT_EQ(widgets::applicationTitleFor(QStringLiteral("/opt/x/Vantorel_2021")), QStringLiteral("Vantorel_2021"));
    EXPECT_EQ(widgets::applicationTitleFor(QStringLiteral("/opt/x/VANTOREL.DB.exe")), QStringLiteral("Vantorel"));
    EXPECT_EQ(widgets::applicationTitleFor(QStringLiteral("forms_TESTS")), QStringLiteral("forms_tests"));
    // Empty text stays empty. A letter, colon, question mark or slash at the end gets a stop; the
    // other endings listed here are left alone.
    const char* cases[][2] = {
        {"", ""},       {"Ошибка", "Ошибка."}, {"Ошибка.", "Ошибка."}, {"Ошибка!", "Ошибка!"},
        {"(a)", "(a)"}, {"a,", "a,"},          {"a ", "a "},           {"a-", "a-"},
        {"a:", "a:."},  {"a\"", "a\""},        {"a?", "a?."},          {"a/", "a/."},
    };
    for (auto& c : cases) EXPECT_EQ(widgets::withFullStop(QString::fromUtf8(c[0])), QString::fromUtf8(c[1])) << c[0];
}
