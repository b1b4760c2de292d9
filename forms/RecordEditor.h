#pragma once
#include <QByteArray>
#include <QDialog>

#include <array>
#include <memory>
#include <optional>

class CatalogueData;
class ListWindow;
class PictureViewer;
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
class RecordEditor : public QDialog {
    Q_OBJECT
public:
    // The lists and the viewer are those its buttons open.
    RecordEditor(CatalogueData& catalogueData, PictureViewer& viewer, ListWindow& types, ListWindow& places,
                 QWidget* owner);
    ~RecordEditor() override;

    // The filter of the picture-open dialog, as the dialog lists it.
    static const char* const pictureFilter;
    // What a slot shows when the editor opens. A picture not read from the store (a new record's)
    // is saved whatever happens to it; one that was is saved only when the user changes it.
    void setSlotPicture(int slot, const SlotPicture& p);

    void save();
    void cancelChanges();
    void viewAppearance();
    void loadAppearance();
    void clearAppearance();
    void showTypes();
    void viewPinout();
    void loadPinout();
    void clearPinout();
    void showPlaces();
    void discardChanges();

    QLabel* nameCaption;
    QLabel* typeCaption;
    QLabel* quantityCaption;
    QLabel* priceCaption;
    QLabel* placeCaption;
    QLabel* notesCaption;
    QPushButton* saveButton;
    QPushButton* cancelButton;
    widgets::DBEdit* nameEdit;
    widgets::DBMemo* notesEdit;
    widgets::DBLookupComboBox* typeBox;
    widgets::DBDecimalSpinEdit* quantityEdit;
    widgets::DBDecimalSpinEdit* priceEdit;
    widgets::DBLookupComboBox* placeBox;
    QPushButton* viewAppearanceButton;
    QPushButton* loadAppearanceButton;
    QPushButton* clearAppearanceButton;
    QPushButton* typesButton;
    QPushButton* viewPinoutButton;
    QPushButton* loadPinoutButton;
    QPushButton* clearPinoutButton;
    QPushButton* placesButton;
    QGroupBox* appearanceGroup;
    QGroupBox* pinoutGroup;
    widgets::PictureBox* appearanceBox;
    widgets::PictureBox* pinoutBox;

    // Every way out (save, cancel, close box, Alt+F4) cancels once more and ends as cancelled.
    void done(int result) override;
    // Something typed or a picture changed that no save has stored yet.
    bool hasChanges() const;

protected:
    // The close box and Alt+F4 ask before they throw typed changes away.
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

signals:
    // The record was stored with its pictures: whoever shows it reads it again.
    void saved(qint64 id);

private:
    void bindData();
    void view(widgets::PictureBox* box, const QString& title);
    void load(int slot);
    void clear(int slot);
    widgets::PictureBox* slotBox(int slot) const;
    void store();
    // Yes, No or Cancel; No without a question when there is nothing to lose.
    int askToSave();
    std::array<std::optional<QByteArray>, 2> m_read; // what each slot held when the editor opened
    std::array<bool, 2> m_toWrite{};                 // the next save writes it
    std::array<bool, 2> m_changed{};                 // the user loaded or cleared it since
    CatalogueData* m_data;
    PictureViewer* m_viewer;
    ListWindow* m_types;
    ListWindow* m_places;
    std::unique_ptr<widgets::OpenPictureDialog> m_openPictureDialog;
};
