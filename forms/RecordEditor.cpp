/*
 * Edits one catalogue row through data-bound controls, while its two pictures wait in the picture
 * boxes until a save. The controls work on the row the parts query stands on, so that query has to
 * be on the record, or inserting one, and both slots have to be filled before the window is shown.
 * A save stages the pictures to be written, posts the row, commits and publishes the pictures, and
 * then emits saved(). Leaving goes through done(), which cancels whatever edit the query still
 * holds.
 */
#include "forms/RecordEditor.h"

#include "data/schema/CatalogueData.h"
#include "data/pictures/PictureStore.h"
#include "forms/FormKit.h"
#include "forms/PictureViewer.h"
#include "forms/ListWindow.h"
#include "kit/Error.h"
#include "kit/widgets/DBControls.h"
#include "kit/widgets/ErrorReport.h"
#include "kit/widgets/MessageBoxes.h"
#include "kit/widgets/OpenPictureDialog.h"
#include "kit/widgets/PictureBox.h"
#include "kit/widgets/WindowKeys.h"
#include "kit/widgets/WindowPlacement.h"
#include "theme/Theme.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

// Labels and masks alternate, separated by bars, and several masks in one entry are separated by
// semicolons. The adjacent literals join into one string, so each line except the last has to end
// in a bar or two entries would run together.
const char* const RecordEditor::pictureFilter =
    "All (*.png;*.gif;*.jpg;*.jpeg;*.png;*.bmp)|*.png;*.gif;*.jpg;*.jpeg;*.png;*.bmp|"
    "Portable network graphics (AlphaControls) (*.png)|*.png|GIF Image (*.gif)|*.gif|"
    "JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|Portable Network Graphics (*.png)|*.png|"
    "Bitmaps (*.bmp)|*.bmp";

using forms::button;
using forms::make;

namespace {

// Esc does nothing in the editor: the advice for a row changed or removed elsewhere names the
// button that undoes the change instead.
void postNaming(const QString& undo, db::Query& q, const std::function<void(std::int64_t)>& inTransaction)
{
    // Just the two conflict kinds get the button's caption added to the error. Other kit errors go
    // on unchanged, and exceptions of other types are not caught here at all.
    try {
        q.post(inTransaction);
    } catch (const kit::Error& e) {
        using K = kit::Error::Kind;
        if (e.kind() == K::ChangedElsewhere || e.kind() == K::RemovedElsewhere) throw e.with({undo});
        // A bare throw passes on the original exception object; "throw e" would copy it and cut a
        // derived error down to kit::Error.
        throw;
    }
}

// Captions share the left edge at 16, so callers give just the height; the controls below them are
// indented to 24.
QLabel* caption(QWidget* parent, const char* name, int top, const QString& text)
{
    return forms::label(parent, name, text, {16, top});
}

} // namespace

// The catalogue, the viewer and both lists are kept as plain pointers and are not deleted here, so
// they have to outlive the editor.
RecordEditor::RecordEditor(CatalogueData& catalogueData, PictureViewer& viewer, ListWindow& types, ListWindow& places,
                           QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      m_data(&catalogueData), m_viewer(&viewer), m_types(&types), m_places(&places)
{
    setObjectName(QStringLiteral("recordEditor"));
    setWindowTitle(forms::windowTitle(QStringLiteral("Добавить")));
    resize(820, 600);

    nameCaption = caption(this, "nameCaption", 8, QStringLiteral("Наименование"));
    typeCaption = caption(this, "typeCaption", 62, QStringLiteral("Тип"));
    quantityCaption = caption(this, "quantityCaption", 118, QStringLiteral("Количество"));
    priceCaption = caption(this, "priceCaption", 172, QStringLiteral("Цена (шт)"));
    placeCaption = caption(this, "placeCaption", 226, QStringLiteral("Место хранения"));
    notesCaption = caption(this, "notesCaption", 275, QStringLiteral("Дополнение"));

    saveButton = button(this, "saveButton", {648, 567, 75, 25}, QStringLiteral("Сохранить"));
    cancelButton = button(this, "cancelButton", {737, 567, 75, 25}, QStringLiteral("Отмена"));
    nameEdit = make<widgets::DBEdit>(this, "nameEdit", {24, 27, 257, 21});
    notesEdit = make<widgets::DBMemo>(this, "notesEdit", {24, 294, 788, 259});
    typeBox = make<widgets::DBLookupComboBox>(this, "typeBox", {24, 81, 257, 21});
    quantityEdit = make<widgets::DBDecimalSpinEdit>(this, "quantityEdit", {24, 137, 121, 21});
    // Quantities are whole numbers, whereas the price below keeps two decimals.
    quantityEdit->setDecimals(0);
    priceEdit = make<widgets::DBDecimalSpinEdit>(this, "priceEdit", {24, 191, 121, 21});
    priceEdit->setDecimals(2);
    placeBox = make<widgets::DBLookupComboBox>(this, "placeBox", {24, 245, 257, 21});
    viewAppearanceButton =
        button(this, "viewAppearanceButton", {360, 226, 49, 41}, QString(), QStringLiteral("Просмотр: внешний вид"));
    loadAppearanceButton =
        button(this, "loadAppearanceButton", {433, 226, 49, 41}, QString(), QStringLiteral("Загрузить: внешний вид"));
    clearAppearanceButton =
        button(this, "clearAppearanceButton", {504, 226, 49, 41}, QString(), QStringLiteral("Очистить: внешний вид"));
    typesButton = button(this, "typesButton", {287, 81, 49, 21}, QStringLiteral("..."), QStringLiteral("Список типов"));
    viewPinoutButton =
        button(this, "viewPinoutButton", {608, 226, 49, 41}, QString(), QStringLiteral("Просмотр: распиновка"));
    loadPinoutButton =
        button(this, "loadPinoutButton", {681, 226, 49, 41}, QString(), QStringLiteral("Загрузить: распиновка"));
    clearPinoutButton =
        button(this, "clearPinoutButton", {752, 226, 49, 41}, QString(), QStringLiteral("Очистить: распиновка"));
    placesButton =
        button(this, "placesButton", {287, 246, 49, 21}, QStringLiteral("..."), QStringLiteral("Список мест хранения"));
    appearanceGroup = make<QGroupBox>(this, "appearanceGroup", {360, 8, 193, 212});
    appearanceGroup->setTitle(QStringLiteral("Внешний вид"));
    appearanceBox = make<widgets::PictureBox>(appearanceGroup, "appearanceBox", {3, 20, 190, 189});
    pinoutGroup = make<QGroupBox>(this, "pinoutGroup", {608, 8, 193, 212});
    pinoutGroup->setTitle(QStringLiteral("Распиновка"));
    pinoutBox = make<widgets::PictureBox>(pinoutGroup, "pinoutBox", {3, 20, 190, 189});
    appearanceBox->setAccessibleName(appearanceGroup->title());
    pinoutBox->setAccessibleName(pinoutGroup->title());
    for (widgets::PictureBox* box : {appearanceBox, pinoutBox}) {
        box->setStretch(true);
        box->setProportional(true);
        box->setCenter(true);
        box->setTransparent(true);
    }
    nameEdit->setAccessibleName(nameCaption->text());
    typeBox->setAccessibleName(typeCaption->text());
    quantityEdit->setAccessibleName(quantityCaption->text());
    priceEdit->setAccessibleName(priceCaption->text());
    placeBox->setAccessibleName(placeCaption->text());
    notesEdit->setAccessibleName(notesCaption->text());
    // The buttons given a glyph have an empty caption, so the icon is what tells them apart on
    // screen.
    auto glyph = [](QPushButton* b, theme::Icon which) {
        b->setIcon(theme::icon(which));
        b->setIconSize({32, 32});
    };
    glyph(viewAppearanceButton, theme::Icon::Zoom);
    glyph(viewPinoutButton, theme::Icon::Zoom);
    glyph(loadAppearanceButton, theme::Icon::OpenFolder);
    glyph(loadPinoutButton, theme::Icon::OpenFolder);
    glyph(clearAppearanceButton, theme::Icon::WasteBin);
    glyph(clearPinoutButton, theme::Icon::WasteBin);
    // The list type is spelled out because the four pointers have different classes, and a bare
    // brace list in a range-for needs them all to be the same. The conversion to QWidget* happens
    // here.
    for (QWidget* box : std::initializer_list<QWidget*>{nameEdit, notesEdit, typeBox, placeBox})
        theme::applyOwnColours(box, theme::Role::RecordEdit);
    m_openPictureDialog = std::make_unique<widgets::OpenPictureDialog>(QString::fromUtf8(pictureFilter));

    // This order is independent of the creation order above: Save and Cancel come first, then the
    // fields, then the picture and list buttons. A new control has to be added here to get a
    // defined place in it.
    const QList<QWidget*> order = {saveButton,
                                   cancelButton,
                                   nameEdit,
                                   notesEdit,
                                   typeBox,
                                   quantityEdit,
                                   priceEdit,
                                   placeBox,
                                   viewAppearanceButton,
                                   loadAppearanceButton,
                                   clearAppearanceButton,
                                   typesButton,
                                   viewPinoutButton,
                                   loadPinoutButton,
                                   clearPinoutButton,
                                   placesButton};
    // Each call places one widget directly after its predecessor, so the pairs are linked front to
    // back: 16 widgets give 15 calls. The bound i + 1 < size keeps order[i + 1] inside the list.
    for (qsizetype i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);

    // Handlers such as save() and load() can throw, and Qt does not support exceptions leaving a
    // slot, so all the buttons are connected through the guarded form.
    widgets::connectGuarded(saveButton, &QPushButton::clicked, this, [this] { save(); });
    widgets::connectGuarded(cancelButton, &QPushButton::clicked, this, [this] { cancelChanges(); });
    widgets::connectGuarded(viewAppearanceButton, &QPushButton::clicked, this, [this] { viewAppearance(); });
    widgets::connectGuarded(loadAppearanceButton, &QPushButton::clicked, this, [this] { loadAppearance(); });
    widgets::connectGuarded(clearAppearanceButton, &QPushButton::clicked, this, [this] { clearAppearance(); });
    widgets::connectGuarded(typesButton, &QPushButton::clicked, this, [this] { showTypes(); });
    widgets::connectGuarded(viewPinoutButton, &QPushButton::clicked, this, [this] { viewPinout(); });
    widgets::connectGuarded(loadPinoutButton, &QPushButton::clicked, this, [this] { loadPinout(); });
    widgets::connectGuarded(clearPinoutButton, &QPushButton::clicked, this, [this] { clearPinout(); });
    widgets::connectGuarded(placesButton, &QPushButton::clicked, this, [this] { showPlaces(); });
    new widgets::WindowPlacement(this, owner); // a child of the window: it lives as long
    // Runs after the controls are made, because it calls link() on them.
    bindData();
    // No key closes the dialog: Esc and Enter belong to the controls.
    widgets::setWindowKeys(this, widgets::EscKey::Nothing, widgets::EnterKey::Nothing);
}

// Defined here and not in the header, because destroying the unique_ptr needs the complete
// OpenPictureDialog, which the header merely declares.
RecordEditor::~RecordEditor() = default;

// A lookup box needs two bindings: link() names the field of the part that holds the choice, and
// setListSource() names the source and column that supply the choices. The column has the same
// name on both sides, "tip" for types and "mesto" for places.
void RecordEditor::bindData()
{
    nameEdit->link().setDataSource(m_data->partsSource);
    nameEdit->link().setDataField(QStringLiteral("Naimenovanie"));
    notesEdit->link().setDataSource(m_data->partsSource);
    notesEdit->link().setDataField(QStringLiteral("other"));
    typeBox->link().setDataSource(m_data->partsSource);
    typeBox->link().setDataField(QStringLiteral("tip"));
    typeBox->setListSource(m_data->typesSource, QStringLiteral("tip"));
    quantityEdit->link().setDataSource(m_data->partsSource);
    quantityEdit->link().setDataField(QStringLiteral("kolvo"));
    priceEdit->link().setDataSource(m_data->partsSource);
    priceEdit->link().setDataField(QStringLiteral("zena"));
    placeBox->link().setDataSource(m_data->partsSource);
    placeBox->link().setDataField(QStringLiteral("mesto"));
    placeBox->setListSource(m_data->placesSource, QStringLiteral("mesto"));
}

// An exception from store() skips done(), so the editor stays open with what was typed. The
// Accepted passed here does not reach the caller, since done() ignores its argument; a successful
// save is announced by saved() instead.
void RecordEditor::save()
{
    store();
    done(QDialog::Accepted);
}

void RecordEditor::store()
{
    // Pictures are staged before the record is stored and put in place after it: a failure before
    // leaves everything as typed, one after is finished by the next press.
    db::Query& q = *m_data->parts;
    // An existing record already has its number. A new one gets it during the post, so beginSave()
    // starts without one and the id arrives later as the argument of the commit callback.
    const bool numbered = q.state() != db::Query::State::Insert;
    const std::unique_ptr<PictureSave> save =
        pictures::beginSave(numbered ? std::optional(m_data->partId->asInteger()) : std::nullopt);
    // Slots count from 1 and the arrays from 0. When both pictures were read from the store and
    // the user replaces just the pinout, m_toWrite is {false, true} and only slot 2 is staged. The
    // version from m_read goes along, and it is empty for a picture that did not come from the
    // store.
    for (int slot = 1; slot <= 2; ++slot)
        if (m_toWrite[slot - 1]) save->stage(slot, slotBox(slot)->picture(), m_read[slot - 1]);
    // The picture commit is handed to the post as a callback, so it runs as part of storing the
    // row and receives the id the post supplies. If publishing fails afterwards, the row is no
    // longer being edited, and the next press takes the other branch instead of posting twice.
    if (q.isEditing())
        postNaming(QStringLiteral("«%1»").arg(cancelButton->text()), q, [&](std::int64_t id) { save->commit(id); });
    else save->commit(m_data->partId->asInteger()); // stored at an earlier press: only pictures are left
    // Flags are cleared slot by slot, each after its own publish. If slot 2 throws once slot 1 is
    // in place, slot 1 is already marked as done and slot 2 keeps its flags, so the next press
    // stages slot 2 alone.
    for (int slot = 1; slot <= 2; ++slot) {
        if (!save->isStaged(slot)) continue;
        save->publish(slot);
        m_toWrite[slot - 1] = false;
        m_changed[slot - 1] = false;
    }
    // Reached only when nothing above threw, so a listener that reads the record again finds the
    // row and both pictures in place.
    emit saved(m_data->partId->asInteger());
}

// The two flags part ways here. For a new record without versions m_toWrite becomes {true, true}
// while m_changed stays {false, false}: a save writes both pictures, yet closing the untouched
// editor asks nothing. Call this before the user can edit, because it also forgets an earlier load
// or clear.
void RecordEditor::setSlotPicture(int slot, const SlotPicture& p)
{
    slotBox(slot)->setPicture(p.picture);
    m_read[slot - 1] = p.version;
    m_toWrite[slot - 1] = !p.version;
    m_changed[slot - 1] = false;
}

// Slot 1 is the appearance, and any other value gives the pinout. Callers have to keep to 1 and 2,
// because the arrays are indexed with slot - 1.
widgets::PictureBox* RecordEditor::slotBox(int slot) const { return slot == 1 ? appearanceBox : pinoutBox; }

// Drops the edit without asking. This cancel() is outside the guard in done(), so if it throws,
// done() is not reached and the window stays open.
void RecordEditor::cancelChanges()
{
    m_data->parts->cancel();
    done(QDialog::Rejected);
}

// Shows what the box holds now, including a picture not saved yet. The viewer is shared, so
// picture and title are set before each showing; the title also becomes the accessible name of the
// viewer's picture.
void RecordEditor::view(widgets::PictureBox* box, const QString& title)
{
    m_viewer->pictureBox->setPicture(box->picture());
    m_viewer->setWindowTitle(title);
    m_viewer->exec();
}

void RecordEditor::load(int slot)
{
    const QString name = m_openPictureDialog->execute(this);
    if (name.isEmpty() || !QFileInfo(name).isFile()) return; // cancelled, or a name that is not there
    // The file is read before anything is changed, so a picture that fails to load with an
    // exception leaves the slot and its flags as they were. The store is not touched until the
    // next save.
    slotBox(slot)->setPicture(picture::Picture::loadFromFile(name));
    m_toWrite[slot - 1] = true;
    m_changed[slot - 1] = true;
}

void RecordEditor::clear(int slot)
{
    // Written as the placeholder, so that the record shows no stale picture of its own.
    slotBox(slot)->setPicture(pictures::placeholder());
    // Clearing counts as a change just like loading: the placeholder is staged and published by
    // the next save, and closing before that brings up the question.
    m_toWrite[slot - 1] = true;
    m_changed[slot - 1] = true;
}

void RecordEditor::viewAppearance() { view(appearanceBox, forms::windowTitle(QStringLiteral("Внешний вид"))); }
void RecordEditor::viewPinout() { view(pinoutBox, forms::windowTitle(QStringLiteral("Распиновка"))); }
void RecordEditor::loadAppearance() { load(1); }
void RecordEditor::loadPinout() { load(2); }
void RecordEditor::clearAppearance() { clear(1); }
void RecordEditor::clearPinout() { clear(2); }
void RecordEditor::showTypes() { m_types->exec(); }
void RecordEditor::showPlaces() { m_places->exec(); }

// Cancels the row alone. The picture flags keep their values until setSlotPicture() resets them.
void RecordEditor::discardChanges() { m_data->parts->cancel(); }

// The query knows nothing of the pictures, so their flags are checked separately. m_toWrite is
// left out on purpose of the question: it is also set for a new record's untouched pictures, which
// are no loss.
bool RecordEditor::hasChanges() const
{
    const db::Query& q = *m_data->parts;
    return (q.isEditing() && q.isModified()) || m_changed[0] || m_changed[1];
}

// Answering No when nothing changed lets closeEvent() treat "nothing to lose" and "throw it away"
// alike.
int RecordEditor::askToSave()
{
    if (!hasChanges()) return QMessageBox::No;
    QMessageBox box(QMessageBox::Question, forms::attentionTitle(), QStringLiteral("Сохранить изменения?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Отмена"));
    box.setDefaultButton(QMessageBox::Yes);
    // Esc or the box's own close button counts as Cancel, which keeps the editor open.
    box.setEscapeButton(QMessageBox::Cancel);
    return widgets::MessageBox::exec(box);
}

void RecordEditor::closeEvent(QCloseEvent* e)
{
    // Nothing typed is lost unless the user says so; a save that fails keeps the editor up.
    bool leave = false;
    widgets::guarded([&] {
        // A hidden editor is not asked about, since m_changed can still be set from a session that
        // ended without saving.
        const int answer = isVisible() ? askToSave() : QMessageBox::No;
        if (answer == QMessageBox::Yes) store();
        // Set after store(), so an exception from it skips this line and leave stays false.
        leave = answer == QMessageBox::Yes || answer == QMessageBox::No;
    });
    // For a visible dialog the base class calls reject(), which arrives at done() below; that is
    // where the answer No actually drops the edit.
    if (leave) QDialog::closeEvent(e);
    else e->ignore();
}

void RecordEditor::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Ready to type over the name, whatever had the focus when it last closed.
    nameEdit->setFocus(Qt::OtherFocusReason);
    nameEdit->selectAll();
}

void RecordEditor::done(int)
{
    // Guarded, so that an error while cancelling does not stop the dialog from closing. After a
    // successful save the row is no longer being edited and there is nothing left to drop.
    widgets::guarded([this] { discardChanges(); });
    QDialog::done(QDialog::Rejected);
}
