#include "app/KitTranslator.h"
#include "kit/widgets/DBNavigator.h"
#include "kit/widgets/ErrorReport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

QString unknownErrorText()
{
    QString shown;
    widgets::setErrorReporter([&](const QString& text) { shown = text; });
    widgets::guarded([] { throw 42; });
    widgets::setErrorReporter({});
    return shown; // the report adds the full stop
}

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
    program::KitTranslator russian;
    QCoreApplication::installTranslator(&russian);
    EXPECT_EQ(unknownErrorText(), QStringLiteral("Неизвестная ошибка."));
    EXPECT_EQ(firstButtonName(), QStringLiteral("Первая запись"));
    QCoreApplication::removeTranslator(&russian);
}

// A text the kit shows that the program does not translate would reach a user in English.
TEST(KitTexts, EveryKitTextHasRussian)
{
    const QRegularExpression call(
        QStringLiteral(R"re((?:translate|QT_TRANSLATE_NOOP)\(\s*"(\w+)",\s*"((?:[^"\\]|\\.)*)"\s*[,)])re"));
    const QStringList english = {QStringLiteral("Delete record?")}; // asked in English on purpose
    if (!QDir(QStringLiteral(KIT_SOURCE_DIR)).exists())
        GTEST_SKIP() << "the kit's sources are not where the build saw them";
    const program::KitTranslator russian;
    int seen = 0;
    QDirIterator it(QStringLiteral(KIT_SOURCE_DIR), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QString code = QString::fromUtf8(file.readAll());
        for (auto m = call.globalMatch(code); m.hasNext();) {
            const auto found = m.next();
            QString source = found.captured(2);
            source.replace(QStringLiteral("\\\""), QStringLiteral("\""));
            ++seen;
            if (english.contains(source)) continue;
            EXPECT_FALSE(
                russian.translate(found.captured(1).toUtf8().constData(), source.toUtf8().constData()).isEmpty())
                << file.fileName().toStdString() << ": " << source.toStdString();
        }
    }
    EXPECT_GT(seen, 20);
}
