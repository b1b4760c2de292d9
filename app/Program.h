#pragma once
#include <QString>

#include <memory>

class AboutWindow;
class CatalogueData;
class ListWindow;
class MainWindow;
class PictureViewer;
class QApplication;
class RecordEditor;

namespace program {

// Russian captions for the toolkit's own buttons (OK, Cancel ...) and the kit's own texts, the program's font.
void prepareApplication(QApplication& app);

// The program's long-lived objects: the catalogue's data and the windows, each handed what it
// needs; destroyed in the reverse order of their making.
class Objects {
public:
    Objects();
    ~Objects();
    Objects(const Objects&) = delete;
    Objects& operator=(const Objects&) = delete;

    CatalogueData& data() const { return *m_data; }
    MainWindow& mainWindow() const { return *m_mainWindow; }
    RecordEditor& recordEditor() const { return *m_recordEditor; }
    ListWindow& typeList() const { return *m_typeList; }
    ListWindow& placeList() const { return *m_placeList; }
    PictureViewer& pictureViewer() const { return *m_pictureViewer; }
    AboutWindow& aboutWindow() const { return *m_aboutWindow; }

private:
    std::unique_ptr<CatalogueData> m_data;
    std::unique_ptr<MainWindow> m_mainWindow;
    // The dialogs are children of the main window; these only point at them.
    AboutWindow* m_aboutWindow;
    PictureViewer* m_pictureViewer;
    ListWindow* m_typeList;
    ListWindow* m_placeList;
    RecordEditor* m_recordEditor;
};

// The main window's first state: "-qwindowstate maximized|minimized" on the command line, as a
// launcher asks for it; normal otherwise.
Qt::WindowStates initialWindowState(const QStringList& arguments);

// The program entry: creates everything, shows the main window, runs the loop, returns 0.
int run(int argc, char** argv);

} // namespace program
