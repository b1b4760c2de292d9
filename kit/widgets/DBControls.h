#pragma once
#include "kit/db/DataSource.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

class QKeyEvent;

namespace widgets {

// Ctrl+Tab (forward) or Ctrl+Shift+Tab (back) leaves a control that keeps Tab for itself, so
// the keyboard alone gets out of it: +1, -1, or 0 for any other key.
int ctrlTabDirection(const QKeyEvent* e);

// Keeps typing and pasting into `edit` within `units` UTF-16 code units, never splitting a
// character: what would go beyond is cut from what was just put in.
void limitTextLength(QLineEdit* edit, qsizetype units);
// Shows `text` in an edit limited so, whole even where it is longer (another program may have
// stored it): it can be shortened, not lengthened.
void setLimitedText(QLineEdit* edit, const QString& text);

// What every data-aware edit control shares: it shows one field of its data source's current row,
// and the user's first change puts the row into the edit state and writes the field.
class FieldLink : public QObject {
    Q_OBJECT
public:
    explicit FieldLink(QObject* owner) : QObject(owner) {}
    void setDataSource(db::DataSource* source);
    void setDataField(const QString& name);
    db::DataSource* dataSource() const { return m_source; }
    db::Field* field() const;
    bool canEdit() const;
    // Puts the row into the edit state if needed and stores the value; throws what the query throws.
    void write(const db::Value& v);

signals:
    void changed(); // the control should show the field anew

private:
    QPointer<db::DataSource> m_source;
    QString m_fieldName;
    bool m_writing = false;
};

class DBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DBEdit(QWidget* parent = nullptr);
    FieldLink& link() { return m_link; }

private:
    void show_();
    FieldLink m_link;
};

class DBMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DBMemo(QWidget* parent = nullptr);
    FieldLink& link() { return m_link; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void show_();
    FieldLink m_link;
    bool m_showing = false;
};

// Picks the field's value from a list: the texts of one field of another data source, in order.
// Only listed values can be chosen; a value the list lacks is still shown.
class DBLookupComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit DBLookupComboBox(QWidget* parent = nullptr);
    FieldLink& link() { return m_link; }
    void setListSource(db::DataSource* source, const QString& listField);
    QStringList listedValues() const;

private:
    void rebuildList();
    void show_();
    FieldLink m_link;
    QPointer<db::DataSource> m_list;
    QString m_listField;
    bool m_showing = false;
};

// A number with a fixed count of decimals, stepped by `step`, within what the field can store;
// empty for null.
class DBDecimalSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit DBDecimalSpinEdit(QWidget* parent = nullptr);
    FieldLink& link() { return m_link; }
    void setDecimals(int d)
    {
        m_decimals = d;
        show_();
    }
    int decimals() const { return m_decimals; }
    void setStep(int units) { m_step = units; }
    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    // The text for a value: at least `decimals` digits after the separator, more where it has them.
    QString textFor(const db::Value& v) const;

protected:
    StepEnabled stepEnabled() const override;

private:
    void show_();
    void edited(const QString& text);
    // The value a text stands for: null for a text without digits, nothing for one the field cannot store.
    std::optional<db::Value> parse(const QString& text) const;
    db::Value valueOf(db::Money m) const;
    db::Money lowest() const;
    db::Money highest() const;
    FieldLink m_link;
    int m_decimals = 0;
    int m_step = 1;
    bool m_showing = false;
};

} // namespace widgets
