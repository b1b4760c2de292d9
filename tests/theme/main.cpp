#include <QApplication>
#include <cstring>
#include <gtest/gtest.h>

#include "theme/Theme.h"

int runDemo(const QString& outDir);

// --demo [folder]: shows sample windows with and without the skin for screenshots instead of testing.
int main(int argc, char** argv)
{
    const bool demo = argc > 1 && std::strcmp(argv[1], "--demo") == 0;
    if (!demo) ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    theme::registerFonts();
    if (demo) return runDemo(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/tmp"));
    return RUN_ALL_TESTS();
}
