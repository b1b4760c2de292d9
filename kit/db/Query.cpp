/*
 * Holds the rows of one SELECT in memory and lets views and editors walk, change and store them
 * through a connection's engine. Cell values lie in fixed-size cells grouped into slots, their
 * texts in one arena, and a separate order list says which slot each visible row uses. An edit
 * collects values in a pending row; moving away or posting writes them to the base table in a
 * transaction, and only after the commit do they reach the cells. Fields and SQL are set up while
 * the query is closed. Signals tell views of each change, and moves that views ask for while rows
 * are being inserted or removed are ignored.
 */
#include "kit/db/Query.h"
#include "kit/db/Connection.h"
#include "kit/db/Engine.h"
#include "kit/db/Error.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <cmath>
#include <optional>
#include <unordered_map>

namespace db {

Query::Query(QObject* parent) : QObject(parent) {}

Query::~Query()
{
    // The connection must not keep a pointer to a query that is gone.
    if (m_connection) m_connection->detach(this);
}

void Query::setConnection(Connection* c)
{
    // The rows belong to the old connection, and so does any unsaved edit, which close() drops.
    if (isActive()) close();
    if (m_connection) m_connection->detach(this);
    m_connection = c;
    if (c) c->attach(this);
}

Field& Query::addField(const QString& objectName, const QString& fieldName, Field::Kind kind)
{
    // Cells are laid out by the number of fields, so the list must not change while rows are
    // loaded.
    if (isActive()) fail(QCoreApplication::translate("db", "Cannot perform this operation on an open dataset"));
    m_fields.push_back(std::make_unique<Field>(*this, static_cast<FieldRows&>(*this), objectName, fieldName, kind));
    // The field's position doubles as its column within a slot.
    m_fields.back()->m_index = int(m_fields.size()) - 1;
    return *m_fields.back();
}

Field* Query::findField(const QString& name) const
{
    for (const auto& f : m_fields)
        if (f->fieldName().compare(name, Qt::CaseInsensitive) == 0) return f.get();
    return nullptr;
}

Field& Query::fieldByName(const QString& name)
{
    if (Field* f = findField(name)) return *f;
    fail(QCoreApplication::translate("db", "Field '%1' not found").arg(name));
}

const Field& Query::fieldByName(const QString& name) const { return const_cast<Query*>(this)->fieldByName(name); }

// What went wrong is said without the query's name: the user can do nothing with it.
void Query::fail(const QString& message) const { throw Error(message); }
void Query::fail(const Error& e) const { throw e; }

void Query::requireActive() const
{
    if (!isActive()) fail(QCoreApplication::translate("db", "Cannot perform this operation on a closed dataset"));
}

void Query::setSql(const QStringList& lines)
{
    // The new statement has its own parameters, so they are set after the SQL; values given
    // earlier are cleared here.
    close();
    m_sql = lines;
    m_parameters.clear();
}

// Names are kept in lower case because open() looks them up that way; :Id and :ID are one
// parameter.
void Query::setParameter(const QString& name, const Value& v) { m_parameters.insert(name.toLower(), v); }

QString Query::statementText() const { return m_sql.join(u'\n'); }

// The table that edits are written to: the first name after the first FROM. It may be quoted,
// bracketed or bare, and the three forms land in captures 2 to 4, so FROM [Order Lines] gives
// Order Lines. No match gives an empty string.
QString Query::baseTable() const
{
    static const QRegularExpression from(
        QStringLiteral("\\bFROM\\s+(\"([^\"]+)\"|\\[([^\\]]+)\\]|([A-Za-z_][A-Za-z0-9_]*))"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = from.match(statementText());
    if (!m.hasMatch()) return QString();
    for (int i = 2; i <= 4; ++i)
        if (!m.captured(i).isEmpty()) return m.captured(i);
    return QString();
}

// The field that identifies a row for writing. A query without one can be read but not changed,
// and the editing methods call this to refuse early.
const Field& Query::keyField() const
{
    for (const auto& f : m_fields)
        if (f->kind() == Field::Kind::AutoInc) return *f;
    fail(QCoreApplication::translate("db", "Cannot modify a read-only dataset"));
}

// --- storage ---------------------------------------------------------------------------------

std::uint32_t Query::newSlot()
{
    // The slot number follows from the size: with 3 fields and 12 cells the new slot is 4, and the
    // cells grow to 15. Growing may move the cells, so callers hold slot numbers, not references.
    const auto slot = std::uint32_t(m_cells.size() / std::max<std::size_t>(1, m_fields.size()));
    m_cells.resize(m_cells.size() + m_fields.size());
    return slot;
}

Value Query::storedValue(std::uint32_t slot, int fieldIndex) const
{
    const Cell& c = m_cells[std::size_t(slot) * m_fields.size() + std::size_t(fieldIndex)];
    switch (Value::Type(c.type)) {
    case Value::Type::Null: return Value();
    case Value::Type::Integer: return Value::integer(c.value);
    case Value::Type::Money: return Value::money(Money::fromUnits(c.value));
    // For a text the cell's value is its offset in the arena.
    case Value::Type::Text: return Value::text(QString::fromUtf8(m_arena.data() + c.value, qsizetype(c.length)));
    }
    return Value();
}

// Overwrites one cell. A text is always appended to the arena, since the new one may be longer;
// the old bytes stay unused until the rows are reloaded.
void Query::storeValue(std::uint32_t slot, int fieldIndex, const Value& v)
{
    Cell& c = m_cells[std::size_t(slot) * m_fields.size() + std::size_t(fieldIndex)];
    c.type = std::uint8_t(v.type());
    c.length = 0;
    if (v.type() == Value::Type::Text) {
        const QByteArray u = v.toText().toUtf8();
        c.value = std::int64_t(m_arena.size());
        c.length = std::uint32_t(u.size());
        m_arena.append(u.constData(), std::size_t(u.size()));
    } else {
        c.value = v.isNull() ? 0 : (v.type() == Value::Type::Money ? v.toMoney().units() : v.toInteger());
    }
}

// Reads into the query's own storage. The other overload takes any cells and arena, which lets
// refresh() load rows beside the current ones.
void Query::readRow(Statement& st, const std::vector<int>& columns, std::uint32_t slot)
{
    readRow(st, columns, &m_cells[std::size_t(slot) * m_fields.size()], m_arena);
}

// A value that the field's kind cannot hold as it is stored (2.7 or 'много' as a quantity, 1e15 as
// a price) is kept as its text: shown as stored, never as some other number.
void Query::readRow(Statement& st, const std::vector<int>& columns, Cell* cells, std::string& arena) const
{
    // A double of this size or more does not fit in 64 bits, and converting it would be undefined.
    constexpr double Int64Bound = 9223372036854775808.0; // 2^63
    for (std::size_t f = 0; f < m_fields.size(); ++f) {
        const int col = columns[f];
        Cell& c = cells[f];
        c.length = 0;
        const Storage storage = st.storage(col);
        if (storage == Storage::Null) {
            c.type = std::uint8_t(Value::Type::Null);
            c.value = 0;
            continue;
        }
        bool asText = false;
        switch (m_fields[f]->kind()) {
        case Field::Kind::AutoInc:
        case Field::Kind::Integer:
            // A real is accepted when it is whole: 3.0 becomes 3, while 2.7, an infinity or a NaN
            // stays text. A stored text gets 0.5 in place of a number, which is not whole, and so
            // it stays text as well.
            if (storage == Storage::Integer) {
                c.type = std::uint8_t(Value::Type::Integer);
                c.value = st.integer(col);
            } else if (const double d = storage == Storage::Real ? st.real(col) : 0.5;
                       storage == Storage::Real && d == std::trunc(d) && std::fabs(d) < Int64Bound) {
                c.type = std::uint8_t(Value::Type::Integer);
                c.value = std::int64_t(d);
            } else {
                asText = true;
            }
            break;
        case Field::Kind::BCD: {
            std::optional<Money> m;
            if (storage == Storage::Integer) {
                const std::int64_t n = st.integer(col);
                // Both bounds keep the multiplication by the scale from overflowing.
                if (n <= INT64_MAX / Money::Scale && n >= -(INT64_MAX / Money::Scale)) m = Money::fromWhole(n);
            } else if (storage == Storage::Real) {
                const double scaled = st.real(col) * double(Money::Scale);
                // Rounded to the nearest unit, because a binary real seldom holds a decimal
                // fraction exactly.
                if (std::isfinite(scaled) && std::fabs(scaled) < Int64Bound) m = Money::fromUnits(std::llround(scaled));
            } else {
                const auto t = st.text(col);
                m = Money::parse(QString::fromUtf8(t.data(), qsizetype(t.size())));
            }
            if (m) {
                c.type = std::uint8_t(Value::Type::Money);
                c.value = m->units();
            } else {
                asText = true;
            }
            break;
        }
        case Field::Kind::WideString:
        case Field::Kind::WideMemo: asText = true; break;
        }
        if (asText) {
            // The arena may grow and move while rows are read, so the cell stores an offset, not a
            // pointer.
            const auto t = st.text(col);
            c.type = std::uint8_t(Value::Type::Text);
            c.value = std::int64_t(arena.size());
            c.length = std::uint32_t(t.size());
            arena.append(t.data(), t.size());
        }
    }
}

Value Query::cellValue(int row, int fieldIndex) const
{
    // Views may ask for a row that has just gone; they get a null value, not an error.
    if (row < 0 || row >= rowCount() || fieldIndex < 0 || fieldIndex >= int(m_fields.size())) return Value();
    // The row being edited shows what has been entered so far; the stored cells keep the old
    // values until the edit is saved.
    if (row == m_current && isEditing()) return m_pending[std::size_t(fieldIndex)];
    return storedValue(m_order[std::size_t(row)], fieldIndex);
}

Value Query::currentValue(int fieldIndex) const
{
    return isActive() && m_current >= 0 ? cellValue(m_current, fieldIndex) : Value();
}

// --- open and close --------------------------------------------------------------------------

void Query::open()
{
    if (isActive()) return;
    if (!m_connection) fail(QCoreApplication::translate("db", "Missing Connection or ConnectionString"));
    Engine& engine = m_connection->engine();
    const Field* key = nullptr;
    for (const auto& f : m_fields)
        if (f->kind() == Field::Kind::AutoInc) key = f.get();
    std::unique_ptr<Statement> st;
    try {
        // Rows are written back to the base table: a view in its place could run anything.
        if (key) {
            // A query without a key field cannot be edited, so it may read from a view and this
            // check is left out.
            const QString table = baseTable();
            switch (engine.objectKind(table)) {
            case ObjectKind::View:
                throw Error(Error::Kind::NotATable, m_connection->engine().location(), {table, QStringLiteral("view")});
            case ObjectKind::Other:
                throw Error(Error::Kind::NotATable, m_connection->engine().location(),
                            {table, QStringLiteral("object")});
            case ObjectKind::Missing:
            case ObjectKind::Table: break; // a missing one fails below with the engine's words
            }
        }
        st = engine.prepare(statementText());
    } catch (const Error& e) {
        fail(e);
    }
    for (int i = 1; i <= st->parameterCount(); ++i) {
        // Values are found by name alone, so a positional marker, which has no name, is refused
        // here.
        const QString name = st->parameterName(i).toLower();
        const auto it = m_parameters.constFind(name);
        if (name.isEmpty() || it == m_parameters.constEnd())
            fail(QCoreApplication::translate("db", "Parameter '%1' has no value").arg(st->parameterName(i)));
        st->bind(i, *it);
    }
    // The first step re-reads a schema that another program changed since we last looked.
    bool more = false;
    try {
        more = st->step();
    } catch (const Error& e) {
        fail(e);
    }

    // Fields are matched to result columns after the first step, because the server engine knows
    // its columns only from a result. The first column of that name counts, whatever its case.
    std::vector<int> columns(m_fields.size(), -1);
    for (std::size_t f = 0; f < m_fields.size(); ++f) {
        const Field& field = *m_fields[f];
        for (int c = 0; c < st->columnCount(); ++c)
            if (st->columnName(c).compare(field.fieldName(), Qt::CaseInsensitive) == 0) {
                columns[f] = c;
                break;
            }
        if (columns[f] < 0) fail(QCoreApplication::translate("db", "Field '%1' not found").arg(field.displayName()));
        const ColumnType actual = st->columnType(columns[f]);
        // Without the engine's own row key one edit could rewrite two rows, or none.
        if (field.kind() == Field::Kind::AutoInc && actual != ColumnType::AutoInc)
            fail(Error(Error::Kind::KeyNotRowKey, m_connection->engine().location(), {baseTable(), field.fieldName()}));
        if (!field.accepts(actual))
            fail(QCoreApplication::translate("db", "Type mismatch for field '%1', expecting: %2 actual: %3")
                     .arg(field.displayName(), field.kindName(), columnTypeName(actual)));
    }

    // Swapping with an empty container gives the memory back, which clear() would not do.
    std::vector<Cell>().swap(m_cells);
    std::string().swap(m_arena);
    std::vector<std::uint32_t>().swap(m_order);
    try {
        // The first row is already waiting from the step above, so the loop reads before it steps.
        for (; more; more = st->step()) {
            const std::uint32_t slot = newSlot();
            readRow(*st, columns, slot);
            m_order.push_back(slot);
        }
    } catch (const Error& e) {
        // The query is still inactive here, and the half-read rows go, so a failed open leaves
        // nothing behind.
        m_cells.clear();
        m_arena.clear();
        m_order.clear();
        fail(e);
    } catch (...) {
        m_cells.clear();
        m_arena.clear();
        m_order.clear();
        throw;
    }
    // Growth leaves spare room that a large result would otherwise hold for as long as it is open.
    m_cells.shrink_to_fit();
    m_order.shrink_to_fit();
    m_pending.assign(m_fields.size(), Value());
    m_pendingChanged.assign(m_fields.size(), false);
    m_modified = false;
    m_current = m_order.empty() ? -1 : 0;
    // Opening counts as standing before the first row, so bof is true even though row 0 is
    // current; eof is true only without rows.
    m_bof = true;
    m_eof = m_order.empty();
    // The whole state is in place before the first signal, because listeners read the query at
    // once.
    m_state = State::Browse;
    emit activeChanged(true);
    emit stateChanged(m_state);
    emit rowsReset();
    emit currentChanged(m_current);
}

void Query::close()
{
    if (!isActive()) return;
    // An unsaved edit is thrown away, not stored. This comes first because its signals make views
    // look at rows that must still exist.
    discardPending();
    m_state = State::Inactive;
    std::vector<Cell>().swap(m_cells);
    std::string().swap(m_arena);
    std::vector<std::uint32_t>().swap(m_order);
    m_current = -1;
    m_bof = m_eof = true;
    emit activeChanged(false);
    emit stateChanged(m_state);
    emit rowsReset();
    emit currentChanged(m_current);
}

int Query::recordCount() const
{
    requireActive();
    return rowCount();
}

// --- moving ----------------------------------------------------------------------------------

void Query::setCurrent(int row, bool bof, bool eof)
{
    m_current = row;
    m_bof = bof;
    m_eof = eof;
    emit currentChanged(row); // also when the row stays: navigators follow bof and eof
}

void Query::first()
{
    requireActive();
    // Leaving an edit may store the row or drop it, so emptiness is looked at only afterwards.
    checkBrowseMode();
    setCurrent(isEmpty() ? -1 : 0, true, isEmpty());
}

void Query::last()
{
    requireActive();
    checkBrowseMode();
    // Without rows this gives -1, the value for no current row.
    setCurrent(rowCount() - 1, isEmpty(), true);
}

void Query::next() { moveBy(1); }
void Query::prior() { moveBy(-1); }

// Moves by a distance and stops at the ends. With 5 rows and row 4 current, a step of 1 stays on
// row 4 and sets eof, which is how a loop over next() learns that it is done.
void Query::moveBy(int distance)
{
    requireActive();
    if (m_changingRows) return; // views follow a row change; they do not steer it
    checkBrowseMode();
    if (isEmpty()) {
        setCurrent(-1, true, true);
        return;
    }
    // Worked out after the edit is settled, since that can change the current row and the count.
    const long target = long(m_current) + distance;
    if (target < 0) setCurrent(0, true, false);
    else if (target >= rowCount()) setCurrent(rowCount() - 1, false, true);
    else setCurrent(int(target), false, false);
}

void Query::moveTo(int row)
{
    requireActive();
    if (m_changingRows) return;
    if (row < 0 || row >= rowCount() || row == m_current) return;
    // Leaving an untouched new row drops it, which shifts the rows below it up by one.
    const bool dropsRowAbove = m_state == State::Insert && !m_modified && m_current < row;
    checkBrowseMode();
    // With an untouched new row at 2, a request for row 5 becomes row 4, where the wanted row now
    // stands.
    if (dropsRowAbove) --row;
    if (row < 0 || row >= rowCount()) return;
    moveBy(row - m_current);
}

// --- editing ---------------------------------------------------------------------------------

void Query::setState(State s)
{
    if (m_state == s) return;
    m_state = s;
    emit stateChanged(s);
}

void Query::insert()
{
    requireActive();
    checkBrowseMode();
    // The new row takes the place of the current one, which moves down by one.
    beginNewRow(m_current < 0 ? 0 : m_current);
}

void Query::append()
{
    requireActive();
    checkBrowseMode();
    beginNewRow(rowCount());
}

// Puts an empty row at the given position and starts an insert on it. Nothing reaches the database
// until it is stored.
void Query::beginNewRow(int pos)
{
    keyField(); // only a keyed query can store it
    // The slot is added behind the existing ones; only the order list puts it in place. Inserting
    // at row 1 of {0, 1, 2} gives {0, 3, 1, 2}.
    const std::uint32_t slot = newSlot();
    // Views react to the signals below by changing their selection; moveBy() and moveTo() test
    // this flag so that such a reaction does not end the insert.
    RowChange guard(m_changingRows);
    emit rowAboutToBeInserted(pos);
    m_order.insert(m_order.begin() + pos, slot);
    m_pending.assign(m_fields.size(), Value());
    m_pendingChanged.assign(m_fields.size(), false);
    m_modified = false;
    m_current = pos;
    m_bof = false;
    m_eof = pos == rowCount() - 1;
    m_state = State::Insert;
    emit rowsInserted(pos);
    emit stateChanged(m_state);
    emit currentChanged(pos);
}

// Copies the current row into the pending values. An insert or an edit already under way simply
// goes on, so its values are not lost.
void Query::edit()
{
    requireActive();
    if (isEditing()) return;
    if (m_current < 0) fail(QCoreApplication::translate("db", "Cannot perform this operation on an empty dataset"));
    keyField();
    // Unchanged fields need their stored values too, because cellValue() shows the pending row as
    // a whole.
    for (std::size_t f = 0; f < m_fields.size(); ++f)
        m_pending[f] = storedValue(m_order[std::size_t(m_current)], int(f));
    m_pendingChanged.assign(m_fields.size(), false);
    m_modified = false;
    setState(State::Edit);
}

void Query::setFieldValue(int fieldIndex, const Value& v)
{
    if (!isEditing()) fail(QCoreApplication::translate("db", "Dataset not in edit or insert mode"));
    m_pending[std::size_t(fieldIndex)] = v;
    // Marked even when the new value equals the old one; storePending() writes the marked fields
    // and no others.
    m_pendingChanged[std::size_t(fieldIndex)] = true;
    m_modified = true;
    emit rowChanged(m_current);
    emit recordChanged();
}

// Selects the fields in their own order from the base table, so result column f is field f and no
// lookup by name is needed.
QString Query::selectRowSql(const QString& where) const
{
    const Engine& e = m_connection->engine();
    QStringList cols;
    for (const auto& f : m_fields) cols << e.quoteIdentifier(f->fieldName());
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(cols.join(u','), e.quoteIdentifier(baseTable()), where);
}

// Reads one row of the base table as it is now, through the same conversions as open(), so that
// its values can be compared with stored ones. When the row is gone, found is false and the list
// is empty.
std::vector<Value> Query::fetchRowByKey(std::int64_t key, bool* found)
{
    Engine& e = m_connection->engine();
    auto st = e.prepare(selectRowSql(e.quoteIdentifier(keyField().fieldName()) + QStringLiteral(" = ?1")));
    st->bind(1, Value::integer(key));
    std::vector<Value> row;
    *found = st->step();
    if (!*found) return row;
    std::vector<int> columns(m_fields.size());
    for (std::size_t f = 0; f < m_fields.size(); ++f) columns[f] = int(f);
    const std::uint32_t slot = newSlot(); // scratch slot, dropped below
    readRow(*st, columns, slot);
    for (std::size_t f = 0; f < m_fields.size(); ++f) row.push_back(storedValue(slot, int(f)));
    // The scratch slot is the last one, so shortening the cells removes it and no other slot
    // changes its number.
    m_cells.resize(m_cells.size() - m_fields.size());
    return row;
}

// Asks the editors for their last input before storing. The callback runs inside the same
// transaction and receives the row's key.
void Query::post(const std::function<void(std::int64_t key)>& inTransaction)
{
    requireActive();
    emit updateRecordRequested();
    storePending(inTransaction);
}

// Writes the pending row. The visible state changes only after the commit, so an error on the way
// leaves the user still editing with the entered values intact.
void Query::storePending(const std::function<void(std::int64_t key)>& inTransaction)
{
    if (!isEditing()) fail(QCoreApplication::translate("db", "Dataset not in edit or insert mode"));
    Engine& e = m_connection->engine();
    const Field& key = keyField();
    const QString table = e.quoteIdentifier(baseTable());
    // A number, not a reference: fetchRowByKey() below grows the cells and may move them.
    const std::uint32_t slot = m_order[std::size_t(m_current)];

    Transaction tx(e);
    std::int64_t id = 0;
    if (m_state == State::Insert) {
        QStringList cols, marks;
        std::vector<int> bound;
        for (std::size_t f = 0; f < m_fields.size(); ++f) {
            // Fields nobody set are left out, so the table's defaults apply to them. The key is
            // the engine's to give.
            if (!m_pendingChanged[f] || m_fields[f]->kind() == Field::Kind::AutoInc) continue;
            cols << e.quoteIdentifier(m_fields[f]->fieldName());
            bound.push_back(int(f));
            // Markers count the bound fields, not the field indexes: when fields 1 and 3 are set,
            // bound is {1, 3} and the markers are ?1 and ?2.
            marks << QStringLiteral("?%1").arg(bound.size());
        }
        const QString keyName = e.quoteIdentifier(key.fieldName());
        // The key comes back from the statement itself: a row that a trigger dropped or moved
        // returns none, and nothing is reported as saved that was not.
        const QString sql = cols.isEmpty()
                                ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2").arg(table, keyName)
                                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                                      .arg(table, cols.join(u','), marks.join(u','), keyName);
        auto st = e.prepare(sql);
        for (std::size_t i = 0; i < bound.size(); ++i) st->bind(int(i) + 1, m_pending[std::size_t(bound[i])]);
        if (!st->step() || st->storage(0) != Storage::Integer)
            fail(Error(Error::Kind::NewKeyNotReturned, m_connection->engine().location()));
        id = st->integer(0);
        // The insert is run to its end and released before another statement changes the same row.
        while (st->step()) {}
        st.reset();
        // The engine's key may be refused by the caller's rule. The row then moves to another key
        // within this transaction, so the first key is not seen from outside.
        const std::int64_t wanted = acceptableNewKey(id);
        if (wanted != id) {
            auto move = e.prepare(QStringLiteral("UPDATE %1 SET %2 = ?1 WHERE %2 = ?2").arg(table, keyName));
            move->bind(1, Value::integer(wanted));
            move->bind(2, Value::integer(id));
            move->step();
            id = wanted;
        }
    } else {
        // Taken from the stored cells, which hold the key as it was read.
        id = storedValue(slot, key.index()).toInteger();
        bool found = false;
        const std::vector<Value> current = fetchRowByKey(id, &found);
        if (!found) fail(Error(Error::Kind::RemovedElsewhere, m_connection->engine().location()));
        // The row is compared with what the user saw when it was loaded. A difference in any of
        // the query's fields means that someone else saved in between, and their change is not
        // overwritten.
        for (std::size_t f = 0; f < m_fields.size(); ++f)
            if (!(current[f] == storedValue(slot, int(f))))
                fail(Error(Error::Kind::ChangedElsewhere, m_connection->engine().location()));
        QStringList sets;
        std::vector<int> bound;
        for (std::size_t f = 0; f < m_fields.size(); ++f) {
            if (!m_pendingChanged[f] || m_fields[f]->kind() == Field::Kind::AutoInc) continue;
            bound.push_back(int(f));
            sets << QStringLiteral("%1 = ?%2").arg(e.quoteIdentifier(m_fields[f]->fieldName())).arg(bound.size());
        }
        // With no changed field there is nothing to update, yet the checks above and the callback
        // below still take place.
        if (!sets.isEmpty()) {
            auto st = e.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?%4")
                                    .arg(table, sets.join(u','), e.quoteIdentifier(key.fieldName()))
                                    .arg(bound.size() + 1));
            for (std::size_t i = 0; i < bound.size(); ++i) st->bind(int(i) + 1, m_pending[std::size_t(bound[i])]);
            // The key's marker follows those of the fields: with two changed fields it is ?3.
            st->bind(int(bound.size()) + 1, Value::integer(id));
            st->step();
        }
    }
    bool found = false;
    // Read back because the database may store something other than what was sent, through
    // defaults, triggers or rounding.
    const std::vector<Value> stored = fetchRowByKey(id, &found);
    if (!found && m_state == State::Insert)
        fail(Error(Error::Kind::NewKeyNotReturned, m_connection->engine().location()));
    // Called before the commit: if it throws, the commit is not reached.
    if (inTransaction) inTransaction(id);
    tx.commit();

    // An edited row that can no longer be found by its key keeps the entered values on screen.
    for (std::size_t f = 0; f < m_fields.size(); ++f) storeValue(slot, int(f), found ? stored[f] : m_pending[f]);
    m_modified = false;
    m_pendingChanged.assign(m_fields.size(), false);
    setState(State::Browse);
    emit rowChanged(m_current);
    emit recordChanged();
}

// Gives the key itself when there is no rule or the rule accepts it, and otherwise the first
// accepted number above the table's highest key. If 7 is refused and the highest is 12, it tries
// 13, then 14 and so on.
std::int64_t Query::acceptableNewKey(std::int64_t key)
{
    if (!m_acceptsNewKey || m_acceptsNewKey(key)) return key;
    Engine& e = m_connection->engine();
    auto top = e.prepare(QStringLiteral("SELECT max(%1) FROM %2")
                             .arg(e.quoteIdentifier(keyField().fieldName()), e.quoteIdentifier(baseTable())));
    std::int64_t next = key;
    if (top->step() && top->storage(0) == Storage::Integer) next = std::max(next, top->integer(0));
    do {
        // Tested before the increment, which would overflow.
        if (next == INT64_MAX) fail(Error(Error::Kind::NewKeyNotReturned, m_connection->engine().location()));
        ++next;
    } while (!m_acceptsNewKey(next));
    return next;
}

// Drops the pending values without storing them. It does not announce the new state; cancel() and
// close() do that once they are finished.
void Query::discardPending()
{
    if (m_state == State::Insert) {
        const int pos = m_current;
        // Set before the signals, so that cellValue() no longer answers with pending values.
        m_state = State::Browse;
        m_modified = false;
        RowChange guard(m_changingRows);
        emit rowAboutToBeRemoved(pos);
        // Only the order entry goes; the slot stays unused until the rows are reloaded.
        m_order.erase(m_order.begin() + pos);
        // The current number stays and now means the row that the new one had pushed down. When
        // the new row was the last, the one before it becomes current.
        if (m_current >= rowCount()) m_current = rowCount() - 1;
        if (m_current < 0) m_bof = m_eof = true;
        emit rowsRemoved(pos);
    } else if (m_state == State::Edit) {
        m_state = State::Browse;
        m_modified = false;
        emit rowChanged(m_current);
    }
}

void Query::cancel()
{
    if (!isActive() || !isEditing()) return;
    discardPending();
    emit stateChanged(m_state);
    emit currentChanged(m_current);
    emit recordChanged();
}

// Ends an edit before anything that needs settled rows: a changed row is stored, an untouched one
// is dropped. If storing fails, the exception also stops the caller, so the user stays on the row.
void Query::checkBrowseMode()
{
    if (!isActive() || !isEditing()) return;
    emit updateRecordRequested();
    // Read after the signal, because an editor may hand over its value only then.
    if (m_modified) storePending(); // the editors have just been asked once
    else cancel();
}

void Query::remove()
{
    requireActive();
    // A new row is not in the database yet, so dropping it is enough.
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_current < 0) fail(QCoreApplication::translate("db", "Cannot perform this operation on an empty dataset"));
    Engine& e = m_connection->engine();
    const Field& key = keyField();
    // The stored key is used, so an edit in progress does not matter; its pending values are given
    // up below.
    const std::int64_t id = storedValue(m_order[std::size_t(m_current)], key.index()).toInteger();
    auto st = e.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 = ?1")
                            .arg(e.quoteIdentifier(baseTable()), e.quoteIdentifier(key.fieldName())));
    st->bind(1, Value::integer(id));
    st->step(); // a row that another program removed first is gone all the same: no error
    // Reached only when the DELETE has not thrown, so a failure leaves the row in view.
    m_state = State::Browse;
    m_modified = false;
    const int pos = m_current;
    {
        RowChange guard(m_changingRows);
        emit rowAboutToBeRemoved(pos);
        m_order.erase(m_order.begin() + pos);
        emit rowsRemoved(pos);
    }
    const int n = rowCount();
    // The next row moves up into the same number; after the last row is deleted the one above it
    // is current. Deleting row 4 of 5 leaves 4 rows and makes row 3 current, with eof set.
    m_current = n == 0 ? -1 : std::min(pos, n - 1);
    m_bof = n == 0;
    m_eof = n == 0 || (pos >= n);
    emit stateChanged(m_state);
    emit currentChanged(m_current);
    emit recordChanged();
}

// Brings new values into the rows already shown and keeps their order. Rows that other programs
// removed disappear; rows that they added appear only when the query is opened again.
void Query::refresh()
{
    requireActive();
    checkBrowseMode();
    Engine& e = m_connection->engine();
    const Field& key = keyField();
    const int keyIndex = key.index();

    // Fresh values of every row of the base table, by key.
    auto st = e.prepare(selectRowSql(QStringLiteral("1")));
    std::vector<int> columns(m_fields.size());
    for (std::size_t f = 0; f < m_fields.size(); ++f) columns[f] = int(f);

    // Read beside the current rows, which views may still paint while the statement runs.
    const std::size_t n = m_fields.size();
    std::vector<Cell> freshCells;
    std::string freshArena;
    std::unordered_map<std::int64_t, std::uint32_t> fresh;
    while (st->step()) {
        const auto slot = std::uint32_t(freshCells.size() / std::max<std::size_t>(1, n));
        freshCells.resize(freshCells.size() + n);
        readRow(*st, columns, &freshCells[std::size_t(slot) * n], freshArena);
        // Maps each key to its slot among the fresh cells, so that every shown row is found
        // without a search.
        fresh.emplace(freshCells[std::size_t(slot) * n + std::size_t(keyIndex)].value, slot);
    }
    // The old cells are kept until the loop ends, since the old order still points into them for
    // the keys. No signal may go out before m_order is swapped as well: old slot numbers would
    // read the wrong rows.
    std::vector<Cell> oldCells;
    oldCells.swap(m_cells);
    m_cells.swap(freshCells);
    m_arena.swap(freshArena);
    std::vector<std::uint32_t> order;
    order.reserve(m_order.size());
    int newCurrent = -1;
    for (std::size_t i = 0; i < m_order.size(); ++i) {
        const std::int64_t k = oldCells[std::size_t(m_order[i]) * m_fields.size() + std::size_t(keyIndex)].value;
        const auto it = fresh.find(k);
        if (it == fresh.end()) continue; // removed by another program
        // The first surviving row at or after the current one becomes current: with row 2 of four
        // current and removed, the old row 3 takes over as the new row 2.
        if (newCurrent < 0 && int(i) >= m_current) newCurrent = int(order.size());
        order.push_back(it->second);
    }
    m_order.swap(order);
    // Nothing survived from the current row on, so the last row is taken, or -1 when none is left.
    if (newCurrent < 0) newCurrent = rowCount() - 1;
    m_current = newCurrent;
    if (m_current < 0) m_bof = m_eof = true;
    emit rowsReset();
    emit currentChanged(m_current);
    emit recordChanged();
}

} // namespace db
