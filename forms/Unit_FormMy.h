/*
 * Declares the main window, its controls and the handlers behind its menu, buttons and timers. The
 * build methods fill the control pointers during construction, bindDataModule then ties the
 * controls to the data, and Timer1Timer opens the catalogue later from the event loop. The
 * handlers and controls are public, so other forms can reach them; the record editor uses the
 * preview this way after a save.
 */
#pragma once
#include "data/Preview.h"
#include "data/Unit_PictureStore.h"
#include "forms/FormKit.h"

#include <QMainWindow>
#include <QString>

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
class TForm_My : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm_My(QWidget* parent = nullptr);
    ~TForm_My() override;
    // Overridden to settle the window's size at its first showing, when the menu bar's height is
    // known.
    void setVisible(bool visible) override;

    // Binds the data-aware controls once the data module exists.
    void bindDataModule();

    void FormCreate();
    // Needs the data module: it opens the connection and the queries through FDM.
    void Timer1Timer();
    void Timer_RefreshKolvoTimer();
    void N4Click();
    void N5Click();
    void N6Click();
    void N3Click();
    void sBitBtn_AddClick();
    void sBitBtn1Click();
    void sBitBtn2Click();
    void sBitBtn4Click();
    void sBitBtn6Click();
    void sDBGrid1CellClick(int column);
    void sDBNavigator2Click();
    void BitBtn1Click();
    void BitBtn6Click();
    void Image_Refresh();
    // The preview shows the current record's pictures (none is still being read).
    bool Preview_Idle() const;
    // Lent, not given: the loader is created with the window as its parent. The editor uses it to
    // drop a saved record's old pictures.
    PreviewLoader* Preview() const { return m_preview; }

    // These pointers have no initial value and are valid only after the constructor's build steps.
    // The widgets belong to their Qt parents, so nothing here deletes them.
    QFrame* sPanel1;
    QFrame* sPanel2;
    QFrame* sPanel3;
    QFrame* sPanel4;
    QPushButton* sBitBtn_Add;
    QPushButton* sBitBtn1;
    QPushButton* sBitBtn2;
    QLineEdit* sEdit1;
    QPushButton* sBitBtn4;
    QPushButton* sBitBtn6;
    widgets::DBNavigator* sDBNavigator2;
    QLabel* sLabel1;
    QLabel* sLabel2;
    widgets::PictureBox* sImage1;
    QPushButton* BitBtn1;
    QLabel* sLabel3;
    widgets::PictureBox* sImage2;
    QPushButton* BitBtn6;
    QLabel* Label1;
    widgets::DBText* DBText2;
    QLabel* Label2;
    widgets::DBText* DBText3;
    QLabel* Label3;
    widgets::DBText* DBText4;
    QLabel* Label4;
    widgets::DBText* DBText1;
    widgets::PictureBox* sImage3;
    widgets::DBGrid* sDBGrid1;
    theme::SkinManager* sSkinManager1;
    QTimer* Timer1;
    QTimer* Timer_RefreshKolvo;

    // Afqk1, N1 and N2 are menus, the others are the commands inside them.
    QMenu* Afqk1;
    QAction* N4;
    QMenu* N1;
    QAction* N5;
    QAction* N6;
    QMenu* N2;
    QAction* N3;

protected:
    void closeEvent(QCloseEvent* e) override;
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
    // Shows the record editor with its title and save caption, then reopens the catalogue.
    void showEditor(const QString& title, const QString& saveCaption);
    void showPreview(const PreviewLoader::Slots& pictures);
    // The initial size has been applied.
    bool m_sized = false;
    // The first painting is over, so Timer1's step may start.
    bool m_painted = false;
    PreviewLoader* m_preview = nullptr;
};

extern TForm_My* Form_My;
extern bool Exit_Confirmed;
