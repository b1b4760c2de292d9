#pragma once
#include "kit/db/DataSource.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <vector>

namespace widgets {

// The rows of a query as a table: one column per visible field, in the fields' order. Holds no
// data of its own; every cell is read from the query when the view asks for it.
class DBGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DBGridModel(QObject* parent = nullptr);
    void setDataSource(db::DataSource* source);
    db::DataSource* dataSource() const { return m_source; }
    db::Query* query() const { return m_source ? m_source->dataSet() : nullptr; }

    db::Field* fieldAt(int column) const;
    void setEditable(bool on) { m_editable = on; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // What a cell draws and measures of a longer text: its start; the value itself stays whole.
    static constexpr qsizetype ShownCharacters = 1000;
    static QString shownPart(const QString& text);

private:
    void rebuildColumns();
    QPointer<db::DataSource> m_source;
    std::vector<db::Field*> m_columns;
    int m_rows = 0;
    bool m_editable = false;
};

} // namespace widgets
