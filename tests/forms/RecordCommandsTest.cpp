/*
 * Drives the running program through its own windows and checks the outcome from outside, by SQL
 * on the database file and by looking at the picture files on disk. A test builds an `Editor`
 * first, since it brings up the program, the catalogue and the work folder that the other helpers
 * rely on. Answers to modal windows are armed before the click that opens them, because that click
 * does not return until the window has closed. The preview is read in the background, so its
 * pictures are compared after `fixture::previewSettled()`. Reported errors gather in `p.errors`,
 * whose size is part of what many tests check.
 */
#include "Fixture.h"

#include "forms/RecordEditor.h"
#include "forms/PictureViewer.h"
#include "forms/ListWindow.h"
#include "data/pictures/PictureStore.h"
#include "kit/picture/Picture.h"
#include "kit/widgets/DBControls.h"
#include "kit/widgets/DBGrid.h"
#include "kit/widgets/DBNavigator.h"
#include "kit/widgets/DBText.h"
#include "kit/widgets/OpenPictureDialog.h"
#include "kit/widgets/PictureBox.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <sqlite3.h>
#include <sys/stat.h>

using fixture::Program;

namespace {

// A small picture file of one colour, of the kind its name says.
QString makePicture(const QString& path, QColor colour, QSize size = {64, 48}, bool alpha = false)
{
    // save() gets no format argument, so the extension in the path picks the encoder. The check is
    // an EXPECT because ASSERT macros cannot be used in a function that returns a value.
    QImage img(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    img.fill(colour);
    EXPECT_TRUE(img.save(path)) << path.toStdString();
    return path;
}

// Reads the file back through the program's own loader and samples the middle pixel, away from the
// edges. A null image gives an invalid colour whose channels read as 0, so near() refuses it
// against any colour with a channel of 12 or more.
QColor centreColour(const QString& jpegPath)
{
    const QImage img = picture::Picture::loadFromFile(jpegPath).image();
    return img.isNull() ? QColor() : img.pixelColor(img.width() / 2, img.height() / 2);
}

// JPEG does not keep colours exactly, so each channel may be off by up to 11: a red of 220 read
// back as 209 still passes, 208 does not.
bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12
           && std::abs(a.blue() - b.blue()) < 12;
}

// Tells whether a path still leads to the same file: another file renamed into its place has its
// own inode number, even when the pixels are equal. A failed stat gives 0, so take the first
// reading after the file has been created.
ino_t inode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The program plus what the record tests need around its editor window. The inherited constructors
// let a test choose the catalogue and prepare files or rows before the program starts.
struct Editor : Program {
    using Program::Program;
    QString db() const { return appDir.filePath(QStringLiteral("DATA/BD.bin")); }
    // Must come before the click on a load button: the name waits for the next file dialog, which
    // takes it in place of a user's choice.
    static void answerOpenWith(const QString& path) { widgets::FileDialog::setNextFileName(path); }
    // Runs `inside` while the editor is shown by `command`, then returns.
    void withEditor(QPushButton* command, const std::function<void(RecordEditor*)>& inside)
    {
        // Set by the handler, so a command that never opened the editor fails the test instead of
        // passing with `inside` skipped. The handler captures locals by reference, which holds
        // because click() comes back after the editor has closed.
        bool ran = false;
        fixture::whenModal(recordEditor(), [&](QWidget*) {
            ran = true;
            inside(recordEditor());
            // An ASSERT that fails in `inside` leaves just that function, with the editor still on
            // screen. Without this cancel the click below would not return.
            if (recordEditor()->isVisible()) recordEditor()->cancelButton->click(); // whatever was left open
        });
        command->click();
        EXPECT_TRUE(ran);
    }
};

QImage solid(QColor colour)
{
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

// Makes the record with this id current, wherever the present sort order has put it.
void goTo(qint64 id)
{
    db::Query* q = catalogueData()->parts;
    // The walk also ends at the end of the result when the id is absent; the assertion after it
    // then catches that, as the current record has another id.
    for (q->first(); !q->eof() && catalogueData()->partId->asInteger() != id;) q->next();
    ASSERT_EQ(catalogueData()->partId->asInteger(), id);
}

// The file store, but the first `failures` pictures fail to go in after their record did.
class FailingPublish : public PictureStore {
public:
    explicit FailingPublish(int failures) : m_failures(failures) {}
    SlotPicture load(int slot, qint64 id) const override { return m_files.load(slot, id); }
    void remove(int slot, qint64 id) override { m_files.remove(slot, id); }
    std::unique_ptr<PictureSave> beginSave(std::optional<qint64> id) override
    {
        // Wraps the save of the real file store and passes everything through but publish(), so
        // staging, committing and the files written are the real ones.
        struct Save : PictureSave {
            std::unique_ptr<PictureSave> files;
            // Points at the store's counter, not at a copy, so failures are counted over all saves
            // of one store: a second beginSave() sees what the first left. The store must outlive
            // its saves.
            int* failures;
            void stage(int slot, const picture::Picture& p, const std::optional<QByteArray>& read) override
            {
                files->stage(slot, p, read);
            }
            void commit(qint64 id) override { files->commit(id); }
            bool isStaged(int slot) const override { return files->isStaged(slot); }
            void publish(int slot) override
            {
                // The decrement yields the old value, so the condition holds while failures
                // remain: starting from 1, the first publish throws and leaves 0, and the next
                // goes through. The throw comes before the inner publish, so the wrapped save has
                // not been told that the slot was published.
                if (*failures > 0 && (*failures)--) throw kit::Error(QStringLiteral("publish refused"));
                files->publish(slot);
            }
        };
        auto save = std::make_unique<Save>();
        save->files = m_files.beginSave(id);
        save->failures = &m_failures;
        return save;
    }

private:
    FilePictureStore m_files;
    int m_failures;
};

// Keeps a store in force for one scope. The destructor also runs when an ASSERT returns early, so
// a refusing store cannot reach the next test.
struct StoreSwap {
    explicit StoreSwap(std::unique_ptr<PictureStore> store) { pictures::setStore(std::move(store)); }
    ~StoreSwap() { pictures::setStore(nullptr); }
};

// Types as a user would, by key presses over the selected old text. This matters because typing is
// what puts a browsed record into the edit state, which some tests check right afterwards.
void typeName(RecordEditor* e, const QString& name)
{
    e->nameEdit->setFocus();
    e->nameEdit->selectAll();
    fixture::typeText(e->nameEdit, name);
}

} // namespace

TEST(RecordEditor, LayoutAndSettings)
{
    Editor p;
    RecordEditor* e = recordEditor();
    EXPECT_EQ(e->size(), QSize(820, 600));
    EXPECT_FALSE(e->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(e->windowFlags() & Qt::WindowMaximizeButtonHint);
    struct Place {
        QWidget* w;
        QRect r;
    };
    // geometry() is measured from a widget's own parent, so these rectangles do not all share one
    // origin. The appearance box starts at x 3 and is 190 wide, which ends at 193, the width of
    // its group.
    const Place places[] = {
        {e->saveButton, {648, 567, 75, 25}},
        {e->cancelButton, {737, 567, 75, 25}},
        {e->nameEdit, {24, 27, 257, 21}},
        {e->notesEdit, {24, 294, 788, 259}},
        {e->typeBox, {24, 81, 257, 21}},
        {e->quantityEdit, {24, 137, 121, 21}},
        {e->priceEdit, {24, 191, 121, 21}},
        {e->placeBox, {24, 245, 257, 21}},
        {e->viewAppearanceButton, {360, 226, 49, 41}},
        {e->placesButton, {287, 246, 49, 21}},
        {e->appearanceGroup, {360, 8, 193, 212}},
        {e->appearanceBox, {3, 20, 190, 189}},
        {e->pinoutGroup, {608, 8, 193, 212}},
    };
    for (const Place& pl : places) EXPECT_EQ(pl.w->geometry(), pl.r) << pl.w->objectName().toStdString();
    EXPECT_EQ(e->notesEdit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(widgets::OpenPictureDialog::qtFilters(QString::fromUtf8(RecordEditor::pictureFilter)).first(),
              QStringLiteral("All (*.png *.gif *.jpg *.jpeg *.png *.bmp)"));
    EXPECT_EQ(widgets::OpenPictureDialog::qtFilters(QString::fromUtf8(RecordEditor::pictureFilter)).size(), 7);
    const QStringList types = e->typeBox->listedValues();
    // An empty list would count as sorted, so it is ruled out before the order is checked.
    EXPECT_FALSE(types.isEmpty());
    // The order ignores case. The comparison is a strict less-than, so neighbours that differ in
    // case alone are accepted either way round.
    EXPECT_TRUE(std::is_sorted(types.begin(), types.end(),
                               [](auto& a, auto& b) { return a.compare(b, Qt::CaseInsensitive) < 0; }));
}

TEST(RecordEditor, OpensReadyToTypeOverTheName)
{
    Editor p;
    const qint64 id = catalogueData()->partId->asInteger();
    const QString name = catalogueData()->partName->asString();
    // The editor is one window used again and again, so the sequence matters: both later openings
    // follow one that left the focus in the notes, and the last edit also follows an add.
    for (QPushButton* command : {mainWindow()->editButton, mainWindow()->addButton, mainWindow()->editButton}) {
        SCOPED_TRACE(command->text().toStdString());
        goTo(id);
        const bool adding = command == mainWindow()->addButton;
        p.withEditor(command, [&](RecordEditor* e) {
            // focusWidget() answers for the window itself, so the check does not depend on the
            // desktop having made the editor the active window.
            QWidget* focus = e->focusWidget();
            ASSERT_EQ(focus, e->nameEdit);
            // A new record has no name yet, so there is nothing to select; an existing one must
            // have its whole name selected.
            EXPECT_EQ(e->nameEdit->selectedText(), adding ? QString() : name);
            // One letter is enough: it ends up as the entire text if the old name was selected,
            // and would be added to it otherwise.
            fixture::typeText(focus, QStringLiteral("Ж"));
            EXPECT_EQ(e->nameEdit->text(), QStringLiteral("Ж"));
            e->notesEdit->setFocus(); // where the next opening must not start
            e->cancelButton->click();
        });
    }
    // All three rounds were cancelled after typing, so the stored name must be the one read at the
    // start.
    EXPECT_EQ(fixture::sqlOne(p.db(), QStringLiteral("SELECT Naimenovanie FROM BD WHERE id = %1").arg(id)), name);
}

TEST(RecordEditor, AddWithPicturesStoresTheRowAndBothFiles)
{
    Editor p;
    // An upper-case extension and an alpha channel are tried in one file: the load must accept the
    // former, and the stored JPEG has no room for the latter.
    const QString png = makePicture(p.workDir.filePath(QStringLiteral("red.PNG")), QColor(220, 0, 0), {80, 40}, true);
    const int before = catalogueData()->parts->recordCount();
    p.withEditor(mainWindow()->addButton, [&](RecordEditor* e) {
        EXPECT_EQ(e->windowTitle(), QStringLiteral("Vantorel DB - 2021/Добавить"));
        EXPECT_EQ(e->saveButton->text(), QStringLiteral("Добавить"));
        EXPECT_EQ(catalogueData()->parts->state(), db::Query::State::Insert);
        typeName(e, QStringLiteral("Аааа новый резистор"));
        e->typeBox->setCurrentIndex(0);
        // setCurrentIndex() does not emit activated(), which stands for a choice by the user, so
        // it is emitted by hand to make the type count as chosen.
        emit e->typeBox->activated(0);
        e->quantityEdit->setFocus();
        // The keys go to the line edit inside the quantity control, which is the part that takes
        // the text.
        fixture::typeText(e->quantityEdit->findChild<QLineEdit*>(), QStringLiteral("-3"));
        e->priceEdit->setFocus();
        // Typed with a decimal comma; the query further down expects the number back as -0.5.
        fixture::typeText(e->priceEdit->findChild<QLineEdit*>(), QStringLiteral("-0,5"));
        Editor::answerOpenWith(png);
        e->loadAppearanceButton->click();
        EXPECT_EQ(e->appearanceBox->picture().size(), QSize(80, 40));
        e->saveButton->click();
        EXPECT_FALSE(e->isVisible());
    });
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'|').toStdString();
    EXPECT_EQ(catalogueData()->parts->recordCount(), before + 1);
    EXPECT_EQ(catalogueData()->partName->asString(), QStringLiteral("Аааа новый резистор")); // on the new record
    EXPECT_EQ(catalogueData()->parts->state(), db::Query::State::Browse);
    const QString id =
        fixture::sqlOne(p.db(), QStringLiteral("SELECT id FROM BD WHERE Naimenovanie = 'Аааа новый резистор'"));
    ASSERT_NE(id, QStringLiteral("<none>"));
    // Joined into one string so that three columns are compared at once. In SQL a NULL in any of
    // them would make the whole result NULL, so a column left unset fails the comparison as well.
    EXPECT_EQ(
        fixture::sqlOne(p.db(), QStringLiteral("SELECT kolvo || '|' || zena || '|' || tip FROM BD WHERE id = ") + id),
        QStringLiteral("-3|-0.5|") + recordEditor()->typeBox->itemText(0));
    EXPECT_TRUE(near(centreColour(p.imagePath(1, id.toLongLong())), QColor(220, 0, 0)));
    // No pinout was loaded, yet a new record gets a file for that slot too.
    EXPECT_EQ(picture::Picture::loadFromFile(p.imagePath(2, id.toLongLong())).size(),
              QSize(442, 320)); // the placeholder
    // The preview shows the saved record's pictures.
    fixture::previewSettled();
    EXPECT_EQ(mainWindow()->appearanceBox->picture().size(), QSize(80, 40));
}

TEST(RecordEditor, CancelAndCloseBoxDiscardTheRecordAndWriteNoFile)
{
    // Both ways out must end alike. Each round starts a program of its own, so the counts of the
    // second are not affected by the first.
    for (bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox);
        Editor p;
        const int before = catalogueData()->parts->recordCount();
        const QString maxId = fixture::sqlOne(p.db(), QStringLiteral("SELECT max(id) FROM BD"));
        p.withEditor(mainWindow()->addButton, [&](RecordEditor* e) {
            typeName(e, QStringLiteral("не нужен"));
            if (closeBox) {
                // The close box asks about the typed name, so an answer has to be waiting; the
                // cancel button below needs none.
                fixture::answerBox(QMessageBox::No); // «Отмена» asks nothing
                e->close();
            } else {
                e->cancelButton->click();
            }
            EXPECT_FALSE(e->isVisible());
        });
        EXPECT_EQ(catalogueData()->parts->recordCount(), before);
        EXPECT_EQ(fixture::sqlOne(p.db(), QStringLiteral("SELECT count(*) FROM BD WHERE Naimenovanie = 'не нужен'")),
                  QStringLiteral("0"));
        // One past the largest id is the number a new row would be expected to take. The next
        // check covers the whole folder, and so holds whatever id the discarded row had.
        EXPECT_FALSE(QFile::exists(p.imagePath(1, maxId.toLongLong() + 1)));
        // Works because the catalogue used here starts with no appearance files at all.
        EXPECT_EQ(QDir(p.workDir.filePath(QStringLiteral("DATA/IMAGE/1"))).entryList(QDir::Files).size(), 0);
        EXPECT_EQ(catalogueData()->parts->state(), db::Query::State::Browse);
    }
}

// The close box (and Alt+F4, which the window manager turns into the same close) asks before
// anything typed or loaded is thrown away, and closes at once when there is nothing to lose.
TEST(RecordEditor, ClosingWithChangesAsksWhetherToSave)
{
    enum class Change { None, Name, Picture };
    struct Case {
        const char* how;
        Change change;
        // One entry for each close(), so {Cancel, No} closes twice: the first leaves the editor
        // open, the second gets rid of it. An empty list means that no question is expected.
        std::vector<QMessageBox::StandardButton> answers; // to each close in turn
        bool stored;
    };
    const Case cases[] = {
        {"nothing changed", Change::None, {}, false},
        {"a name, Отмена then Нет", Change::Name, {QMessageBox::Cancel, QMessageBox::No}, false},
        {"a name, Да", Change::Name, {QMessageBox::Yes}, true},
        {"a picture, Да", Change::Picture, {QMessageBox::Yes}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Editor p;
        const qint64 id = catalogueData()->partId->asInteger();
        const QString name = catalogueData()->partName->asString();
        const QString red = makePicture(p.workDir.filePath(QStringLiteral("red.png")), QColor(220, 0, 0));
        p.withEditor(mainWindow()->editButton, [&](RecordEditor* e) {
            if (c.change == Change::Name) typeName(e, QStringLiteral("закрыто"));
            if (c.change == Change::Picture) {
                Editor::answerOpenWith(red);
                e->loadAppearanceButton->click();
            }
            // The maximum with 1 makes the case without answers close once as well, just without a
            // box armed for it.
            for (std::size_t i = 0; i < std::max<std::size_t>(1, c.answers.size()); ++i) {
                QString asked;
                if (i < c.answers.size())
                    fixture::answerBox(c.answers[i], [&](QMessageBox& box) {
                        asked = box.text();
                        EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("Да"));
                        EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("Нет"));
                        EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Отмена"));
                    });
                e->close();
                EXPECT_EQ(asked, i < c.answers.size() ? QStringLiteral("Сохранить изменения?") : QString());
                // True for the first round of {Cancel, No} alone: i is 0 and the answer is Cancel.
                // In all other rounds the editor must be gone after the close.
                const bool stays = i < c.answers.size() && c.answers[i] == QMessageBox::Cancel;
                EXPECT_EQ(e->isVisible(), stays);
                if (stays) {
                    // A cancelled close must leave both the typed text and the open edit as they
                    // were, so that work can go on.
                    EXPECT_EQ(e->nameEdit->text(), QStringLiteral("закрыто"));
                    EXPECT_EQ(catalogueData()->parts->state(), db::Query::State::Edit);
                }
            }
        });
        EXPECT_EQ(catalogueData()->parts->state(), db::Query::State::Browse);
        // The picture case is saved too, but it never touched the name, so the old name is
        // expected there as well.
        EXPECT_EQ(fixture::sqlOne(p.db(), QStringLiteral("SELECT Naimenovanie FROM BD WHERE id = %1").arg(id)),
                  c.stored && c.change == Change::Name ? QStringLiteral("закрыто") : name);
        // The record has no appearance file to begin with, so finding one means that the save
        // wrote it, and finding none means that nothing was written.
        EXPECT_EQ(QFile::exists(p.imagePath(1, id)), c.stored && c.change == Change::Picture);
        EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'|').toStdString();
    }
}

TEST(RecordEditor, ASaveAskedForOnClosingThatFailsKeepsTheEditorOpen)
{
    Editor p;
    // A new record writes both slots, the placeholder included, so taking away the pinout folder
    // makes the save fail although no picture was loaded.
    QDir(p.workDir.filePath(QStringLiteral("DATA/IMAGE/2"))).removeRecursively();
    p.withEditor(mainWindow()->addButton, [&](RecordEditor* e) {
        typeName(e, QStringLiteral("не закрыт"));
        fixture::answerBox(QMessageBox::Yes);
        e->close();
        EXPECT_TRUE(e->isVisible());
        EXPECT_EQ(p.errors.size(), 1) << p.errors.join(u'|').toStdString();
        EXPECT_EQ(e->nameEdit->text(), QStringLiteral("не закрыт"));
        // Still inserting, so the record can be saved again or given up; the cancel that follows
        // does the latter.
        EXPECT_EQ(catalogueData()->parts->state(), db::Query::State::Insert);
        e->cancelButton->click();
    });
    EXPECT_EQ(fixture::sqlOne(p.db(), QStringLiteral("SELECT count(*) FROM BD WHERE Naimenovanie = 'не закрыт'")),
              QStringLiteral("0"));
}

TEST(RecordEditor, EditChangesAreDiscardedByCloseAndPicturesStayUntouched)
{
    Editor p;
    const qint64 id = catalogueData()->partId->asInteger();
    const QString name = catalogueData()->partName->asString();
    makePicture(p.imagePath(1, id), QColor(0, 0, 200));
    QFile f(p.imagePath(1, id));
    f.open(QIODevice::ReadOnly);
    // The raw bytes are kept, not the pixels: a picture decoded and encoded again might look the
    // same and still be a changed file.
    const QByteArray bytes = f.readAll();
    f.close();
    const QString green = makePicture(p.workDir.filePath(QStringLiteral("g.png")), QColor(0, 200, 0));
    p.withEditor(mainWindow()->editButton, [&](RecordEditor* e) {
        EXPECT_EQ(e->windowTitle(), QStringLiteral("Vantorel DB - 2021/Изменить"));
        EXPECT_EQ(e->saveButton->text(), QStringLiteral("Сохранить"));
        EXPECT_EQ(e->nameEdit->text(), name);
        typeName(e, QStringLiteral("другое"));
        Editor::answerOpenWith(green);
        e->loadAppearanceButton->click();
        e->cancelButton->click();
    });
    EXPECT_EQ(fixture::sqlOne(p.db(), QStringLiteral("SELECT Naimenovanie FROM BD WHERE id = %1").arg(id)), name);
    QFile again(p.imagePath(1, id));
    again.open(QIODevice::ReadOnly);
    EXPECT_EQ(again.readAll(), bytes);
    // The record had no pinout before, and a cancelled edit must not leave a placeholder in its
    // place either.
    EXPECT_FALSE(QFile::exists(p.imagePath(2, id)));
}

TEST(RecordEditor, SaveWritesOnlyChangedSlotsAndAClearedSlotBecomesThePlaceholder)
{
    Editor p;
    const qint64 id = catalogueData()->partId->asInteger();
    makePicture(p.imagePath(1, id), QColor(0, 0, 200));
    makePicture(p.imagePath(2, id), QColor(200, 200, 0));
    // Colour alone could not show that the file was left alone, since rewriting the same picture
    // gives the same colour. The inode is taken before the editor opens for that reason.
    const ino_t before1 = inode(p.imagePath(1, id));
    p.withEditor(mainWindow()->editButton, [&](RecordEditor* e) {
        e->clearPinoutButton->click(); // clear the pinout
        e->saveButton->click();
    });
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'|').toStdString();
    EXPECT_EQ(inode(p.imagePath(1, id)), before1); // untouched, so not rewritten
    EXPECT_TRUE(near(centreColour(p.imagePath(1, id)), QColor(0, 0, 200)));
    EXPECT_EQ(picture::Picture::loadFromFile(p.imagePath(2, id)).size(), QSize(442, 320));
}

TEST(RecordEditor, AFailedPictureWriteStoresNothingAndSaveCanBePressedAgain)
{
    Editor p;
    const QString folder2 = p.workDir.filePath(QStringLiteral("DATA/IMAGE/2"));
    // Breaks the second slot but not the first, so the save fails with a good appearance picture
    // already in hand.
    QDir(folder2).removeRecursively();
    const QString red = makePicture(p.workDir.filePath(QStringLiteral("red.png")), QColor(220, 0, 0));
    const QString count = QStringLiteral("SELECT count(*) FROM BD WHERE Naimenovanie = 'без распиновки'");
    p.withEditor(mainWindow()->addButton, [&](RecordEditor* e) {
        typeName(e, QStringLiteral("без распиновки"));
        Editor::answerOpenWith(red);
        e->loadAppearanceButton->click();
        e->saveButton->click();
        EXPECT_TRUE(e->isVisible()); // stays open with everything as typed
        ASSERT_EQ(p.errors.size(), 1);
        // The start and the end of the message are checked apart because the file name between
        // them is not part of what is promised here; the folder is.
        EXPECT_TRUE(p.errors[0].startsWith(QStringLiteral("Cannot create file \"") + folder2 + u'/'))
            << p.errors[0].toStdString();
        EXPECT_TRUE(p.errors[0].contains(QStringLiteral("\". No such file or directory"))) << p.errors[0].toStdString();
        // The row must not go in when its pictures cannot be written, or the catalogue would hold
        // a record that the still open editor shows as unsaved.
        EXPECT_EQ(fixture::sqlOne(p.db(), count), QStringLiteral("0"));
        EXPECT_EQ(catalogueData()->parts->state(), db::Query::State::Insert);
        EXPECT_EQ(e->nameEdit->text(), QStringLiteral("без распиновки"));
        // Hidden files are listed too, so a temporary file left behind by the failed attempt would
        // be seen even if its name starts with a dot.
        EXPECT_EQ(QDir(p.workDir.filePath(QStringLiteral("DATA/IMAGE/1"))).entryList(QDir::Files | QDir::Hidden),
                  QStringList());
        // With the folder back, the same press on the same open editor has to succeed, without
        // typing or loading anything again.
        QDir().mkpath(folder2);
        e->saveButton->click();
        EXPECT_FALSE(e->isVisible());
    });
    // Still the one error of the first attempt: the second save added none.
    EXPECT_EQ(p.errors.size(), 1);
    EXPECT_EQ(fixture::sqlOne(p.db(), count), QStringLiteral("1"));
    const qint64 id =
        fixture::sqlOne(p.db(), QStringLiteral("SELECT id FROM BD WHERE Naimenovanie = 'без распиновки'")).toLongLong();
    EXPECT_TRUE(near(centreColour(p.imagePath(1, id)), QColor(220, 0, 0)));
    EXPECT_EQ(picture::Picture::loadFromFile(p.imagePath(2, id)).size(), QSize(442, 320));
}

TEST(RecordEditor, GifIsRefusedAndTheBoxKeepsItsPicture)
{
    Editor p;
    const QString gif = p.workDir.filePath(QStringLiteral("anim.gif"));
    // Creates an empty file. That is enough, because the expected message complains of the
    // extension and not of the contents.
    QFile(gif).open(QIODevice::WriteOnly);
    p.withEditor(mainWindow()->editButton, [&](RecordEditor* e) {
        const QSize before = e->appearanceBox->picture().size();
        Editor::answerOpenWith(gif);
        e->loadAppearanceButton->click();
        EXPECT_EQ(e->appearanceBox->picture().size(), before);
        Editor::answerOpenWith(p.workDir.filePath(QStringLiteral("missing.png")));
        e->loadAppearanceButton->click(); // a name that is not there: nothing, no message
        e->cancelButton->click();
    });
    // Two loads were tried, but just the GIF is reported; the missing name passes in silence.
    ASSERT_EQ(p.errors.size(), 1);
    EXPECT_EQ(p.errors[0], QStringLiteral("Unknown picture file extension (.gif)"));
}

TEST(RecordEditor, APictureThatFailsToGoInAfterTheRecordIsFinishedByTheNextSave)
{
    // The second save is tried from both states the editor can be in: at once, with the record
    // already stored and unchanged, and after more typing has opened the record for editing again.
    for (const bool typeAfter : {false, true}) {
        SCOPED_TRACE(typeAfter);
        Editor p;
        // Declared after the program, so it is undone before the program is torn down. The 1 lets
        // the first publish fail and the one of the second save succeed.
        const StoreSwap swap(std::make_unique<FailingPublish>(1));
        const qint64 id = catalogueData()->partId->asInteger();
        const QString blue = makePicture(p.workDir.filePath(QStringLiteral("blue.png")), QColor(0, 0, 220));
        p.withEditor(mainWindow()->editButton, [&](RecordEditor* e) {
            Editor::answerOpenWith(blue);
            e->loadAppearanceButton->click();
            e->saveButton->click();
            EXPECT_TRUE(e->isVisible());
            // The error was thrown without a full stop; the one expected here is added on the way
            // to the report.
            EXPECT_EQ(p.errors, QStringList{QStringLiteral("publish refused.")});
            EXPECT_EQ(catalogueData()->parts->state(), db::Query::State::Browse); // the record went in
            // The record is in but its picture is not, which is the half-finished state that the
            // next save has to complete.
            EXPECT_FALSE(QFile::exists(p.imagePath(1, id)));
            if (typeAfter) {
                typeName(e, QStringLiteral("поправлено"));
                EXPECT_EQ(catalogueData()->parts->state(), db::Query::State::Edit);
            }
            // With nothing typed the record has no changes to post, yet this press must still put
            // the waiting picture in.
            e->saveButton->click();
            EXPECT_FALSE(e->isVisible());
        });
        EXPECT_EQ(p.errors.size(), 1) << p.errors.join(u'|').toStdString();
        EXPECT_TRUE(near(centreColour(p.imagePath(1, id)), QColor(0, 0, 220)));
        EXPECT_FALSE(QFile::exists(p.imagePath(2, id))); // untouched, never written
        if (typeAfter) {
            EXPECT_EQ(fixture::sqlOne(p.db(), QStringLiteral("SELECT Naimenovanie FROM BD WHERE id = %1").arg(id)),
                      QStringLiteral("поправлено"));
        }
    }
}

TEST(RecordEditor, ASlotChangedByAnotherProgramIsKeptOrReportedAsAConflict)
{
    Editor p;
    const qint64 id = catalogueData()->partId->asInteger();
    makePicture(p.imagePath(1, id), QColor(0, 0, 200));
    // Writes straight to the record's file, past the picture store and the editor, as another
    // program would. It has to be called while the editor is open, after the editor has read the
    // slot.
    const auto otherProgramSaves = [&](int slot, QColor colour) {
        picture::Picture::fromImage(solid(colour)).toJpeg().saveToFile(p.imagePath(slot, id));
    };
    p.withEditor(mainWindow()->editButton, [&](RecordEditor* e) {
        otherProgramSaves(1, QColor(0, 200, 0));
        typeName(e, QStringLiteral("изменено"));
        e->saveButton->click(); // the appearance was not touched here: the other program's stays
        EXPECT_FALSE(e->isVisible());
    });
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'|').toStdString();
    EXPECT_TRUE(near(centreColour(p.imagePath(1, id)), QColor(0, 200, 0)));

    const QString red = makePicture(p.workDir.filePath(QStringLiteral("red.png")), QColor(220, 0, 0));
    for (const int slot : {1, 2}) { // a picture replaced, and one that appeared where there was none
        SCOPED_TRACE(slot);
        // The conflict of the round for slot 1 stays in the list otherwise, and the round for slot
        // 2 would count two errors.
        p.errors.clear();
        goTo(id);
        p.withEditor(mainWindow()->editButton, [&](RecordEditor* e) {
            // In the second round this creates a file where the editor had found none, which must
            // count as a conflict just like a changed one.
            otherProgramSaves(slot, QColor(200, 200, 0));
            Editor::answerOpenWith(red);
            (slot == 1 ? e->loadAppearanceButton : e->loadPinoutButton)->click();
            typeName(e, QStringLiteral("снова"));
            e->saveButton->click();
            EXPECT_TRUE(e->isVisible());
            ASSERT_EQ(p.errors.size(), 1);
            EXPECT_TRUE(p.errors[0].contains(
                QStringLiteral("другая программа изменила рисунок «%1»")
                    .arg(slot == 1 ? QStringLiteral("Внешний вид") : QStringLiteral("Распиновка"))))
                << p.errors[0].toStdString();
            // The conflict is found before the record goes in, so the new name is not stored and
            // the edit is still open.
            EXPECT_EQ(catalogueData()->parts->state(), db::Query::State::Edit);
            e->cancelButton->click();
        });
        EXPECT_EQ(fixture::sqlOne(p.db(), QStringLiteral("SELECT Naimenovanie FROM BD WHERE id = %1").arg(id)),
                  QStringLiteral("изменено"));
        // The other program's yellow survives, not the red that was loaded here.
        EXPECT_TRUE(near(centreColour(p.imagePath(slot, id)), QColor(200, 200, 0)));
        // Nothing but the record's own file may remain in the folder; hidden files are included so
        // that a leftover temporary one would show.
        EXPECT_EQ(
            QDir(p.workDir.filePath(QStringLiteral("DATA/IMAGE/%1").arg(slot))).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("%1.jpg").arg(id)});
    }
}

TEST(RecordCommands, AddWhileSearchingKeepsTheFilter)
{
    Editor p;
    mainWindow()->searchBox->setText(QStringLiteral("Диод"));
    mainWindow()->searchButton->click();
    const int shown = catalogueData()->parts->recordCount();
    // The new name does not match the search, so the filtered count has to stay as it was; a
    // larger count would mean that the save had dropped the filter.
    p.withEditor(mainWindow()->addButton, [&](RecordEditor* e) {
        typeName(e, QStringLiteral("Реле новое"));
        e->saveButton->click();
    });
    EXPECT_EQ(catalogueData()->parts->recordCount(), shown);
    mainWindow()->resetButton->click();
    EXPECT_EQ(fixture::sqlOne(p.db(), QStringLiteral("SELECT count(*) FROM BD WHERE Naimenovanie = 'Реле новое'")),
              QStringLiteral("1"));
}

// After the editor the catalogue is read again; the grid comes back to the record the user was
// at: the one saved (a new one too, wherever its name sorts it), else the one it was on.
TEST(RecordCommands, TheEditorAndDeleteKeepThePlace)
{
    // Delete needs no editor, so `save` has no effect in its case.
    enum class Command { Edit, Add, Delete };
    struct Case {
        const char* how;
        Command command;
        bool save;
        bool lands; // on the record worked on, not the one it was on
    };
    const Case cases[] = {
        {"edit, saved under a name sorted elsewhere", Command::Edit, true, true},
        {"edit, cancelled", Command::Edit, false, false},
        {"add, saved", Command::Add, true, true},
        {"add, cancelled", Command::Add, false, false},
        {"delete: the row after", Command::Delete, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Editor p;
        db::Query* q = catalogueData()->parts;
        // Rows count from 0, so this is the sixth record, with others on both sides for the place
        // to slip to.
        q->moveTo(5);
        const qint64 was = catalogueData()->partId->asInteger();
        // Read beforehand, because after the delete this record is no longer at row 6.
        const qint64 after = q->cellValue(6, catalogueData()->partId->index()).toInteger();
        if (c.command == Command::Delete) {
            fixture::answerBox(QMessageBox::Ok);
            mainWindow()->deleteButton->click();
        } else {
            p.withEditor(c.command == Command::Add ? mainWindow()->addButton : mainWindow()->editButton,
                         [&](RecordEditor* e) {
                             // The name begins with the last letter of the alphabet, so saving it
                             // moves the record well past row 5 and the grid has to follow it.
                             typeName(e, QStringLiteral("Яшма, последняя по алфавиту"));
                             (c.save ? e->saveButton : e->cancelButton)->click();
                         });
        }
        const QString name = catalogueData()->partName->asString();
        if (c.command == Command::Delete) {
            EXPECT_EQ(catalogueData()->partId->asInteger(), after);
        } else if (c.lands) {
            EXPECT_EQ(name, QStringLiteral("Яшма, последняя по алфавиту"));
            EXPECT_GT(q->recNo(), 5) << "sorted to its place, and the grid went there";
        } else {
            EXPECT_EQ(catalogueData()->partId->asInteger(), was);
        }
        // The query, the grid and the name shown must all agree on the record, whichever way the
        // place was found again.
        EXPECT_EQ(mainWindow()->grid->currentIndex().row(), q->recNo());
        EXPECT_EQ(mainWindow()->nameText->text(), name);
        EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'|').toStdString();
    }
}

TEST(RecordCommands, NoticesOnAnEmptyResult)
{
    Editor p;
    mainWindow()->searchBox->setText(QStringLiteral("такого нет"));
    mainWindow()->searchButton->click();
    // The texts are plain UTF-8 literals here and are converted at the comparison. Both commands
    // must stop at a notice when the search has left no record to work on.
    for (auto [button, text] : {std::pair{mainWindow()->editButton, "Нет записей для изменения!!!"},
                                std::pair{mainWindow()->deleteButton, "Нет записей для удаления!!!"}}) {
        QString seen, title;
        fixture::answerBox(QMessageBox::Ok, [&](QMessageBox& box) {
            seen = box.text();
            title = box.windowTitle();
            // It informs and asks nothing, so there must be no second button to choose.
            EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
        });
        button->click();
        EXPECT_EQ(seen, QString::fromUtf8(text));
        EXPECT_EQ(title, QStringLiteral("Внимание!!!"));
        EXPECT_FALSE(recordEditor()->isVisible());
    }
}

TEST(RecordCommands, DeleteAsksThenRemovesTheRecordAndItsFiles)
{
    // Starts from a catalogue made for the test: the tables are created first, then two rows go in
    // directly. In the empty table they get the ids 1 and 2, on which the file names below depend.
    Editor p(Program::Catalogue::Missing, [](const QString& db) {
        catalogue::create(db);
        sqlite3* h = nullptr;
        sqlite3_open(db.toUtf8().constData(), &h);
        sqlite3_exec(h, "INSERT INTO BD (Naimenovanie) VALUES ('a'), ('b')", nullptr, nullptr, nullptr);
        sqlite3_close(h);
    });
    // The slot comes first and the record id second: both files of "b", then the appearance of
    // "a".
    makePicture(p.imagePath(1, 2), Qt::red);
    makePicture(p.imagePath(2, 2), Qt::red);
    makePicture(p.imagePath(1, 1), Qt::blue);
    catalogueData()->parts->last(); // "b", the last row
    fixture::answerBox(QMessageBox::Cancel);
    mainWindow()->deleteButton->click();
    // The first question was answered with Cancel, so neither the row nor its file may be gone.
    EXPECT_EQ(catalogueData()->parts->recordCount(), 2);
    EXPECT_TRUE(QFile::exists(p.imagePath(1, 2)));
    QString asked;
    fixture::answerBox(QMessageBox::Ok, asked);
    mainWindow()->deleteButton->click();
    EXPECT_EQ(asked, QStringLiteral("Вы действительно хотите удалить запись?"));
    EXPECT_FALSE(QFile::exists(p.imagePath(1, 2)));
    EXPECT_FALSE(QFile::exists(p.imagePath(2, 2)));
    // There is no row after the deleted one, so the place falls back to the one before it.
    EXPECT_EQ(catalogueData()->partName->asString(), QStringLiteral("a")); // the new last row
    fixture::previewSettled();
    EXPECT_TRUE(near(mainWindow()->appearanceBox->picture().image().pixelColor(5, 5), Qt::blue)); // its pictures
    fixture::answerBox(QMessageBox::Ok);
    mainWindow()->deleteButton->click();
    // Deleting the last remaining record is the edge case: nothing is current any more, and both
    // boxes have to fall back to the placeholder.
    EXPECT_EQ(catalogueData()->parts->recordCount(), 0);
    fixture::previewSettled();
    EXPECT_EQ(mainWindow()->appearanceBox->picture().size(), QSize(442, 320));
    EXPECT_EQ(mainWindow()->pinoutBox->picture().size(), QSize(442, 320));
}

TEST(RecordCommands, DeleteRefusedByTheDatabaseKeepsTheRecordAndItsPictures)
{
    Editor p(Program::Catalogue::Missing, [](const QString& db) {
        catalogue::create(db);
        sqlite3* h = nullptr;
        sqlite3_open(db.toUtf8().constData(), &h);
        // The trigger makes SQLite abort any delete from the table, which stands for a database
        // that refuses the command.
        sqlite3_exec(h,
                     "INSERT INTO BD (Naimenovanie) VALUES ('a');"
                     "CREATE TRIGGER keep BEFORE DELETE ON BD BEGIN SELECT RAISE(ABORT, 'locked'); END",
                     nullptr, nullptr, nullptr);
        sqlite3_close(h);
    });
    makePicture(p.imagePath(1, 1), Qt::red);
    makePicture(p.imagePath(2, 1), Qt::blue);
    fixture::answerBox(QMessageBox::Ok);
    mainWindow()->deleteButton->click();
    EXPECT_EQ(p.errors.size(), 1);
    EXPECT_EQ(fixture::sqlOne(p.db(), QStringLiteral("SELECT count(*) FROM BD")), QStringLiteral("1"));
    // Files cannot be brought back the way a refused delete leaves the row, so they may be removed
    // only once the row is really gone.
    EXPECT_TRUE(QFile::exists(p.imagePath(1, 1)));
    EXPECT_TRUE(QFile::exists(p.imagePath(2, 1)));
}

TEST(RecordCommands, EditOfARecordWithADamagedPictureReportsItAndOpens)
{
    Editor p;
    const qint64 id = catalogueData()->partId->asInteger();
    const QByteArray damaged("this is not a JPEG at all, just text");
    {
        QFile f(p.imagePath(1, id));
        // The enclosing braces close the file, and so flush it, before the program reads it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(damaged) == damaged.size());
    }
    makePicture(p.imagePath(2, id), QColor(200, 200, 0));
    const QString red = makePicture(p.workDir.filePath(QStringLiteral("red.png")), QColor(220, 0, 0));
    p.withEditor(mainWindow()->editButton, [&](RecordEditor* e) {
        // The damage is already reported when the editor appears, before anything was pressed in
        // it.
        ASSERT_EQ(p.errors.size(), 1);
        // By the slot and its file, then why.
        EXPECT_TRUE(
            p.errors[0].startsWith(QStringLiteral("Рисунок «Внешний вид» не прочитан из файла \"%1\". JPEG error #")
                                       .arg(QDir::toNativeSeparators(p.imagePath(1, id)))))
            << p.errors[0].toStdString();
        EXPECT_EQ(catalogueData()->parts->state(), db::Query::State::Edit);
        EXPECT_EQ(e->appearanceBox->picture().size(), QSize(442, 320));
        // The pinout is loaded even though the slot before it failed. The preview differs here:
        // there a failed first slot leaves the second as it was.
        EXPECT_NE(e->pinoutBox->picture().size(), QSize(442, 320));
        // Saved with the damaged slot untouched: the placeholder in its box is no change by the
        // user and must not be written over the file.
        e->saveButton->click();
        EXPECT_FALSE(e->isVisible());
    });
    // Waiting here also lets that second report arrive before the list of errors is cleared for
    // the next part.
    fixture::previewSettled(); // the saved record's preview, which tells of the file again
    {
        // Closed again before the next save: Windows does not replace a file someone holds open.
        QFile kept(p.imagePath(1, id));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), damaged); // not the user's to lose by saving something else
    }

    // A picture loaded into the slot takes the damaged file's place.
    goTo(id);
    p.errors.clear();
    p.withEditor(mainWindow()->editButton, [&](RecordEditor* e) {
        Editor::answerOpenWith(red);
        e->loadAppearanceButton->click();
        e->saveButton->click();
        EXPECT_FALSE(e->isVisible());
    });
    fixture::previewSettled();
    EXPECT_EQ(p.errors.size(), 1) << p.errors.join(u'|').toStdString(); // told again on opening, and nothing else
    // Loading a picture into the slot is a change by the user, so this time the damaged file is
    // replaced.
    EXPECT_TRUE(near(centreColour(p.imagePath(1, id)), QColor(220, 0, 0)));
}

namespace {

// A pinout of its own size for every record of the demo catalogue, so the preview tells whose it is.
QSize pinoutOf(qint64 id) { return {60 + int(id), 30}; }

// Fills the pinout slot alone. The appearance stays without a file, which shows the placeholder
// and must not count as an error.
void givePinouts(const Program& p, const QString& db)
{
    // The size carries the id: record 7 gets a picture 67 wide and 30 high, so a preview of the
    // wrong record shows up as a wrong width.
    for (const QString& id : fixture::sqlColumn(db, QStringLiteral("SELECT id FROM BD")))
        makePicture(p.imagePath(2, id.toLongLong()), QColor(0, 120, 0), pinoutOf(id.toLongLong()));
}

qint64 currentId() { return catalogueData()->partId->asInteger(); }
QSize pinoutShown() { return mainWindow()->pinoutBox->picture().size(); }

} // namespace

// Whatever makes another record current, the preview comes to show that record's pictures.
TEST(Preview, FollowsTheCurrentRecordWhateverMovesIt)
{
    // The callback runs while `p` is still being built, so that the first preview already finds
    // its files. It can use no more of `p` than is set up by then.
    Editor p(Program::Catalogue::Demo, [&p](const QString& db) { givePinouts(p, db); }); // before the start
    auto* q = catalogueData()->parts;
    widgets::DBGrid* g = mainWindow()->grid;
    auto clickRow = [g](int row) {
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(row, 1)).center());
    };
    struct Step {
        const char* how;
        std::function<void()> act;
    };
    // The steps form one chain, each starting from the record where the one before ended, and each
    // must end on a different record. Adding or reordering steps can break that, which the loop
    // below reports.
    const Step steps[] = {
        {"the start", [] {}},
        {"a click", [&] { clickRow(3); }},
        {"three Down presses",
         [&] {
             const QSize before = pinoutShown();
             g->setFocus();
             for (int i = 0; i < 3; ++i) QTest::keyClick(g, Qt::Key_Down);
             // From row 3, where the click before left it, three presses lead to row 6: the record
             // moves at once, although its preview waits.
             EXPECT_EQ(q->recNo(), 6);
             EXPECT_EQ(pinoutShown(), before); // nothing read while the keys come
             EXPECT_FALSE(mainWindow()->previewIdle());
         }},
        {"the wheel",
         [&] {
             // An angle of 120 is one notch of a usual wheel, turned away from the user. It goes
             // to the viewport, where a scrolling view receives its wheel events, and has to move
             // the current record.
             QWheelEvent wheel(QPointF(50, 50), g->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(g->viewport(), &wheel);
         }},
        {"Ctrl+End", [&] { QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier); }},
        {"the navigator", [] { mainWindow()->navigator->button(widgets::DBNavigator::Prior)->click(); }},
        {"a search",
         [] {
             mainWindow()->searchBox->setText(QStringLiteral("Диод"));
             mainWindow()->searchButton->click();
         }},
        {"a reset", [] { mainWindow()->resetButton->click(); }},
        {"a delete",
         [&] {
             clickRow(2);
             fixture::answerBox(QMessageBox::Ok);
             mainWindow()->deleteButton->click();
         }},
        {"a save",
         [&] {
             clickRow(4);
             // The new name may sort the record elsewhere, so the preview has to follow the record
             // and not the row number.
             p.withEditor(mainWindow()->editButton, [](RecordEditor* e) {
                 typeName(e, QStringLiteral("Сохранён"));
                 e->saveButton->click();
             });
         }},
        {"a cancel",
         [&] {
             clickRow(5);
             p.withEditor(mainWindow()->editButton, [](RecordEditor* e) { e->cancelButton->click(); });
         }},
    };
    // No record has this id, so the first step, which does nothing, still counts as a move.
    qint64 previous = -1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.how);
        step.act();
        fixture::previewSettled();
        ASSERT_GE(q->recNo(), 0);
        // Without a real move the next check would pass on the picture left by the step before.
        EXPECT_NE(currentId(), previous) << "the step did not move";
        EXPECT_EQ(pinoutShown(), pinoutOf(currentId()));
        previous = currentId();
    }
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'|').toStdString();
}

TEST(Preview, ZoomOpensTheCurrentRecordsPictureBeforeItsPreviewCame)
{
    Editor p(Program::Catalogue::Demo, [&p](const QString& db) { givePinouts(p, db); });
    widgets::DBGrid* g = mainWindow()->grid;
    g->setFocus();
    QTest::keyClick(g, Qt::Key_Down);
    // Makes sure that the case is the intended one: the record has changed, but its picture is
    // still to come when the button is pressed.
    ASSERT_FALSE(mainWindow()->previewIdle());
    QSize viewed;
    fixture::whenModal(pictureViewer(), [&](QWidget* w) {
        viewed = pictureViewer()->pictureBox->picture().size();
        w->close();
    });
    mainWindow()->viewPinoutButton->click();
    // The picture must belong to the current record, not to the one whose preview is still on
    // screen.
    EXPECT_EQ(viewed, pinoutOf(currentId()));
    // Opening the viewer must not cancel the preview, which still has to arrive afterwards.
    fixture::previewSettled();
    EXPECT_EQ(pinoutShown(), pinoutOf(currentId()));
}

TEST(Viewer, ShowsACopyWithItsTitleAndKeepsItsPlace)
{
    Editor p;
    QString title;
    QSize shown;
    fixture::whenModal(pictureViewer(), [&](QWidget* w) {
        title = w->windowTitle();
        shown = pictureViewer()->pictureBox->picture().size();
        // The picture box fills the window from corner to corner.
        EXPECT_EQ(pictureViewer()->pictureBox->geometry(), QRect(QPoint(0, 0), pictureViewer()->size()));
        QTest::keyClick(w, Qt::Key_Escape); // does not close it
        EXPECT_TRUE(w->isVisible());
        // Moved and resized by hand, so that the second opening cannot match by coming up at its
        // default place.
        w->move(w->pos() + QPoint(25, 15));
        w->resize(700, 500);
        w->close();
    });
    mainWindow()->viewAppearanceButton->click();
    EXPECT_EQ(title, QStringLiteral("Vantorel DB - 2021/Внешний вид"));
    EXPECT_EQ(shown, QSize(442, 320));
    // Read after the window has closed; the next opening, for the other picture, must come back to
    // exactly this.
    const QRect placed = pictureViewer()->geometry();
    fixture::whenModal(pictureViewer(), [&](QWidget* w) {
        title = w->windowTitle();
        EXPECT_EQ(w->geometry(), placed);
        w->close();
    });
    mainWindow()->viewPinoutButton->click();
    EXPECT_EQ(title, QStringLiteral("Vantorel DB - 2021/Распиновка"));
    EXPECT_EQ(pictureViewer()->size(), QSize(700, 500));
    // Width is the tighter limit: 635 / 442 is about 1.437, while 469 / 320 is about 1.466. The
    // height becomes 320 * 1.437, rounded to 460, and the 9 rows to spare stay at the bottom, as
    // the picture is not centred here.
    EXPECT_EQ(widgets::PictureBox::drawRect({442, 320}, {635, 469}, true, true, false), QRect(0, 0, 635, 460));
}

TEST(RecordEditor, ATypeAddedThroughItsListCanBeChosenAtOnce)
{
    Editor p;
    p.withEditor(mainWindow()->addButton, [&](RecordEditor* e) {
        // A second modal window over the first: this handler is armed while the editor is open and
        // runs when the types button opens the list.
        fixture::whenModal(typeList(), [&](QWidget* list) {
            catalogueData()->types->insert();
            catalogueData()->typeName->setValue(db::Value::text(QStringLiteral("Варистор")));
            catalogueData()->types->post();
            list->close();
        });
        e->typesButton->click();
        // The editor has stayed open all the while, so its list must have been refreshed on return
        // from the type window.
        EXPECT_TRUE(e->typeBox->listedValues().contains(QStringLiteral("Варистор")));
        const int i = e->typeBox->findText(QStringLiteral("Варистор"));
        e->typeBox->setCurrentIndex(i);
        // As with any choice made by code, activated() has to be emitted by hand for the type to
        // reach the record.
        emit e->typeBox->activated(i);
        typeName(e, QStringLiteral("S14K275"));
        e->saveButton->click();
    });
    EXPECT_EQ(fixture::sqlOne(p.db(), QStringLiteral("SELECT tip FROM BD WHERE Naimenovanie = 'S14K275'")),
              QStringLiteral("Варистор"));
}

TEST(Preview, DamagedPictureDataIsReportedOnceAndEveryBoxKeepsItsPicture)
{
    Editor p;
    // A sound header over scan data with 200 random bytes in its middle.
    QImage noisy(200, 150, QImage::Format_RGB32);
    // A busy pattern keeps the compressed data long enough to overwrite 200 bytes well inside it;
    // one flat colour would shrink to very little. It comes from a formula, so each run gets the
    // same picture.
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x)
            noisy.setPixel(x, y, qRgb((x * 37 + y * 91) % 256, (x * x + y) % 256, (y * 5) % 256));
    const QString damaged = p.workDir.filePath(QStringLiteral("damaged.jpg"));
    ASSERT_TRUE(noisy.save(damaged, "jpeg", 90));
    QFile f(damaged);
    f.open(QIODevice::ReadWrite);
    QByteArray bytes = f.readAll();
    // FF DA is the JPEG marker that starts the scan. Half-way between it and the end of the file
    // lies inside the compressed data: with the marker at 600 and a size of 20600, the middle is
    // 10600.
    const qsizetype middle = (bytes.indexOf("\xFF\xDA") + bytes.size()) / 2;
    // The bytes come from a fixed formula, starting 19, 92, 165, 238, 55, so that the damage is
    // the same on each run.
    for (int i = 0; i < 200; ++i) bytes[middle + i] = char((i * 73 + 19) % 256);
    // The length has not changed, so writing from the start replaces the whole file without
    // cutting it first.
    f.seek(0);
    f.write(bytes);
    f.close();

    auto* q = catalogueData()->parts;
    q->moveTo(2);
    // QFile::copy() does not overwrite, so the assertion also makes sure that the record had no
    // pinout yet.
    ASSERT_TRUE(QFile::copy(damaged, p.imagePath(2, catalogueData()->partId->asInteger())));
    q->moveTo(1);
    makePicture(p.imagePath(2, catalogueData()->partId->asInteger()), QColor(0, 150, 0), {100, 400});
    widgets::DBGrid* g = mainWindow()->grid;
    // Row 1 was made current before its picture was written, so the click comes now, with the file
    // in place.
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(1, 1)).center());
    fixture::previewSettled();
    ASSERT_EQ(mainWindow()->pinoutBox->picture().size(), QSize(100, 400));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(2, 1)).center());
    fixture::previewSettled();
    ASSERT_EQ(p.errors.size(), 1);
    // How the decoder meets the bad bytes decides whether it gives up with an error or reports
    // damaged data, so either wording passes.
    EXPECT_TRUE(p.errors[0].startsWith(QStringLiteral("JPEG error #"))
                || p.errors[0].startsWith(QStringLiteral("Файл JPEG повреждён")))
        << p.errors[0].toStdString();
    EXPECT_EQ(mainWindow()->pinoutBox->picture().size(), QSize(100, 400)) << "the preview keeps what it showed";
    QSize viewed;
    fixture::whenModal(pictureViewer(), [&](QWidget* w) {
        viewed = pictureViewer()->pictureBox->picture().size();
        w->close();
    });
    mainWindow()->viewPinoutButton->click();
    // The viewer opens with the picture that the preview kept, not with an empty or half-read one.
    EXPECT_EQ(viewed, QSize(100, 400));

    // The editor's load button keeps its picture too.
    mainWindow()->navigator->button(widgets::DBNavigator::First)->click();
    // The first record has no damaged file, so opening the editor on it reports nothing, and any
    // error from here on is the load button's.
    fixture::previewSettled();
    p.withEditor(mainWindow()->editButton, [&](RecordEditor* e) {
        const QSize before = e->appearanceBox->picture().size();
        Editor::answerOpenWith(damaged);
        e->loadAppearanceButton->click();
        EXPECT_EQ(e->appearanceBox->picture().size(), before);
        e->cancelButton->click();
    });
    // One error from the preview and one from the load button. Opening the viewer on the damaged
    // record in between must not have reported the same damage again.
    EXPECT_EQ(p.errors.size(), 2);
}
