#pragma once
#include <QString>

class QApplication;

namespace program {

// Russian captions for the toolkit's own buttons (OK, Cancel ...) and the kit's own texts, the program's font.
void prepareApplication(QApplication& app);

// The seven long-lived objects, in their creation order, and their destruction in reverse.
void createObjects();
void destroyObjects();

// The main window's first state: "-qwindowstate maximized|minimized" on the command line, as a
// launcher asks for it; normal otherwise.
Qt::WindowStates initialWindowState(const QStringList& arguments);

// The program entry: creates everything, shows the main window, runs the loop, returns 0.
int run(int argc, char** argv);

} // namespace program
