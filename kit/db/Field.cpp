/*
 * Converts between typed text, stored values and shown text according to a field's kind, and keeps
 * integers inside the range that kind can hold. The field holds no value itself: reads and writes
 * go through FieldRows under the field's index. Text input takes the path setAsString, parse,
 * setValue, and each write ends in setValue, which checks and converts before the pending row is
 * touched.
 */
#include "kit/db/Field.h"
#include "kit/db/Error.h"

#include <QCoreApplication>
#include <QLocale>
#include <limits>

namespace db {

Field::Field(Query& query, FieldRows& rows, QString objectName, QString fieldName, Kind kind)
    : m_query(query), m_rows(rows), m_objectName(std::move(objectName)), m_fieldName(std::move(fieldName)), m_kind(kind)
{
    m_alignment = isNumeric() ? (Qt::AlignRight | Qt::AlignVCenter) : (Qt::AlignLeft | Qt::AlignVCenter);
    // Only a starting state: setReadOnly(false) lifts it, and dataType() stays AutoInc.
    if (kind == Kind::AutoInc) m_readOnly = true;
}

ColumnType Field::dataType() const
{
    switch (m_kind) {
    case Kind::AutoInc: return ColumnType::AutoInc;
    case Kind::WideString: return ColumnType::WideString;
    case Kind::Integer: return ColumnType::Integer;
    case Kind::BCD: return ColumnType::BCD;
    case Kind::WideMemo: return ColumnType::WideMemo;
    }
    return ColumnType::Unknown;
}

bool Field::accepts(ColumnType c) const
{
    if (c == ColumnType::Unknown) return true; // an expression: typed by its values
    const bool text =
        c == ColumnType::String || c == ColumnType::WideString || c == ColumnType::Memo || c == ColumnType::WideMemo;
    const bool integer =
        c == ColumnType::SmallInt || c == ColumnType::Integer || c == ColumnType::LargeInt || c == ColumnType::AutoInc;
    // Widening is allowed, narrowing is not: an integer column fits a BCD field, but a Float
    // column is refused by an Integer one.
    switch (m_kind) {
    case Kind::WideString:
    case Kind::WideMemo: return text;
    case Kind::AutoInc:
    case Kind::Integer: return integer || c == ColumnType::Boolean;
    case Kind::BCD: return integer || c == ColumnType::Float || c == ColumnType::Currency || c == ColumnType::BCD;
    }
    return false;
}

Money Field::lowest() const
{
    // The smallest 64-bit number is left out, so the BCD range is symmetric and negating either
    // end cannot overflow.
    return m_kind == Kind::BCD ? Money::fromUnits(-std::numeric_limits<std::int64_t>::max())
                               : Money::fromWhole(std::numeric_limits<std::int32_t>::min());
}

Money Field::highest() const
{
    return m_kind == Kind::BCD ? Money::fromUnits(std::numeric_limits<std::int64_t>::max())
                               : Money::fromWhole(std::numeric_limits<std::int32_t>::max());
}

Value Field::value() const { return m_rows.currentValue(m_index); }

QString Field::asString() const
{
    const Value v = value();
    if (v.isNull()) return QString();
    // Uses toString's default point, whereas displayTextOf asks the locale for its own.
    if (m_kind == Kind::BCD) return v.toMoney().toString();
    if (v.type() == Value::Type::Text) return v.toText();
    return QString::number(v.toInteger());
}

QString Field::displayTextOf(const Value& v) const
{
    switch (v.type()) {
    case Value::Type::Null: return QString();
    case Value::Type::Text: return v.toText();
    case Value::Type::Integer:
        if (m_kind != Kind::BCD) return QString::number(v.toInteger());
        // A whole number in a BCD field is shown as money, like the other amounts in its column.
        [[fallthrough]];
    case Value::Type::Money: {
        const QString point = QLocale().decimalPoint();
        return v.toMoney().toString(point.isEmpty() ? QChar(u'.') : point.at(0));
    }
    }
    return QString();
}

Value Field::parse(const QString& text) const
{
    if (m_kind == Kind::WideString || m_kind == Kind::WideMemo) return Value::text(text);
    const QString t = text.trimmed();
    // Blank input means null for the numeric kinds only; the text kinds have returned above with
    // their blanks untouched.
    if (t.isEmpty()) return Value();
    if (m_kind == Kind::BCD) {
        if (auto m = Money::parse(t)) return Value::money(*m);
        throw Error(QCoreApplication::translate("db", "'%1' is not a valid BCD value").arg(text));
    }
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    // The limits come in money units, so dividing by Scale gives whole numbers again: 2147483647
    // passes, 2147483648 does not. ok is false for text such as 1.5 and for numbers beyond 64
    // bits.
    if (!ok || n < lowest().units() / Money::Scale || n > highest().units() / Money::Scale)
        throw Error(QCoreApplication::translate("db", "'%1' is not a valid integer value").arg(text));
    return Value::integer(n);
}

void Field::setValue(const Value& v)
{
    // Comes before any conversion, so clear() is refused on a read-only field as well.
    if (m_readOnly) throw Error(QCoreApplication::translate("db", "Field '%1' cannot be modified").arg(displayName()));
    Value typed = v;
    if (v.type() == Value::Type::Text && isNumeric()) typed = parse(v.toText());
    else if (!v.isNull()) {
        switch (m_kind) {
        case Kind::WideString:
        case Kind::WideMemo:
            if (v.type() != Value::Type::Text) typed = Value::text(QString::number(v.toInteger()));
            break;
        case Kind::AutoInc:
        case Kind::Integer:
            typed = Value::integer(v.toInteger());
            // SQLite would keep any 64-bit number; the field holds 32 bits.
            if (typed.toInteger() < lowest().units() / Money::Scale
                || typed.toInteger() > highest().units() / Money::Scale)
                throw Error(
                    QCoreApplication::translate("db", "'%1' is not a valid integer value").arg(typed.toInteger()));
            break;
        case Kind::BCD: typed = Value::money(v.toMoney()); break;
        }
    }
    m_rows.setFieldValue(m_index, typed);
}

// Parsing comes first, so a malformed number is reported even when the field is read-only.
void Field::setAsString(const QString& text) { setValue(parse(text)); }

} // namespace db
