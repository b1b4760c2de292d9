#include "app/KitTranslator.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The messages are checked as the program's users read them.
    app.installTranslator(new program::KitTranslator(&app));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
