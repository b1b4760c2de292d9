#pragma once
#include <QByteArray>
#include <QDialog>

#include <array>
#include <optional>

struct SlotPicture;
class QGroupBox;
class QLabel;
class QPushButton;

namespace widgets {
class DBDecimalSpinEdit;
class DBEdit;
class DBLookupComboBox;
class DBMemo;
class OpenPictureDialog;
class PictureBox;
class WindowPlacement;
} // namespace widgets

// The record editor: edits the current catalogue row in place and its two pictures.
class TForm_AddEdit : public QDialog {
    Q_OBJECT
public:
    explicit TForm_AddEdit(QWidget* owner);
    ~TForm_AddEdit() override;

    // Binds the data-aware controls once the data module exists.
    void bindDataModule();
    // What a slot shows when the editor opens. A picture not read from the store (a new record's)
    // is saved whatever happens to it; one that was is saved only when the user changes it.
    void setSlotPicture(int slot, const SlotPicture& p);

    void sButton1Click();
    void sButton2Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void BitBtn5Click();
    void BitBtn6Click();
    void BitBtn7Click();
    void BitBtn8Click();
    void FormClose();

    QLabel* sLabel1;
    QLabel* sLabel2;
    QLabel* sLabel3;
    QLabel* sLabel4;
    QLabel* sLabel5;
    QLabel* sLabel6;
    QPushButton* sButton1;
    QPushButton* sButton2;
    widgets::DBEdit* sDBEdit1;
    widgets::DBMemo* sDBMemo1;
    widgets::DBLookupComboBox* sDBLookupComboBox1;
    widgets::DBDecimalSpinEdit* sDBDecimalSpinEdit1;
    widgets::DBDecimalSpinEdit* sDBDecimalSpinEdit2;
    widgets::DBLookupComboBox* sDBLookupComboBox2;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QPushButton* BitBtn3;
    QPushButton* BitBtn4;
    QPushButton* BitBtn5;
    QPushButton* BitBtn6;
    QPushButton* BitBtn7;
    QPushButton* BitBtn8;
    QGroupBox* sGroupBox1;
    QGroupBox* sGroupBox2;
    widgets::PictureBox* sImage1;
    widgets::PictureBox* sImage2;
    widgets::OpenPictureDialog* OpenPictureDialog1;

    // Every way out (save, cancel, close box, Alt+F4) cancels once more and ends as cancelled.
    void done(int result) override;

protected:
private:
    void view(widgets::PictureBox* box, const QString& title);
    void load(int slot);
    void clear(int slot);
    widgets::PictureBox* slotBox(int slot) const;
    std::array<std::optional<QByteArray>, 2> m_read; // what each slot held when the editor opened
    std::array<bool, 2> m_toWrite{};                 // the next save writes it
};

extern TForm_AddEdit* Form_AddEdit;

// The filter of the picture-open dialog, as the dialog lists it.
extern const char* const PictureFilter;
