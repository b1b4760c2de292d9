/*
 * Ties ordinary Qt input widgets to one field of a data source's current row. Data goes both ways
 * through a FieldLink: its changed signal makes the widget reload itself with show_, and a user's
 * edit goes back through write, which holds back most echoes of its own change so that the text is
 * not reloaded while it is typed. Where filling a widget would look like an edit, m_showing is set
 * around the filling. Writes run inside guarded because write passes on whatever the query throws.
 * Text widgets write at each change, not when they lose the focus.
 */
#include "kit/widgets/DBControls.h"
#include "kit/db/TextLimit.h"
#include "kit/widgets/ErrorReport.h"

#include <QKeyEvent>
#include <algorithm>
#include <limits>
#include <QLocale>
#include <QScrollBar>

namespace widgets {

// --- FieldLink -------------------------------------------------------------------------------

void FieldLink::setDataSource(db::DataSource* source)
{
    // The old source must be let go first, or the control would go on reloading for two sources.
    // m_source is a QPointer, so a source already destroyed reads as null here.
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        for (auto signal :
             {&db::DataSource::currentChanged, &db::DataSource::rowsRemoved, &db::DataSource::rowsInserted})
            connect(source, signal, this, [this] {
                // While write runs, edit() and setValue() can raise these signals; reloading then
                // would replace the text under the user's cursor.
                if (!m_writing) emit changed();
            });
        connect(source, &db::DataSource::recordChanged, this, [this] {
            if (!m_writing) emit changed();
        });
        connect(source, &db::DataSource::stateChanged, this, [this] {
            if (!m_writing) emit changed();
        });
        // These two are passed on even during a write, because the rows as a whole may be
        // different afterwards.
        connect(source, &db::DataSource::activeChanged, this, [this] { emit changed(); });
        connect(source, &db::DataSource::rowsReset, this, [this] { emit changed(); });
    }
    emit changed();
}

void FieldLink::setDataField(const QString& name)
{
    m_fieldName = name;
    emit changed();
}

// Looked up by name at each call and not kept, so a changed data set cannot leave an old pointer
// behind. Null without a source, a data set or a field of that name; callers must check.
db::Field* FieldLink::field() const
{
    db::Query* q = m_source ? m_source->dataSet() : nullptr;
    return q ? q->findField(m_fieldName) : nullptr;
}

// Besides a writable field this needs an open query with a current row: a negative recNo means
// there is none.
bool FieldLink::canEdit() const
{
    const db::Field* f = field();
    return f && f->query().isActive() && f->query().recNo() >= 0 && !f->isReadOnly();
}

// Does nothing without a field. No changed signal follows for the row's own signals, so a control
// that shows the value in another form than the user entered must refresh itself afterwards.
void FieldLink::write(const db::Value& v)
{
    db::Field* f = field();
    if (!f) return;
    db::Query& q = f->query();
    m_writing = true;
    try {
        if (!q.isEditing()) q.edit();
        f->setValue(v);
    } catch (...) {
        // The flag has to fall on the failing path too; left set, it would keep the control from
        // following later row changes.
        m_writing = false;
        throw;
    }
    m_writing = false;
}

namespace {
db::Value currentValue(const FieldLink& link)
{
    const db::Field* f = link.field();
    return f && f->query().isActive() ? f->value() : db::Value();
}

// What the field shows for its value, as a DB label shows it: numbers too, not only texts.
QString displayTextOf(const FieldLink& link)
{
    const db::Field* f = link.field();
    return f ? f->displayTextOf(currentValue(link)) : QString();
}
} // namespace

// --- text length ----------------------------------------------------------------------------

namespace {

// Cuts over-long input instead of refusing it. m_units is the field's limit; m_allowed is the
// limit in force, which is higher while a longer stored text is shown. With a limit of 5 and a
// stored text of 8 units, m_allowed is 8 until the next allow or a changed limit.
class TextLengthValidator : public QValidator {
public:
    TextLengthValidator(qsizetype units, QObject* parent) : QValidator(parent), m_units(units), m_allowed(units) {}
    void setUnits(qsizetype units)
    {
        // DBEdit sets the limit at every reload, even when the text stays as it is. Resetting
        // m_allowed for an unchanged limit would take away the room of a longer text still on
        // show.
        if (units == m_units) return;
        m_units = units;
        m_allowed = units;
    }
    void allow(const QString& text) { m_allowed = std::max(m_units, text.size()); }

    State validate(QString& input, int& pos) const override
    {
        const qsizetype excess = input.size() - m_allowed;
        if (excess <= 0) return Acceptable;
        // What was just put in ends at the cursor.
        const qsizetype end = std::clamp<qsizetype>(pos, 0, input.size());
        // The excess is taken from just before the cursor, so the text behind it survives. With 5
        // allowed, "abcXYde" and the cursor after Y, the excess is 2 and end is 5; 3 units are
        // kept in front and the result is "abcde". wholeUnits sees to it that the cut does not
        // fall inside a surrogate pair.
        const qsizetype keep = db::wholeUnits(QStringView(input).left(end), end - excess);
        input = input.left(keep) + input.mid(end);
        pos = int(keep);
        // Still too long when there was not enough text before the cursor to cut; then the change
        // is refused.
        return input.size() > m_allowed ? Invalid : Acceptable;
    }

private:
    qsizetype m_units;
    qsizetype m_allowed;
};

TextLengthValidator* lengthValidator(QLineEdit* edit)
{
    return edit->findChild<TextLengthValidator*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

void limitTextLength(QLineEdit* edit, qsizetype units)
{
    edit->setMaxLength(32767); // Qt's own limit cuts surrogate pairs in two
    // An edit that already has the validator only gets the new limit, so repeated calls do not
    // pile up validators.
    if (TextLengthValidator* v = lengthValidator(edit)) v->setUnits(units);
    else edit->setValidator(new TextLengthValidator(units, edit));
}

void setLimitedText(QLineEdit* edit, const QString& text)
{
    // Room is made before setText, because setText also runs the validator, which would cut a
    // longer stored text.
    if (TextLengthValidator* v = lengthValidator(edit)) v->allow(text);
    edit->setText(text);
}

// --- DBEdit ----------------------------------------------------------------------------------

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent), m_link(this)
{
    connect(&m_link, &FieldLink::changed, this, &DBEdit::show_);
    // textEdited comes only from the user, not from setText, so this control needs no m_showing
    // flag.
    connect(this, &QLineEdit::textEdited, this,
            [this](const QString& text) { guarded([&] { m_link.write(db::Value::text(text)); }); });
}

void DBEdit::show_()
{
    const db::Field* f = m_link.field();
    // The limit is in place before the text arrives, as setLimitedText widens an existing
    // validator. A field size of 0 sets no limit.
    if (f && f->size() > 0) limitTextLength(this, f->size());
    setReadOnly(!m_link.canEdit());
    const QString text = displayTextOf(m_link);
    // Setting an equal text would still move the cursor to the end and clear the undo history.
    if (text != this->text()) setLimitedText(this, text);
}

int ctrlTabDirection(const QKeyEvent* e)
{
    if (!(e->modifiers() & Qt::ControlModifier) || (e->modifiers() & Qt::AltModifier)) return 0;
    // Shift+Tab usually arrives as Key_Backtab, but may come as Key_Tab with Shift held; both
    // count as backwards.
    if (e->key() == Qt::Key_Backtab || (e->key() == Qt::Key_Tab && (e->modifiers() & Qt::ShiftModifier))) return -1;
    return e->key() == Qt::Key_Tab ? 1 : 0;
}

// --- DBMemo ----------------------------------------------------------------------------------

DBMemo::DBMemo(QWidget* parent) : QPlainTextEdit(parent), m_link(this)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);
    connect(&m_link, &FieldLink::changed, this, &DBMemo::show_);
    // textChanged also fires for setPlainText, so without the m_showing test a mere reload would
    // write the field and put the row into the edit state.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (m_showing) return;
        guarded([&] { m_link.write(db::Value::text(toPlainText())); });
    });
}

void DBMemo::keyPressEvent(QKeyEvent* e)
{
    // Tab moves on, as from every other box; a tab character takes Ctrl+Tab.
    if (const int d = ctrlTabDirection(e)) {
        // The inserted tab fires textChanged and so reaches the field like typed text. In a
        // read-only memo the key is swallowed.
        if (d > 0 && !isReadOnly()) insertPlainText(QStringLiteral("\t"));
        else if (d < 0) focusNextPrevChild(false);
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void DBMemo::show_()
{
    setReadOnly(!m_link.canEdit());
    const QString text = displayTextOf(m_link);
    // setPlainText would put the cursor back to the start and drop the undo history, so an
    // unchanged text is left alone.
    if (text == toPlainText()) return;
    m_showing = true;
    setPlainText(text);
    m_showing = false;
}

// --- DBLookupComboBox ------------------------------------------------------------------------

DBLookupComboBox::DBLookupComboBox(QWidget* parent) : QComboBox(parent), m_link(this)
{
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
    connect(&m_link, &FieldLink::changed, this, &DBLookupComboBox::show_);
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (m_showing || index < 0) return;
        guarded([&] { m_link.write(db::Value::text(itemText(index))); });
        // write keeps the row's signals from reloading the combo, so it reloads itself; the
        // selection then matches what the field really holds.
        show_();
    });
}

void DBLookupComboBox::setListSource(db::DataSource* source, const QString& listField)
{
    if (m_list) disconnect(m_list, nullptr, this, nullptr);
    m_list = source;
    m_listField = listField;
    if (source) {
        connect(source, &db::DataSource::rowsReset, this, &DBLookupComboBox::rebuildList);
        connect(source, &db::DataSource::rowsInserted, this, &DBLookupComboBox::rebuildList);
        connect(source, &db::DataSource::rowsRemoved, this, &DBLookupComboBox::rebuildList);
        connect(source, &db::DataSource::rowChanged, this, &DBLookupComboBox::rebuildList);
        connect(source, &db::DataSource::activeChanged, this, &DBLookupComboBox::rebuildList);
    }
    // Runs for a null source as well, which empties the list.
    rebuildList();
}

// One text per row in row order, duplicates included. Null values and a new row not yet stored are
// left out; a closed query or an unknown field gives an empty list.
QStringList DBLookupComboBox::listedValues() const
{
    QStringList values;
    db::Query* q = m_list ? m_list->dataSet() : nullptr;
    const db::Field* f = q ? q->findField(m_listField) : nullptr;
    if (!f || !q->isActive()) return values;
    for (int r = 0; r < q->rowCount(); ++r) {
        const db::Value v = q->cellValue(r, f->index());
        if (!v.isNull() && !q->isPendingNewRow(r)) values << f->displayTextOf(v);
    }
    return values;
}

void DBLookupComboBox::rebuildList()
{
    const QStringList values = listedValues();
    QStringList now;
    for (int i = 0; i < count(); ++i) now << itemText(i);
    // An unchanged list is not refilled, which spares the current selection at each row change of
    // the list source.
    if (now == values) return;
    m_showing = true;
    clear();
    addItems(values);
    m_showing = false;
    // clear() has lost the selection; it is found again from the field's value, not from the
    // former index.
    show_();
}

void DBLookupComboBox::show_()
{
    // A combo with no field bound stays enabled, so it can be used as a plain list.
    setEnabled(m_link.canEdit() || !m_link.field());
    const db::Value v = currentValue(m_link);
    m_showing = true;
    const QString text = displayTextOf(m_link);
    // A null selects nothing, even if the list should hold an empty text.
    const int i = v.isNull() ? -1 : findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    setCurrentIndex(i);
    setPlaceholderText(i < 0 ? text : QString()); // a text the list no longer has
    m_showing = false;
}

// --- DBDecimalSpinEdit -----------------------------------------------------------------------

namespace {
QChar decimalPoint()
{
    const QString p = QLocale().decimalPoint();
    return p.isEmpty() ? QChar(u'.') : p.at(0);
}
} // namespace

DBDecimalSpinEdit::DBDecimalSpinEdit(QWidget* parent) : QAbstractSpinBox(parent), m_link(this)
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setAccelerated(false);
    setKeyboardTracking(true);
    connect(&m_link, &FieldLink::changed, this, &DBDecimalSpinEdit::show_);
    connect(lineEdit(), &QLineEdit::textEdited, this, &DBDecimalSpinEdit::edited);
}

// Null gives an empty text, and a field that is not BCD gives a whole number whatever m_decimals
// says. Otherwise zeros are added but no digit is removed: with 2 decimals "3" becomes "3.00" and
// "1.5" becomes "1.50", while "1.2345" stays.
QString DBDecimalSpinEdit::textFor(const db::Value& v) const
{
    if (v.isNull()) return QString();
    const db::Field* f = m_link.field();
    if (f && f->kind() != db::Field::Kind::BCD) return QString::number(v.toInteger());
    QString s = v.toMoney().toString(decimalPoint());
    if (m_decimals > 0) {
        qsizetype point = s.indexOf(decimalPoint());
        if (point < 0) {
            s += decimalPoint();
            point = s.size() - 1;
        }
        while (s.size() - point - 1 < m_decimals) s += u'0';
    }
    return s;
}

void DBDecimalSpinEdit::show_()
{
    setReadOnly(!m_link.canEdit());
    const db::Value now = currentValue(m_link);
    // Typing "2." or "1.50" means the same value as 2 or 1.5; rewriting the text with the focus
    // inside would disturb the typing.
    if (parse(lineEdit()->text()) == now && lineEdit()->hasFocus()) return; // keep what is typed
    m_showing = true;
    lineEdit()->setText(textFor(now));
    m_showing = false;
}

db::Money DBDecimalSpinEdit::lowest() const
{
    const db::Field* f = m_link.field();
    return f ? f->lowest() : db::Money::fromUnits(-std::numeric_limits<std::int64_t>::max());
}

db::Money DBDecimalSpinEdit::highest() const
{
    const db::Field* f = m_link.field();
    return f ? f->highest() : db::Money::fromUnits(std::numeric_limits<std::int64_t>::max());
}

db::Value DBDecimalSpinEdit::valueOf(db::Money m) const
{
    const db::Field* f = m_link.field();
    // Integer division drops a fraction towards zero, as such a field stores whole numbers.
    if (f && f->kind() != db::Field::Kind::BCD) return db::Value::integer(m.units() / db::Money::Scale);
    return db::Value::money(m);
}

std::optional<db::Value> DBDecimalSpinEdit::parse(const QString& text) const
{
    // An empty text or a lone "-" is a null value, not a failure. It passes validate, and edited
    // writes null until a digit follows.
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); })) return db::Value();
    const auto m = db::Money::parse(text);
    if (!m || m->units() < lowest().units() || m->units() > highest().units()) return std::nullopt;
    return valueOf(*m);
}

QValidator::State DBDecimalSpinEdit::validate(QString& input, int&) const
{
    // Digits, one leading minus, one separator (the system's, or a full stop) and the decimals
    // the field can keep; a keystroke that leaves the field's range is refused.
    const db::Field* f = m_link.field();
    // A BCD field takes at least 4 decimals even where fewer are shown; with m_decimals at 2,
    // "1.2345" can be typed and "1.23456" cannot.
    const int maxDecimals = f && f->kind() == db::Field::Kind::BCD ? std::max(m_decimals, 4) : m_decimals;
    int decimals = -1;
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input[i];
        if (c == u'-' && i == 0) continue;
        // decimals is -1 until a separator is seen, so a second one falls through to Invalid. With
        // no decimals allowed, the first one does too.
        if ((c == decimalPoint() || c == u'.' || c == u',') && decimals < 0 && maxDecimals > 0) {
            decimals = 0;
            continue;
        }
        // isDigit also accepts digits of other scripts; only ASCII ones are let through.
        if (c.isDigit() && c.unicode() < 0x80) {
            if (decimals >= 0 && ++decimals > maxDecimals) return QValidator::Invalid;
            continue;
        }
        return QValidator::Invalid;
    }
    if (input.size() > 24 || !parse(input)) return QValidator::Invalid;
    return QValidator::Acceptable;
}

void DBDecimalSpinEdit::edited(const QString& text)
{
    if (m_showing) return;
    // A text that cannot be stored writes nothing, and the field keeps its last value.
    if (const auto v = parse(text)) guarded([&] { m_link.write(*v); });
}

QAbstractSpinBox::StepEnabled DBDecimalSpinEdit::stepEnabled() const
{
    if (!m_link.canEdit() || isReadOnly()) return StepNone;
    // A value another program stored beyond the range can still be stepped back into it.
    const db::Value shown = currentValue(m_link);
    // Null counts as zero, so an empty box can be stepped; stepBy starts from the same number.
    const std::int64_t units = shown.isNull() ? 0 : shown.toMoney().units();
    StepEnabled e = StepNone;
    if (units < highest().units()) e |= StepUpEnabled;
    if (units > lowest().units()) e |= StepDownEnabled;
    return e;
}

void DBDecimalSpinEdit::stepBy(int steps)
{
    guarded([&] {
        const std::int64_t low = lowest().units(), high = highest().units();
        const db::Value shown = currentValue(m_link);
        // A stored value beyond the range is brought to the nearer end first and stepped from
        // there.
        const std::int64_t units = shown.isNull() ? 0 : std::clamp(shown.toMoney().units(), low, high);
        // No wrap: a step past either end stops there.
        const __int128 next = __int128(units) + __int128(steps) * m_step * db::Money::Scale;
        // The sum is made in 128 bits because the product or the sum may not fit in 64; after the
        // clamp it does. At a highest value of 10, three steps up from 9 give 10.
        const db::Value v = valueOf(db::Money::fromUnits(std::int64_t(std::clamp<__int128>(next, low, high))));
        // Written before the text is set, so that a write that throws leaves the old text on show.
        m_link.write(v);
        m_showing = true;
        lineEdit()->setText(textFor(v));
        m_showing = false;
    });
}

} // namespace widgets
