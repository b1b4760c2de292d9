#include "translations/Texts.h"

#include <QCoreApplication>
#include <cstdio>
#include <gtest/gtest.h>

// The kit's errors as the program's users read them.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!texts::install(app)) {
        std::fputs("the built-in translation did not load\n", stderr);
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
