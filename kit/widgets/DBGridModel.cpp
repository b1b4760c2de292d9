/*
 * Presents the rows of the source's query as a Qt table, reading cell text from the query on
 * demand and keeping only the visible fields and a row count. Signals of the data source drive
 * both: a reset or a change of query rebuilds them, while single insertions and removals step the
 * count between Qt's begin and end calls. Edits go back through setData, which accepts the query's
 * current row and no other.
 */
#include "kit/widgets/DBGridModel.h"

namespace widgets {

DBGridModel::DBGridModel(QObject* parent) : QAbstractTableModel(parent) {}

void DBGridModel::setDataSource(db::DataSource* source)
{
    beginResetModel();
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    rebuildColumns();
    endResetModel();
    if (!source) return;
    auto reset = [this] {
        beginResetModel();
        rebuildColumns();
        endResetModel();
    };
    connect(source, &db::DataSource::rowsReset, this, reset);
    // Drops the field pointers and the count along with the source, so fieldAt gives null and the
    // table is empty from then on.
    connect(source, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_columns.clear();
        m_rows = 0;
        endResetModel();
    });
    connect(source, &db::DataSource::dataSetChanged, this, reset);
    connect(source, &db::DataSource::rowAboutToBeInserted, this, [this](int row) { beginInsertRows({}, row, row); });
    // The count has to change between beginInsertRows and endInsertRows, since views read rowCount
    // again once the insertion ends. This relies on rowAboutToBeInserted coming before
    // rowsInserted; removal works the same way.
    connect(source, &db::DataSource::rowsInserted, this, [this] {
        ++m_rows;
        endInsertRows();
    });
    connect(source, &db::DataSource::rowAboutToBeRemoved, this, [this](int row) { beginRemoveRows({}, row, row); });
    connect(source, &db::DataSource::rowsRemoved, this, [this] {
        --m_rows;
        endRemoveRows();
    });
    connect(source, &db::DataSource::rowChanged, this, [this](int row) {
        // Without columns the last index would be column -1, which is invalid, so nothing is
        // emitted.
        if (row < 0 || row >= m_rows || m_columns.empty()) return;
        emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
    });
}

// Replaces columns and rows together, so callers wrap it in a model reset. The pointers are
// borrowed from the query's own field list.
void DBGridModel::rebuildColumns()
{
    m_columns.clear();
    m_rows = 0;
    db::Query* q = query();
    if (!q) return;
    for (const auto& f : q->fields())
        if (f->isVisible()) m_columns.push_back(f.get());
    m_rows = q->rowCount();
}

db::Field* DBGridModel::fieldAt(int column) const
{
    return column >= 0 && column < int(m_columns.size()) ? m_columns[std::size_t(column)] : nullptr;
}

QString DBGridModel::shownPart(const QString& text)
{
    if (text.size() <= ShownCharacters) return text;
    // Counts UTF-16 units: 1001 of them become the first 1000 plus an ellipsis, or 999 plus the
    // ellipsis when the 1000th opens a surrogate pair.
    qsizetype n = ShownCharacters;
    if (text.at(n - 1).isHighSurrogate()) --n; // never half a character
    return text.left(n) + QChar(0x2026);
}

int DBGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }
int DBGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_columns.size()); }

QVariant DBGridModel::data(const QModelIndex& index, int role) const
{
    const db::Field* f = fieldAt(index.column());
    if (!f || index.row() < 0 || index.row() >= m_rows) return {};
    switch (role) {
    case Qt::DisplayRole: return shownPart(f->displayTextOf(query()->cellValue(index.row(), f->index())));
    // Editors get the whole text; a shortened one would be written back as the value.
    case Qt::EditRole: return f->displayTextOf(query()->cellValue(index.row(), f->index()));
    case Qt::TextAlignmentRole: return int(f->alignment());
    default: return {};
    }
}

QVariant DBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        const db::Field* f = fieldAt(section);
        if (!f) return {};
        if (role == Qt::DisplayRole) return f->displayName();
        if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }
    // The indicator column is drawn by the grid; it has no text.
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags DBGridModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags fl = QAbstractTableModel::flags(index);
    const db::Field* f = fieldAt(index.column());
    if (m_editable && f && !f->isReadOnly()) fl |= Qt::ItemIsEditable;
    return fl;
}

bool DBGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    db::Field* f = fieldAt(index.column());
    db::Query* q = query();
    // Neither displayText nor setAsString takes a row, so any row but the current one is refused.
    if (role != Qt::EditRole || !f || !q || index.row() != q->recNo()) return false;
    if (!q->isEditing()) {
        if (value.toString() == f->displayText()) return true; // nothing changed: stay browsing
        q->edit();
    }
    f->setAsString(value.toString());
    return true;
}

} // namespace widgets
