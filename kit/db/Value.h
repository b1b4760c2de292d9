/*
 * Defines an exact amount and a tagged value that is null, an integer, an amount or text. An
 * amount inside a value is stored as its units in the same field as a plain integer, so the type
 * tag decides how that number is read. The static factories set tag and content together, and the
 * numeric accessors convert between the two number types instead of failing.
 */
#pragma once
#include <QString>
#include <cstdint>
#include <optional>

namespace db {

// Exact fixed-point money: ten-thousandths of a unit, the range of a 64-bit currency value.
class Money {
public:
    static constexpr std::int64_t Scale = 10000;
    constexpr Money() = default;
    // Takes an already scaled count: 15000 is 1.5.
    static constexpr Money fromUnits(std::int64_t units)
    {
        Money m;
        m.m_units = units;
        return m;
    }
    static Money fromWhole(std::int64_t whole);
    // Accepts '.' or ',' as the separator; at most 4 decimals are kept (the rest is rounded).
    static std::optional<Money> parse(QStringView text);
    constexpr std::int64_t units() const { return m_units; }
    // Shortest form: no trailing zeros, no grouping.
    QString toString(QChar decimalPoint = u'.') const;
    // Approximate: many decimal fractions, such as 0.1, have no exact double.
    double toDouble() const { return double(m_units) / double(Scale); }
    friend constexpr bool operator==(Money a, Money b) { return a.m_units == b.m_units; }

private:
    std::int64_t m_units = 0;
};

class Value {
public:
    enum class Type : std::uint8_t { Null, Integer, Money, Text };
    Value() = default;
    static Value integer(std::int64_t v)
    {
        Value x;
        x.m_type = Type::Integer;
        x.m_int = v;
        return x;
    }
    static Value money(Money m)
    {
        Value x;
        x.m_type = Type::Money;
        x.m_int = m.units();
        return x;
    }
    static Value text(const QString& s)
    {
        Value x;
        x.m_type = Type::Text;
        x.m_text = s;
        return x;
    }

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Type::Null; }
    // Division drops the fraction toward zero: 19999 units give 1, -19999 give -1. Null and text
    // give 0.
    std::int64_t toInteger() const { return m_type == Type::Money ? m_int / Money::Scale : m_int; }
    // A plain integer is scaled, and clamped if too large for an amount.
    Money toMoney() const { return m_type == Type::Money ? Money::fromUnits(m_int) : Money::fromWhole(m_int); }
    const QString& toText() const { return m_text; }

    // Types must match first, so integer 1 differs from an amount of 1. Two nulls are equal,
    // unlike in SQL.
    friend bool operator==(const Value& a, const Value& b)
    {
        if (a.m_type != b.m_type) return false;
        if (a.m_type == Type::Text) return a.m_text == b.m_text;
        return a.m_type == Type::Null || a.m_int == b.m_int;
    }

private:
    Type m_type = Type::Null;
    std::int64_t m_int = 0;
    QString m_text;
};

} // namespace db
