/*
 * Edits one record of the shared query together with its two pictures. The caller fills both slots
 * and puts the query into insert or edit state before showing the dialog; the bound controls then
 * write into that row. Loading or clearing a picture changes only the box and a flag, and the save
 * stores what is flagged. However the dialog is closed, it ends in done(), which cancels a row
 * that was not posted.
 */
#include "forms/Unit_Form_AddEdit.h"

#include "data/Unit_FDM.h"
#include "data/Unit_PictureStore.h"
#include "forms/FormKit.h"
#include "forms/Unit_Form_ViewImage.h"
#include "forms/Unit_FormMy.h"
#include "forms/Unit_Mesto.h"
#include "forms/Unit_Tip.h"
#include "kit/Error.h"
#include "kit/widgets/DBControls.h"
#include "kit/widgets/ErrorReport.h"
#include "kit/widgets/OpenPictureDialog.h"
#include "kit/widgets/PictureBox.h"
#include "kit/widgets/WindowKeys.h"
#include "kit/widgets/WindowPlacement.h"
#include "theme/Theme.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

TForm_AddEdit* Form_AddEdit = nullptr;

// Descriptions and patterns alternate, separated by "|", and the patterns of one entry are
// separated by ";". An entry added with only one of the two parts would shift all those after it.
const char* const PictureFilter =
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
    try {
        q.post(inTransaction);
    } catch (const kit::Error& e) {
        using K = kit::Error::Kind;
        // The error is thrown again with the button's name as its argument, «Отмена» with the
        // present caption. Other errors go on unchanged through the bare throw, which keeps their
        // original type.
        if (e.kind() == K::ChangedElsewhere || e.kind() == K::RemovedElsewhere) throw e.with({undo});
        throw;
    }
}

QLabel* caption(QWidget* parent, const char* name, int top, const QString& text)
{
    return forms::label(parent, name, text, {16, top});
}

} // namespace

// Builds the controls without touching the data; bindDataModule connects them later. The flags
// give the window a title and a close button only.
TForm_AddEdit::TForm_AddEdit(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("Form_AddEdit"));
    setWindowTitle(WindowTitle(QStringLiteral("Добавить")));
    resize(820, 600);

    sLabel1 = caption(this, "sLabel1", 8, QStringLiteral("Наименование"));
    sLabel2 = caption(this, "sLabel2", 62, QStringLiteral("Тип"));
    sLabel3 = caption(this, "sLabel3", 118, QStringLiteral("Количество"));
    sLabel4 = caption(this, "sLabel4", 172, QStringLiteral("Цена (шт)"));
    sLabel5 = caption(this, "sLabel5", 226, QStringLiteral("Место хранения"));
    sLabel6 = caption(this, "sLabel6", 275, QStringLiteral("Дополнение"));

    sButton1 = button(this, "sButton1", {648, 567, 75, 25}, QStringLiteral("Сохранить"));
    sButton2 = button(this, "sButton2", {737, 567, 75, 25}, QStringLiteral("Отмена"));
    sDBEdit1 = make<widgets::DBEdit>(this, "sDBEdit1", {24, 27, 257, 21});
    sDBMemo1 = make<widgets::DBMemo>(this, "sDBMemo1", {24, 294, 788, 259});
    sDBLookupComboBox1 = make<widgets::DBLookupComboBox>(this, "sDBLookupComboBox1", {24, 81, 257, 21});
    sDBDecimalSpinEdit1 = make<widgets::DBDecimalSpinEdit>(this, "sDBDecimalSpinEdit1", {24, 137, 121, 21});
    // The quantity takes whole numbers, the price below two decimals.
    sDBDecimalSpinEdit1->setDecimals(0);
    sDBDecimalSpinEdit2 = make<widgets::DBDecimalSpinEdit>(this, "sDBDecimalSpinEdit2", {24, 191, 121, 21});
    sDBDecimalSpinEdit2->setDecimals(2);
    sDBLookupComboBox2 = make<widgets::DBLookupComboBox>(this, "sDBLookupComboBox2", {24, 245, 257, 21});
    BitBtn1 = button(this, "BitBtn1", {360, 226, 49, 41}, QString(), QStringLiteral("Просмотр: внешний вид"));
    BitBtn2 = button(this, "BitBtn2", {433, 226, 49, 41}, QString(), QStringLiteral("Загрузить: внешний вид"));
    BitBtn3 = button(this, "BitBtn3", {504, 226, 49, 41}, QString(), QStringLiteral("Очистить: внешний вид"));
    BitBtn4 = button(this, "BitBtn4", {287, 81, 49, 21}, QStringLiteral("..."), QStringLiteral("Список типов"));
    BitBtn5 = button(this, "BitBtn5", {608, 226, 49, 41}, QString(), QStringLiteral("Просмотр: распиновка"));
    BitBtn6 = button(this, "BitBtn6", {681, 226, 49, 41}, QString(), QStringLiteral("Загрузить: распиновка"));
    BitBtn7 = button(this, "BitBtn7", {752, 226, 49, 41}, QString(), QStringLiteral("Очистить: распиновка"));
    BitBtn8 =
        button(this, "BitBtn8", {287, 246, 49, 21}, QStringLiteral("..."), QStringLiteral("Список мест хранения"));
    sGroupBox1 = make<QGroupBox>(this, "sGroupBox1", {360, 8, 193, 212});
    sGroupBox1->setTitle(QStringLiteral("Внешний вид"));
    sImage1 = make<widgets::PictureBox>(sGroupBox1, "sImage1", {3, 20, 190, 189});
    sGroupBox2 = make<QGroupBox>(this, "sGroupBox2", {608, 8, 193, 212});
    sGroupBox2->setTitle(QStringLiteral("Распиновка"));
    sImage2 = make<widgets::PictureBox>(sGroupBox2, "sImage2", {3, 20, 190, 189});
    sImage1->setAccessibleName(sGroupBox1->title());
    sImage2->setAccessibleName(sGroupBox2->title());
    for (widgets::PictureBox* box : {sImage1, sImage2}) {
        box->setStretch(true);
        box->setProportional(true);
        box->setCenter(true);
        box->setTransparent(true);
    }
    sDBEdit1->setAccessibleName(sLabel1->text());
    sDBLookupComboBox1->setAccessibleName(sLabel2->text());
    sDBDecimalSpinEdit1->setAccessibleName(sLabel3->text());
    sDBDecimalSpinEdit2->setAccessibleName(sLabel4->text());
    sDBLookupComboBox2->setAccessibleName(sLabel5->text());
    sDBMemo1->setAccessibleName(sLabel6->text());
    auto glyph = [](QPushButton* b, theme::Icon which) {
        b->setIcon(theme::icon(which));
        b->setIconSize({32, 32});
    };
    glyph(BitBtn1, theme::Icon::Zoom);
    glyph(BitBtn5, theme::Icon::Zoom);
    glyph(BitBtn2, theme::Icon::OpenFolder);
    glyph(BitBtn6, theme::Icon::OpenFolder);
    glyph(BitBtn3, theme::Icon::WasteBin);
    glyph(BitBtn7, theme::Icon::WasteBin);
    // The list's type is written out because the pointers are of different classes and could not
    // be deduced to a common one.
    for (QWidget* box : std::initializer_list<QWidget*>{sDBEdit1, sDBMemo1, sDBLookupComboBox1, sDBLookupComboBox2})
        theme::applyOwnColours(box, theme::Role::RecordEdit);
    // Created without a parent, so the destructor has to delete it.
    OpenPictureDialog1 = new widgets::OpenPictureDialog(QString::fromUtf8(PictureFilter));

    const QList<QWidget*> order = {sButton1,
                                   sButton2,
                                   sDBEdit1,
                                   sDBMemo1,
                                   sDBLookupComboBox1,
                                   sDBDecimalSpinEdit1,
                                   sDBDecimalSpinEdit2,
                                   sDBLookupComboBox2,
                                   BitBtn1,
                                   BitBtn2,
                                   BitBtn3,
                                   BitBtn4,
                                   BitBtn5,
                                   BitBtn6,
                                   BitBtn7,
                                   BitBtn8};
    // Links each control to the next one. The test on i + 1 stops at the last pair: 16 controls
    // give 15 links.
    for (qsizetype i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);

    widgets::connectGuarded(sButton1, &QPushButton::clicked, this, [this] { sButton1Click(); });
    widgets::connectGuarded(sButton2, &QPushButton::clicked, this, [this] { sButton2Click(); });
    widgets::connectGuarded(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    widgets::connectGuarded(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    widgets::connectGuarded(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    widgets::connectGuarded(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
    widgets::connectGuarded(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
    widgets::connectGuarded(BitBtn6, &QPushButton::clicked, this, [this] { BitBtn6Click(); });
    widgets::connectGuarded(BitBtn7, &QPushButton::clicked, this, [this] { BitBtn7Click(); });
    widgets::connectGuarded(BitBtn8, &QPushButton::clicked, this, [this] { BitBtn8Click(); });
    new widgets::WindowPlacement(this, owner); // a child of the window: it lives as long
    // No key closes the dialog: Esc and Enter belong to the controls.
    widgets::setWindowKeys(this, widgets::EscKey::Nothing, widgets::EnterKey::Nothing);
}

TForm_AddEdit::~TForm_AddEdit()
{
    delete OpenPictureDialog1;
    if (Form_AddEdit == this) Form_AddEdit = nullptr;
}

// Needs FDM to exist. The edit controls are bound to the same source as the main window's grid, so
// they show and change its current row.
void TForm_AddEdit::bindDataModule()
{
    sDBEdit1->link().setDataSource(FDM->DataSource1);
    sDBEdit1->link().setDataField(QStringLiteral("Naimenovanie"));
    sDBMemo1->link().setDataSource(FDM->DataSource1);
    sDBMemo1->link().setDataField(QStringLiteral("other"));
    sDBLookupComboBox1->link().setDataSource(FDM->DataSource1);
    sDBLookupComboBox1->link().setDataField(QStringLiteral("tip"));
    // A combo box has two sources: its link names the record's field that receives the choice, and
    // the list source supplies the values to choose from.
    sDBLookupComboBox1->setListSource(FDM->DataSource_Tip, QStringLiteral("tip"));
    sDBDecimalSpinEdit1->link().setDataSource(FDM->DataSource1);
    sDBDecimalSpinEdit1->link().setDataField(QStringLiteral("kolvo"));
    sDBDecimalSpinEdit2->link().setDataSource(FDM->DataSource1);
    sDBDecimalSpinEdit2->link().setDataField(QStringLiteral("zena"));
    sDBLookupComboBox2->link().setDataSource(FDM->DataSource1);
    sDBLookupComboBox2->link().setDataField(QStringLiteral("mesto"));
    sDBLookupComboBox2->setListSource(FDM->DataSource_Mesto, QStringLiteral("mesto"));
}

// Stages the flagged pictures, posts the row, commits the pictures within the post, and publishes
// them last. An exception at any step leaves the dialog open, since close() is the final line.
void TForm_AddEdit::sButton1Click()
{
    // Pictures are staged before the record is stored and put in place after it: a failure before
    // leaves everything as typed, one after is finished by the next press.
    db::Query& q = *FDM->ADOQuery1;
    // A row being inserted has no id yet, so the save starts without one and gets it from the post
    // through the callback.
    const bool numbered = q.state() != db::Query::State::Insert;
    const std::unique_ptr<PictureSave> save =
        Image_Save(numbered ? std::optional(FDM->ADOQuery1id->asInteger()) : std::nullopt);
    // Slots are numbered 1 and 2 while the arrays start at 0, hence slot - 1. An unflagged slot is
    // not staged, so its stored picture stays as it is. The version noted when the slot was filled
    // goes along with the new picture.
    for (int slot = 1; slot <= 2; ++slot)
        if (m_toWrite[slot - 1]) save->stage(slot, slotBox(slot)->picture(), m_read[slot - 1]);
    // If publishing fails after the post, the row is no longer being edited. The next press then
    // finds numbered true, stages the slots still flagged and takes the else branch, without
    // posting the row twice.
    if (q.isEditing())
        postNaming(QStringLiteral("«%1»").arg(sButton2->text()), q, [&](std::int64_t id) { save->commit(id); });
    else save->commit(FDM->ADOQuery1id->asInteger()); // stored at an earlier press: only pictures are left
    for (int slot = 1; slot <= 2; ++slot) {
        if (!save->isStaged(slot)) continue;
        save->publish(slot);
        // Cleared only after this slot is published. If slot 1 succeeds and slot 2 throws, the
        // next press writes slot 2 alone.
        m_toWrite[slot - 1] = false;
    }
    // The loader may still hold the pictures from before the save, so they are dropped before the
    // refresh asks for this id again.
    Form_My->Preview()->forget(FDM->ADOQuery1id->asInteger());
    Form_My->Image_Refresh();
    close();
}

// Called for both slots before each showing, since the dialog is reused and would otherwise keep
// the last record's pictures and flags.
void TForm_AddEdit::setSlotPicture(int slot, const SlotPicture& p)
{
    slotBox(slot)->setPicture(p.picture);
    m_read[slot - 1] = p.version;
    // A picture without a version counts as not stored yet and is flagged for writing. Adding
    // passes nullopt, so both placeholders are written even if the user picks no picture.
    m_toWrite[slot - 1] = !p.version;
}

// Any number other than 1 gives the second box; callers pass 1 or 2.
widgets::PictureBox* TForm_AddEdit::slotBox(int slot) const { return slot == 1 ? sImage1 : sImage2; }

void TForm_AddEdit::sButton2Click()
{
    // Drops the typed values first; pictures chosen but not saved live only in the boxes and are
    // replaced at the next opening.
    FDM->ADOQuery1->cancel();
    close();
}

// Shows what the box holds now, including a picture that has not been saved yet.
void TForm_AddEdit::view(widgets::PictureBox* box, const QString& title)
{
    Form_ViewImage->sImage1->setPicture(box->picture());
    Form_ViewImage->setWindowTitle(title);
    Form_ViewImage->exec();
}

void TForm_AddEdit::load(int slot)
{
    const QString name = OpenPictureDialog1->execute(this);
    if (name.isEmpty() || !QFileInfo(name).isFile()) return; // cancelled, or a name that is not there
    // The box and the flag change only after the file has been read, so if reading throws, the
    // slot stays as it was. Nothing is stored until the save.
    slotBox(slot)->setPicture(picture::Picture::loadFromFile(name));
    m_toWrite[slot - 1] = true;
}

void TForm_AddEdit::clear(int slot)
{
    // Written as the placeholder, so that the record shows no stale picture of its own.
    slotBox(slot)->setPicture(Placeholder_Picture());
    // Without the flag the save would skip this slot and the old picture would come back at the
    // next opening.
    m_toWrite[slot - 1] = true;
}

void TForm_AddEdit::BitBtn1Click() { view(sImage1, WindowTitle(QStringLiteral("Внешний вид"))); }
void TForm_AddEdit::BitBtn5Click() { view(sImage2, WindowTitle(QStringLiteral("Распиновка"))); }
void TForm_AddEdit::BitBtn2Click() { load(1); }
void TForm_AddEdit::BitBtn6Click() { load(2); }
void TForm_AddEdit::BitBtn3Click() { clear(1); }
void TForm_AddEdit::BitBtn7Click() { clear(2); }
// The list opens over the editor while the record is still being edited; the typed values stay in
// place.
void TForm_AddEdit::BitBtn4Click() { Form_Tip->exec(); }
void TForm_AddEdit::BitBtn8Click() { Form_Mesto->exec(); }

// After a successful save the row is already posted, so this undoes nothing the user has stored.
void TForm_AddEdit::FormClose() { FDM->ADOQuery1->cancel(); }

// Closing by the title bar or by close() ends here too, because QDialog turns it into a rejection.
// The cancel is guarded so that an error in it does not keep the dialog open. The argument is
// ignored and the result is Rejected even after a save, so a caller can't learn from it whether
// the record was stored.
void TForm_AddEdit::done(int)
{
    widgets::guarded([this] { FormClose(); });
    QDialog::done(QDialog::Rejected);
}
