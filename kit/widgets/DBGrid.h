#pragma once
#include "kit/widgets/DBGridModel.h"

#include <QPointer>
#include <QTableView>

namespace widgets {

// A data grid over one data source: the current cell is the query's current row.
class DBGrid : public QTableView {
    Q_OBJECT
public:
    struct Options {
        bool editing = true;
        bool tabs = true;          // Tab moves between cells and on to the next row
        bool confirmDelete = true; // Ctrl+Delete asks first
        bool cancelOnExit = true;  // an untouched new row is dropped when the focus leaves
        bool titles = true;
        bool indicator = true;
    };

    explicit DBGrid(QWidget* parent = nullptr);
    void setDataSource(db::DataSource* source);
    db::DataSource* dataSource() const { return m_model.dataSource(); }
    db::Query* query() const { return m_model.query(); }
    DBGridModel& gridModel() { return m_model; }

    void setOptions(const Options& o);
    // The ink of the indicator column's marks (the cells' text colour unless set).
    void setIndicatorColour(const QColor& c);
    QColor indicatorColour() const;
    const Options& options() const { return m_options; }

    // Designed width of a column: display width in digits of the cell font, plus 4, and at least
    // the title's width plus 4.
    int designedColumnWidth(const db::Field& field) const;
    // Width that fits the widest text among the rows on screen, plus 4.
    int fittedColumnWidth(int column) const;

signals:
    // The left button released over a data cell.
    void cellClick(int column);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void keyboardSearch(const QString& search) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool focusNextPrevChild(bool next) override;

private:
    void followQuery();
    void applyColumnWidths();
    void deleteCurrent();
    bool moveQueryTo(int row);
    void moveRows(int distance);
    int pageRows() const;
    QItemSelectionModel::SelectionFlags markFlags() const;
    void appendRow();
    void cancelRowOrCell();

    friend class FieldDelegate;
    void commitOpenEditor();

    DBGridModel m_model;
    QPointer<QWidget> m_editor;
    Options m_options;
    bool m_syncing = false;
    bool m_pressOnCell = false;
    QColor m_indicatorColour;
};

} // namespace widgets
