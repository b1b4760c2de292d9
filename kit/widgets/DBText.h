#pragma once
#include "kit/db/DataSource.h"

#include <QLabel>
#include <QPointer>

namespace widgets {

// A read-only label showing one field of the current row, on one line.
class DBText : public QLabel {
    Q_OBJECT
public:
    explicit DBText(QWidget* parent = nullptr);
    void setDataSource(db::DataSource* source);
    void setDataField(const QString& fieldName);
    const QString& dataField() const { return m_field; }
    // Said by a screen reader before the value ("Количество: 10"): an accessible name of its
    // own would hide the value.
    void setSpokenCaption(const QString& caption);

private:
    void refresh();
    QPointer<db::DataSource> m_source;
    QString m_field;
    QString m_caption;
};

} // namespace widgets
