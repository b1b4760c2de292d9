#pragma once
#include "kit/db/Engine.h"
#include "kit/db/TextLimit.h"
#include "kit/db/Value.h"

#include <QString>
#include <Qt>

namespace db {

class Query;

// Where a field's values live: the current row of the query that owns it.
class FieldRows {
public:
    // The current row's value of that field (the pending one while editing); null without a row.
    virtual Value currentValue(int fieldIndex) const = 0;
    // Into the pending row; refused unless the row is being edited or inserted.
    virtual void setFieldValue(int fieldIndex, const Value& v) = 0;

protected:
    ~FieldRows() = default;
};

// A field object: which result column a query reads, how it is typed and how it is presented.
class Field {
public:
    enum class Kind { AutoInc, WideString, Integer, BCD, WideMemo };

    Field(Query& query, FieldRows& rows, QString objectName, QString fieldName, Kind kind);

    Query& query() const { return m_query; }
    const QString& objectName() const { return m_objectName; }
    const QString& fieldName() const { return m_fieldName; }
    Kind kind() const { return m_kind; }
    ColumnType dataType() const;
    QString kindName() const { return columnTypeName(dataType()); }
    int index() const { return m_index; }

    Field& setDisplayLabel(const QString& s)
    {
        m_displayLabel = s;
        return *this;
    }
    Field& setDisplayWidth(int w)
    {
        m_displayWidth = w;
        return *this;
    }
    Field& setVisible(bool v)
    {
        m_visible = v;
        return *this;
    }
    Field& setReadOnly(bool r)
    {
        m_readOnly = r;
        return *this;
    }
    Field& setAlignment(Qt::Alignment a)
    {
        m_alignment = a;
        return *this;
    }

    // The caption, or the column name where there is none.
    QString displayName() const { return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel; }
    const QString& displayLabel() const { return m_displayLabel; }
    int displayWidth() const { return m_displayWidth; }
    bool isVisible() const { return m_visible; }
    bool isReadOnly() const { return m_readOnly; }
    Qt::Alignment alignment() const { return m_alignment; }
    int size() const { return m_kind == Kind::WideString ? int(TextFieldUnits) : 0; }
    bool isNumeric() const { return m_kind == Kind::Integer || m_kind == Kind::AutoInc || m_kind == Kind::BCD; }
    bool accepts(ColumnType column) const;
    // The numbers the field can store: 32-bit for the integer kinds, money's whole range for BCD.
    Money lowest() const;
    Money highest() const;

    // The current row's value (the pending one while editing or inserting).
    Value value() const;
    bool isNull() const { return value().isNull(); }
    std::int64_t asInteger() const { return value().toInteger(); }
    Money asMoney() const { return value().toMoney(); }
    QString asString() const;
    QString displayText() const { return displayTextOf(value()); }
    QString displayTextOf(const Value& v) const;

    // Writes into the pending row; the query must be editing or inserting.
    void setValue(const Value& v);
    // Parses text as this field's kind; empty text is null. Throws on text that is no value.
    void setAsString(const QString& text);
    void clear() { setValue(Value()); }
    Value parse(const QString& text) const;

private:
    friend class Query;
    Query& m_query;
    FieldRows& m_rows;
    QString m_objectName;
    QString m_fieldName;
    Kind m_kind;
    int m_index = -1;
    QString m_displayLabel;
    int m_displayWidth = 0;
    bool m_visible = true;
    bool m_readOnly = false;
    Qt::Alignment m_alignment;
};

} // namespace db
