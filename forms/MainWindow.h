#pragma once
#include "data/pictures/PreviewLoader.h"
#include "data/pictures/PictureStore.h"
#include "forms/FormKit.h"

#include <QMainWindow>
#include <QString>

#include <optional>

class AboutWindow;
class CatalogueData;
class ListWindow;
class PictureViewer;
class RecordEditor;
class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;

namespace theme {
class SkinManager;
}
namespace widgets {
class DBGrid;
class DBNavigator;
class DBText;
class PictureBox;
} // namespace widgets

// The main window: the catalogue grid, the details panel with the preview, the commands.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(CatalogueData& catalogueData, QWidget* parent = nullptr);
    ~MainWindow() override;
    void setVisible(bool visible) override;

    // The windows its commands open; they are made with this one as their owner.
    struct Dialogs {
        RecordEditor* editor;
        ListWindow* types;
        ListWindow* places;
        PictureViewer* viewer;
        AboutWindow* about;
    };
    void setDialogs(const Dialogs& dialogs);

    // Closing needs no question any more: the user said so, or the session is ending.
    void setExitConfirmed(bool confirmed) { m_exitConfirmed = confirmed; }
    bool exitConfirmed() const { return m_exitConfirmed; }

    void applySkin();
    void openCatalogue();
    void updateCount();
    void exitProgram();
    void showTypes();
    void showPlaces();
    void showAbout();
    void addRecord();
    void editRecord();
    void deleteRecord();
    void search();
    void resetSearch();
    void viewAppearance();
    void viewPinout();
    void refreshPreview();
    // Reads the current record's preview once the current row has been still for a moment.
    void schedulePreview();
    // The preview shows the current record's pictures (none is still awaited or being read).
    bool previewIdle() const;
    PreviewLoader* previewLoader() const { return m_preview; }

    QFrame* topPanel;
    QFrame* bottomPanel;
    QFrame* detailsPanel;
    QFrame* searchPanel;
    QPushButton* addButton;
    QPushButton* editButton;
    QPushButton* deleteButton;
    QLineEdit* searchBox;
    QPushButton* searchButton;
    QPushButton* resetButton;
    widgets::DBNavigator* navigator;
    QLabel* countLabel;
    QLabel* appearanceCaption;
    widgets::PictureBox* appearanceBox;
    QPushButton* viewAppearanceButton;
    QLabel* pinoutCaption;
    widgets::PictureBox* pinoutBox;
    QPushButton* viewPinoutButton;
    QLabel* nameCaption;
    widgets::DBText* nameText;
    QLabel* quantityCaption;
    widgets::DBText* quantityText;
    QLabel* typeCaption;
    widgets::DBText* typeText;
    QLabel* placeCaption;
    widgets::DBText* placeText;
    widgets::PictureBox* placeholderBox;
    widgets::DBGrid* grid;
    theme::SkinManager* skinManager;
    QTimer* startUpTimer;
    QTimer* countTimer;
    QTimer* previewTimer;

    QMenu* fileMenu;
    QAction* exitAction;
    QMenu* listsMenu;
    QAction* typesAction;
    QAction* placesAction;
    QMenu* helpMenu;
    QAction* aboutAction;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void buildMenu();
    void buildPanels();
    void dockPanels();
    void buildTopPanel();
    void buildBottomPanel();
    void buildPreview();
    void buildDetails();
    void setUpGrid();
    void bindData();
    // Shows the record editor with its title and save caption, then reopens the catalogue on the
    // record saved, or on `returnTo` when nothing was.
    void showEditor(const QString& title, const QString& saveCaption, std::optional<qint64> returnTo);
    void goToRecord(qint64 id);
    void showPreview(const PreviewLoader::Slots& pictures);
    void view(int slot, const QString& purpose);
    CatalogueData* m_data;
    Dialogs m_dialogs{};
    bool m_exitConfirmed = false;
    bool m_sized = false;
    bool m_painted = false;
    PreviewLoader* m_preview = nullptr;
};
