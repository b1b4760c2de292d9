/*
 * Shows that data-aware controls present a field with the same text as a plain label, and that
 * keys typed into an edit reach the field at once. Each test builds a fixture table, links
 * controls to its data source by field name, then moves the query or types, and compares texts.
 * Both run under a Russian default locale, because the expected prices carry a decimal comma.
 */
#include "Table.h"

#include "kit/widgets/DBControls.h"
#include "kit/widgets/DBText.h"

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QTest>

namespace {

// What a control shows of its field.
std::string shown(QWidget* w)
{
    // Read from the inner line edit, so a box showing nothing for NULL compares as empty text and
    // not as a number.
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) return s->findChild<QLineEdit*>()->text().toStdString();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->toPlainText().toStdString();
    // With no current item (index -1) the box displays its placeholder, so a field value outside
    // the list can still be compared.
    if (auto* c = qobject_cast<QComboBox*>(w))
        return (c->currentIndex() >= 0 ? c->currentText() : c->placeholderText()).toStdString();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
    return "<unknown control>";
}

// Created before the controls, so they find the comma as the decimal sign. The destructor also
// runs when a test returns early, and sets the C locale whatever the default was before.
struct RussianLocale {
    RussianLocale() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    ~RussianLocale() { QLocale::setDefault(QLocale::c()); }
};

} // namespace

TEST(DataAwareControls, ShowWhatTheLabelShowsForEveryFieldKind)
{
    RussianLocale russian;
    fixture::Table t("('Резистор', 10, 12.5, 'на полке'), (NULL, NULL, NULL, NULL), ('-', -3, 0.0725, '')");
    // The list lacks the third row's name '-' and its empty notes, so the lookup must also show
    // values it cannot select.
    fixture::Table list("('Резистор', 10, 12.5, 'на полке'), ('x', -3, 0.0725, 'y')");
    const db::Field* fields[] = {t.id, t.name, t.count, t.price, t.notes};
    const char* expected[3][5] = {
        {"1", "Резистор", "10", "12,5", "на полке"},
        {"2", "", "", "", ""},
        {"3", "-", "-3", "0,0725", ""},
    };
    for (std::size_t k = 0; k < std::size(fields); ++k) {
        const db::Field* f = fields[k];
        SCOPED_TRACE(f->fieldName().toStdString());
        widgets::DBEdit edit;
        widgets::DBMemo memo;
        widgets::DBLookupComboBox lookup;
        widgets::DBDecimalSpinEdit spin;
        widgets::DBText label;
        std::vector<QWidget*> controls = {&edit, &memo, &lookup, &label};
        std::vector<widgets::FieldLink*> links = {&edit.link(), &memo.link(), &lookup.link()};
        if (f->isNumeric()) { // a number box for numbers only
            controls.push_back(&spin);
            links.push_back(&spin.link());
        }
        for (widgets::FieldLink* link : links) {
            link->setDataSource(&t.source);
            link->setDataField(f->fieldName());
        }
        lookup.setListSource(&list.source, f->fieldName());
        label.setDataSource(&t.source);
        label.setDataField(f->fieldName());
        // Nothing is linked again here: moving the query alone has to refresh every control. For
        // the price column the rows give "12,5", then nothing for NULL, then "0,0725".
        for (int row = 0; row < 3; ++row) {
            t.q.moveTo(row);
            EXPECT_EQ(label.text().toStdString(), expected[row][k]) << "row " << row;
            for (QWidget* w : controls)
                EXPECT_EQ(shown(w), expected[row][k]) << w->metaObject()->className() << ", row " << row;
        }
    }
}

TEST(DataAwareControls, AnEditWritesWhatIsTypedAsTheFieldsKind)
{
    RussianLocale russian;
    fixture::Table t("('a', 1, 1, 'b')");
    struct Case {
        db::Field* field;
        const char* keys;
        const char* stored;
    };
    const Case cases[] = {
        {t.name, "Diod", "Diod"},
        {t.count, "42", "42"},
        {t.price, "7,25", "7,25"},
        {t.notes, "x y", "x y"},
    };
    for (const Case& c : cases) {
        widgets::DBEdit edit;
        edit.link().setDataSource(&t.source);
        edit.link().setDataField(c.field->fieldName());
        // Typed keys replace the selection; without it "42" would be added to the 1 already in the
        // count field.
        edit.selectAll();
        QTest::keyClicks(&edit, QString::fromLatin1(c.keys));
        // Checked straight after the keys, with no Return or change of focus, so the field must
        // follow the typing itself.
        EXPECT_EQ(c.field->displayText().toStdString(), c.stored) << c.keys;
        EXPECT_EQ(edit.text().toStdString(), c.stored) << c.keys;
    }
    widgets::DBEdit key;
    key.link().setDataSource(&t.source);
    key.link().setDataField(t.id->fieldName());
    EXPECT_TRUE(key.isReadOnly()); // the key is the database's
}
