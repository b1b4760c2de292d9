// The record editor driven by the keyboard alone: what each box lets through, and where Tab goes.
#include "Fixture.h"

#include "forms/RecordEditor.h"
#include "kit/widgets/DBControls.h"

#include <QClipboard>
#include <QLineEdit>
#include <QLocale>

using fixture::Program;

namespace {

// Runs `inside` while the editor is open on a new record; the record is dropped afterwards.
void inNewRecord(const std::function<void(RecordEditor*)>& inside)
{
    // A flag set inside the callback, because expectations in a callback that is not run would
    // otherwise pass unnoticed.
    bool ran = false;
    // The callback is registered before the click below, since that click opens the editor and the
    // callback has to be waiting by then.
    fixture::whenModal(recordEditor(), [&](QWidget*) {
        ran = true;
        inside(recordEditor());
        // A test body may have closed the editor already by saving, so Cancel is pressed only
        // while it is still visible.
        if (recordEditor()->isVisible()) recordEditor()->cancelButton->click();
    });
    mainWindow()->addButton->click();
    EXPECT_TRUE(ran);
}

// Takes the first QLineEdit found among the box's descendants; callers use the pointer unchecked,
// so the box must contain one.
QLineEdit* lineOf(widgets::DBDecimalSpinEdit* box) { return box->findChild<QLineEdit*>(); }

// Selects the box's text and presses these keys over it.
void retype(widgets::DBDecimalSpinEdit* box, const QString& keys)
{
    box->setFocus();
    // With everything selected, the first accepted key replaces the old text, so a case does not
    // inherit digits from the one before.
    lineOf(box)->selectAll();
    QTest::keyClicks(box, keys);
}

// The box's text with a comma for the system's separator, as the cases are written.
std::string shown(widgets::DBDecimalSpinEdit* box)
{
    return lineOf(box)->text().replace(QLocale().decimalPoint(), QStringLiteral(",")).toStdString();
}

// What the record holds, in the box's own notation.
std::string stored(const db::Field* f)
{
    // A null field gives an empty string, the same result as asStored gives for text that does not
    // parse, so the two compare equal.
    return f->isNull() ? std::string() : f->asString().replace(u'.', u',').toStdString();
}

// What the box shows, in the notation of `stored`: trailing zeros of a price dropped.
std::string asStored(const char* text)
{
    // The round trip through db::Money normalises the text: "922337203685477,580" becomes
    // "922337203685477,58". Quantities take the same route, and whole numbers come out unchanged.
    const auto m = db::Money::parse(QString::fromLatin1(text));
    return m ? m->toString(u',').toStdString() : std::string();
}

} // namespace

// Keys arrive one at a time, and a key that would take the value past the limit is dropped while
// the earlier ones stay. Typing 2147483648 therefore leaves 214748364: nine digits fit, and the
// final 8 would exceed 2147483647.
TEST(RecordEditorKeys, NumberBoxesRefuseAKeystrokeBeyondTheirField)
{
    Program p;
    inNewRecord([](RecordEditor* e) {
        auto* quantity = e->quantityEdit;
        auto* price = e->priceEdit;
        struct Case {
            widgets::DBDecimalSpinEdit* box;
            const db::Field* field;
            const char* keys;
            const char* shown;
        };
        // Each row gives the keys typed and the text left afterwards. Refusal is per key, not per
        // entry: in "1,5" the quantity drops only the comma and still takes the 5, giving 15. A
        // price keeps four decimals, so "1,23456" loses its last digit. The price limits are
        // symmetrical, so -922337203685477,5808 is refused just as its positive counterpart is.
        const Case cases[] = {
            {quantity, catalogueData()->partQuantity, "2147483647", "2147483647"},
            {quantity, catalogueData()->partQuantity, "2147483648", "214748364"},
            {quantity, catalogueData()->partQuantity, "21474836470", "2147483647"},
            {quantity, catalogueData()->partQuantity, "-2147483648", "-2147483648"},
            {quantity, catalogueData()->partQuantity, "-2147483649", "-214748364"},
            {quantity, catalogueData()->partQuantity, "1000000000000000", "1000000000"},
            {quantity, catalogueData()->partQuantity, "-3", "-3"},
            {quantity, catalogueData()->partQuantity, "1,5", "15"},
            {price, catalogueData()->partPrice, "922337203685477,5807", "922337203685477,5807"},
            {price, catalogueData()->partPrice, "922337203685477,5808", "922337203685477,580"},
            {price, catalogueData()->partPrice, "-922337203685477,5807", "-922337203685477,5807"},
            {price, catalogueData()->partPrice, "-922337203685477,5808", "-922337203685477,580"},
            {price, catalogueData()->partPrice, "1000000000000000", "100000000000000"},
            {price, catalogueData()->partPrice, "922337203685478", "92233720368547"},
            {price, catalogueData()->partPrice, "1,23456", "1,2345"},
            {price, catalogueData()->partPrice, "-0,5", "-0,5"},
        };
        for (const Case& c : cases) {
            retype(c.box, QString::fromLatin1(c.keys));
            EXPECT_EQ(shown(c.box), c.shown) << c.keys;
            // The field is read while the box still has focus, so typing alone has to reach the
            // record, without Tab or Enter.
            EXPECT_EQ(stored(c.field), asStored(c.shown)) << c.keys;
        }
        // Typing into one box leaves the other showing, and holding, what it showed.
        retype(quantity, QStringLiteral("1000000000000000"));
        // Moving on to the price takes focus from the quantity, which is the moment its text could
        // be reformatted or its value lost.
        retype(price, QStringLiteral("1000000000000000"));
        EXPECT_EQ(shown(quantity), "1000000000");
        EXPECT_EQ(stored(catalogueData()->partQuantity), "1000000000");
        e->nameEdit->setFocus();
        fixture::typeText(e->nameEdit, QStringLiteral("Предел"));
        // Saving closes the editor with the record kept, so the Cancel in inNewRecord is skipped
        // and the row can be looked up below.
        e->saveButton->click();
    });
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'|').toStdString();
    // Reads the row back from the database file rather than from the editor. In SQL, joining with
    // || yields NULL if either column is NULL, so a lost value fails the comparison too.
    EXPECT_EQ(fixture::sqlOne(p.appDir.filePath(QStringLiteral("DATA/BD.bin")),
                              QStringLiteral("SELECT kolvo || '|' || zena FROM BD WHERE Naimenovanie = 'Предел'")),
              QStringLiteral("1000000000|100000000000000"));
}

// Unlike typing, a step that would pass the limit is not refused but lands on it. From 2147483640,
// two PageUp presses end at 2147483647, and further presses change nothing.
TEST(RecordEditorKeys, ArrowsStopAtTheFieldsLimits)
{
    Program p;
    inNewRecord([](RecordEditor* e) {
        auto* quantity = e->quantityEdit;
        auto* price = e->priceEdit;
        struct Case {
            widgets::DBDecimalSpinEdit* box;
            const db::Field* field;
            const char* start;
            Qt::Key key;
            int presses;
            const char* shown;
        };
        // The third Up from 2147483646 checks that the value stays put instead of wrapping to
        // negative. The start -1 checks that stepping crosses zero. The price limits have a
        // fraction, so the last step there is a partial one, ending on ,5807.
        const Case cases[] = {
            {quantity, catalogueData()->partQuantity, "2147483646", Qt::Key_Up, 3, "2147483647"},
            {quantity, catalogueData()->partQuantity, "2147483640", Qt::Key_PageUp, 2, "2147483647"},
            {quantity, catalogueData()->partQuantity, "-2147483647", Qt::Key_Down, 3, "-2147483648"},
            {quantity, catalogueData()->partQuantity, "-1", Qt::Key_Up, 2, "1"},
            {price, catalogueData()->partPrice, "922337203685476,5", Qt::Key_Up, 3, "922337203685477,5807"},
            {price, catalogueData()->partPrice, "-922337203685477", Qt::Key_Down, 2, "-922337203685477,5807"},
        };
        for (const Case& c : cases) {
            retype(c.box, QString::fromLatin1(c.start));
            for (int i = 0; i < c.presses; ++i) QTest::keyClick(c.box, c.key);
            EXPECT_EQ(shown(c.box), c.shown) << c.start;
            EXPECT_EQ(stored(c.field), asStored(c.shown)) << c.start;
        }
    });
}

TEST(RecordEditorKeys, TabFollowsTheTabOrderThroughTheNotesAndCtrlTabTypesATab)
{
    Program p;
    inNewRecord([](RecordEditor* e) {
        // QApplication::focusWidget() returns null unless one of the application's windows is
        // active, and the loop below depends on it.
        QApplication::setActiveWindow(e);
        // The expected order, one entry per stop. A control added to the editor's tab chain must
        // be added here at its place, or the walk fails from that point on.
        const QList<QWidget*> order = {e->saveButton,
                                       e->cancelButton,
                                       e->nameEdit,
                                       e->notesEdit,
                                       e->typeBox,
                                       e->quantityEdit,
                                       e->priceEdit,
                                       e->placeBox,
                                       e->viewAppearanceButton,
                                       e->loadAppearanceButton,
                                       e->clearAppearanceButton,
                                       e->typesButton,
                                       e->viewPinoutButton,
                                       e->loadPinoutButton,
                                       e->clearPinoutButton,
                                       e->placesButton};
        // Both directions start from the first entry, and the forward walk has already returned
        // there by the time the backward one begins.
        for (bool back : {false, true}) {
            order.first()->setFocus();
            // The count runs up to and including order.size(), so the last press tests the
            // wrap-around. With 16 entries, Tab number 16 expects index 0; going back, press 1
            // expects index 15 and press 16 expects index 0.
            for (qsizetype i = 1; i <= order.size(); ++i) {
                // The key goes to whichever widget holds focus, so the notes box gets a plain Tab
                // as well and has to pass it on.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
                const qsizetype expected = back ? (order.size() - i) % order.size() : i % order.size();
                // A failed ASSERT returns only from this lambda, so inNewRecord still goes on to
                // cancel the editor.
                ASSERT_EQ(QApplication::focusWidget(), order[expected])
                    << (back ? "Shift+Tab " : "Tab ") << i << ": "
                    << qPrintable(QApplication::focusWidget()->objectName());
            }
        }
        e->notesEdit->setFocus();
        fixture::typeText(e->notesEdit, QStringLiteral("a"));
        QTest::keyClick(e->notesEdit, Qt::Key_Tab, Qt::ControlModifier);
        fixture::typeText(e->notesEdit, QStringLiteral("b"));
        EXPECT_EQ(QApplication::focusWidget(), e->notesEdit);
        EXPECT_EQ(catalogueData()->partNotes->asString().toStdString(), "a\tb");
        // A plain Tab moves on to the next control and must leave the text as it was, with no
        // second tab character.
        QTest::keyClick(e->notesEdit, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), e->typeBox);
        EXPECT_EQ(catalogueData()->partNotes->asString().toStdString(), "a\tb");
    });
}

namespace {

// Puts `text` in at the cursor as one piece, the way an input method commits a character that
// takes two code units.
void commit(QWidget* w, const QString& text)
{
    // The whole string travels in a single key event, so both halves of a surrogate pair arrive
    // together. The event lives on the stack, which sendEvent allows because it delivers before
    // returning.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
}

// True if any surrogate lacks its partner: a high half not followed by a low one, or a low half
// not preceded by a high one. A string cut in the middle of an emoji ends in a lone high half and
// is caught by the first check.
bool splitsACharacter(const QString& s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && (i + 1 == s.size() || !s[i + 1].isLowSurrogate())) return true;
        if (s[i].isLowSurrogate() && (i == 0 || !s[i - 1].isHighSurrogate())) return true;
    }
    return false;
}

} // namespace

// The limit counts UTF-16 code units, so an emoji takes two. Text that does not fit is cut at the
// last whole character, which can leave the name one unit short of 255.
TEST(RecordEditorKeys, NameStopsAt255CodeUnitsAndNeverSplitsACharacter)
{
    const QString emoji = QStringLiteral("😀");
    struct Case {
        // The length of the text already in place. A cursor of -1 leaves the insertion point at
        // the end of that text.
        qsizetype before;
        int cursor;
        QString put;
        bool paste;
        QString expected;
    };
    // One unit below the limit: a single letter still fits, a pair would make 256.
    const QString a(254, u'а');
    // In the third case 250 + 4 letters make 254, so the pasted emoji is dropped whole. In the
    // fourth, 251 + 1 + 2 make 254, leaving room for one of the three trailing letters. The last
    // case must stay last, because its result is the name that gets saved and looked up
    // afterwards.
    const Case cases[] = {
        {254, -1, emoji, false, a},                   // the pair does not fit: none of it
        {253, -1, emoji, false, a.left(253) + emoji}, // it fits exactly
        {250, -1, QStringLiteral("бббб") + emoji, true, a.left(250) + QStringLiteral("бббб")},
        {251, -1, QStringLiteral("б") + emoji + QStringLiteral("вгд"), true,
         a.left(251) + QStringLiteral("б") + emoji + QStringLiteral("в")},
        {254, 10, emoji, false, a}, // in the middle too
        {254, -1, QStringLiteral("бв"), true, a + QStringLiteral("б")},
    };
    Program p;
    inNewRecord([&](RecordEditor* e) {
        for (const Case& c : cases) {
            e->nameEdit->setFocus();
            // Selecting everything makes the following commit replace the name left by the
            // previous case.
            e->nameEdit->selectAll();
            commit(e->nameEdit, a.left(c.before));
            if (c.cursor >= 0) e->nameEdit->setCursorPosition(c.cursor);
            if (c.paste) {
                QApplication::clipboard()->setText(c.put);
                QTest::keyClick(e->nameEdit, Qt::Key_V, Qt::ControlModifier);
            } else {
                commit(e->nameEdit, c.put);
            }
            const QString name = catalogueData()->partName->asString();
            EXPECT_EQ(e->nameEdit->text().size(), c.expected.size()) << c.before << " + " << qPrintable(c.put);
            EXPECT_EQ(name.toStdString(), c.expected.toStdString()) << c.before << " + " << qPrintable(c.put);
            // The box and the record must agree, so text cut in one of them only would show up
            // here.
            EXPECT_EQ(e->nameEdit->text().toStdString(), name.toStdString());
            EXPECT_FALSE(splitsACharacter(name));
        }
        e->saveButton->click();
    });
    EXPECT_TRUE(p.errors.isEmpty()) << p.errors.join(u'|').toStdString();
    const QString db = p.appDir.filePath(QStringLiteral("DATA/BD.bin"));
    EXPECT_EQ(fixture::sqlOne(
                  db, QStringLiteral("SELECT count(*) FROM BD WHERE Naimenovanie = '%1'").arg(a + QStringLiteral("б"))),
              QStringLiteral("1"));
}

// The name here is 300 units, longer than the editor lets anyone type. Opening it must not shorten
// it, and its own length then serves as the limit.
TEST(RecordEditorKeys, ALongerNameStoredElsewhereIsShownWholeAndCannotGrow)
{
    const QString longName = QStringLiteral("000") + QString(297, u'я');
    // The row is written with SQL directly, which bypasses the editor's length limit.
    Program p(Program::Catalogue::Demo, [&](const QString& db) {
        fixture::sqlColumn(db, QStringLiteral("INSERT INTO BD (Naimenovanie) VALUES ('%1')").arg(longName));
    });
    // The Edit button is expected to open this row, so the test stops here if another one is
    // current.
    ASSERT_EQ(catalogueData()->partName->asString().toStdString(), longName.toStdString()); // the first row
    bool ran = false;
    fixture::whenModal(recordEditor(), [&](QWidget*) {
        ran = true;
        RecordEditor* e = recordEditor();
        EXPECT_EQ(e->nameEdit->text().toStdString(), longName.toStdString());
        e->nameEdit->setFocus();
        // Moves to the end without selecting, so that Backspace removes one letter and not the
        // whole name.
        e->nameEdit->end(false);
        QTest::keyClick(e->nameEdit, Qt::Key_Backspace);
        commit(e->nameEdit, QStringLiteral("ю"));
        // After Backspace there are 299 units: the first letter brings the name back to 300 and
        // this second one must be refused.
        commit(e->nameEdit, QStringLiteral("ю"));
        EXPECT_EQ(catalogueData()->partName->asString().toStdString(),
                  (longName.left(299) + QStringLiteral("ю")).toStdString());
        e->cancelButton->click();
    });
    mainWindow()->editButton->click();
    EXPECT_TRUE(ran);
}
