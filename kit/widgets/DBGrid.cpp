/*
 * A table view whose current row is the query's current record. The query leads: keys, wheel and
 * clicks move it, and followQuery then brings the view's current cell to recNo, as it also does
 * when the data source reports a change. m_syncing marks moves the view makes by itself, so that
 * currentChanged does not send them back to the query. Cells are edited through FieldDelegate;
 * edit first moves the query to the cell's row, and commitOpenEditor hands over the open editor's
 * text before the row is stored. Steps that may throw are run inside guarded from the event
 * handlers.
 */
#include "kit/widgets/DBGrid.h"
#include "kit/widgets/DBControls.h"
#include "kit/widgets/ErrorReport.h"
#include "kit/widgets/MessageBoxes.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <QStyledItemDelegate>
#include <QWheelEvent>

namespace widgets {

// Cell editor limited to the field's size; its first change puts the row into the edit state.
class FieldDelegate : public QStyledItemDelegate {
public:
    explicit FieldDelegate(DBGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        auto* e = new QLineEdit(parent);
        e->setFrame(false);
        // Remembered so that commitOpenEditor can reach the editor when the row is stored while it
        // is open.
        m_grid->m_editor = e;
        if (const db::Field* f = m_grid->gridModel().fieldAt(index.column()); f && f->size() > 0)
            limitTextLength(e, f->size());
        // Only typing starts the edit state; opening an editor and leaving it again does not touch
        // the row. The editor is the connection's context, so the connection ends with it.
        QObject::connect(e, &QLineEdit::textEdited, e, [grid = m_grid] {
            guarded([grid] {
                if (db::Query* q = grid->query(); q && q->isActive() && !q->isEditing()) q->edit();
            });
        });
        return e;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // The default would set the text straight through the length validator, which cuts a
        // stored text longer than the field's size.
        if (auto* e = qobject_cast<QLineEdit*>(editor)) setLimitedText(e, index.data(Qt::EditRole).toString());
        else QStyledItemDelegate::setEditorData(editor, index);
    }

private:
    DBGrid* m_grid;
};

// The indicator column: an arrow on the current row, an I-beam while it is edited, a star
// while it is new. Drawn, not written, so it fits the narrow column.
class IndicatorHeader : public QHeaderView {
public:
    IndicatorHeader(DBGrid* grid) : QHeaderView(Qt::Vertical, grid), m_grid(grid) {}

protected:
    // Only the query's current row gets a mark, whatever row the view thinks is current. The marks
    // are about 8 pixels at most, to fit the narrow header and the 17-pixel rows.
    void paintSection(QPainter* p, const QRect& rect, int logicalIndex) const override
    {
        QHeaderView::paintSection(p, rect, logicalIndex);
        const db::Query* q = m_grid->query();
        if (!q || !q->isActive() || logicalIndex != q->recNo()) return;
        p->save();
        p->setClipRect(rect); // the section painting leaves an empty clip behind
        p->setRenderHint(QPainter::Antialiasing);
        const QColor ink = m_grid->indicatorColour();
        const QPointF c = QRectF(rect).center();
        p->setPen(QPen(ink, 1.2));
        switch (q->state()) {
        case db::Query::State::Insert:
            // Three strokes through the centre at 0, 60 and 120 degrees, each 7 pixels long, make
            // a six-pointed star.
            for (int i = 0; i < 3; ++i) {
                const qreal a = i * 3.14159 / 3;
                p->drawLine(c + QPointF(3.5 * std::cos(a), 3.5 * std::sin(a)),
                            c - QPointF(3.5 * std::cos(a), 3.5 * std::sin(a)));
            }
            break;
        case db::Query::State::Edit:
            p->drawLine(c + QPointF(0, -4), c + QPointF(0, 4));
            p->drawLine(c + QPointF(-2, -4), c + QPointF(2, -4));
            p->drawLine(c + QPointF(-2, 4), c + QPointF(2, 4));
            break;
        // Any state other than Insert and Edit shows the arrow, filled and without an outline.
        default: {
            p->setPen(Qt::NoPen);
            p->setBrush(ink);
            const QPointF tri[3] = {c + QPointF(-2, -4), c + QPointF(2.5, 0), c + QPointF(-2, 4)};
            p->drawPolygon(tri, 3);
        }
        }
        p->restore();
    }

private:
    DBGrid* m_grid;
};

DBGrid::DBGrid(QWidget* parent) : QTableView(parent)
{
    setVerticalHeader(new IndicatorHeader(this));
    setModel(&m_model);
    setItemDelegate(new FieldDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSortingEnabled(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    QHeaderView* rows = verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(17);
    rows->setDefaultSectionSize(17);
    rows->setFixedWidth(12);
    rows->setSectionsClickable(true);
    rows->setHighlightSections(false);

    QHeaderView* titles = horizontalHeader();
    titles->setSectionsMovable(true);
    titles->setSectionsClickable(true); // the pressed look; nothing sorts
    titles->setHighlightSections(false);
    titles->setSortIndicatorShown(false);
    titles->setStretchLastSection(false);
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setMouseTracking(true); // hot-tracked titles
    // The view's own reaction to this double click is removed first. Done after the connect below,
    // this would remove the grid's own handler as well, since it drops every receiver of the
    // signal.
    disconnect(titles, &QHeaderView::sectionHandleDoubleClicked, nullptr, nullptr);
    connect(titles, &QHeaderView::sectionHandleDoubleClicked, this,
            [this](int logical) { guarded([&] { setColumnWidth(logical, fittedColumnWidth(logical)); }); });
    // A press on the indicator column moves the query without going through the cell handlers.
    connect(rows, &QHeaderView::sectionPressed, this, [this](int row) { guarded([&] { moveQueryTo(row); }); });

    // While rows come and go the view moves its cursor by itself; the query is not told.
    connect(&m_model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] { m_syncing = true; });
    connect(&m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { m_syncing = true; });
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, [this] { m_syncing = false; });
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this, [this] { m_syncing = false; });
    connect(&m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_syncing = true; });
    // A reset takes away the view's current cell and may bring other columns. The flag is lowered
    // before the widths and the current cell are set anew; followQuery raises it again for its own
    // moves.
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_syncing = false;
        applyColumnWidths();
        followQuery();
    });
    // Puts the default options into effect; it needs the model and both headers in place.
    setOptions(m_options);
}

void DBGrid::setDataSource(db::DataSource* source)
{
    if (dataSource()) disconnect(dataSource(), nullptr, this, nullptr);
    // The model gets the source before the widths and the current cell are worked out below, as
    // both are read from the model.
    m_model.setDataSource(source);
    if (source) {
        connect(source, &db::DataSource::currentChanged, this, [this] { followQuery(); });
        // The indicator is drawn from the query's state: only the column needs painting anew.
        connect(source, &db::DataSource::stateChanged, this, [this] { verticalHeader()->viewport()->update(); });
        // Storing the row takes the text still in the cell editor along.
        connect(source, &db::DataSource::updateRecordRequested, this, [this] { commitOpenEditor(); });
        connect(source, &db::DataSource::rowsInserted, this, [this] { followQuery(); });
        connect(source, &db::DataSource::rowsRemoved, this, [this] { followQuery(); });
    }
    // These run for a null source too, so a detached grid loses its current cell.
    applyColumnWidths();
    followQuery();
}

void DBGrid::setIndicatorColour(const QColor& c)
{
    m_indicatorColour = c;
    verticalHeader()->viewport()->update();
}

QColor DBGrid::indicatorColour() const
{
    // With no valid colour set, the marks follow the palette's text colour.
    return m_indicatorColour.isValid() ? m_indicatorColour : palette().color(QPalette::Text);
}

void DBGrid::setOptions(const Options& o)
{
    m_options = o;
    // Model and triggers are switched together: the model decides whether a cell may be edited,
    // the triggers what opens an editor.
    m_model.setEditable(o.editing);
    setEditTriggers(o.editing ? (QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed
                                 | QAbstractItemView::DoubleClicked)
                              : QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(o.tabs);
    horizontalHeader()->setVisible(o.titles);
    verticalHeader()->setVisible(o.indicator);
}

// Room for displayWidth digits or for the title, whichever is wider, plus 4 pixels. A width of 10
// with a 7-pixel "0" gives 74; a title of 90 pixels raises it to 94. Hidden titles do not count.
int DBGrid::designedColumnWidth(const db::Field& field) const
{
    const QFontMetrics cell(font());
    int w = field.displayWidth() * cell.horizontalAdvance(u'0') + 4;
    if (m_options.titles) {
        const QFontMetrics title(horizontalHeader()->font());
        w = std::max(w, title.horizontalAdvance(field.displayName()) + 4);
    }
    return w;
}

// Measures only the rows in sight, so the cost does not grow with the table, and leaves the title
// out of account.
int DBGrid::fittedColumnWidth(int column) const
{
    const QFontMetrics fm(font());
    const int first = std::max(0, rowAt(0));
    int last = rowAt(viewport()->height() - 1);
    // rowAt gives -1 when the rows end above the bottom edge; the last row is taken then. With no
    // rows at all last stays -1, the loop does not run and the width is 4.
    if (last < 0) last = m_model.rowCount() - 1;
    int widest = 0;
    for (int r = first; r <= last; ++r)
        widest =
            std::max(widest, fm.horizontalAdvance(m_model.data(m_model.index(r, column), Qt::DisplayRole).toString()));
    return widest + 4;
}

// Overwrites widths the user has dragged, so it is called only where the columns may be new: at a
// model reset and for another source.
void DBGrid::applyColumnWidths()
{
    for (int c = 0; c < m_model.columnCount(); ++c)
        if (const db::Field* f = m_model.fieldAt(c)) setColumnWidth(c, designedColumnWidth(*f));
}

// The one place that brings the view in line with the query. It may be called at any time, also
// without a query or with a closed one, and never moves the query itself.
void DBGrid::followQuery()
{
    db::Query* q = query();
    const int row = q && q->isActive() ? q->recNo() : -1;
    m_syncing = true;
    if (row < 0) {
        selectionModel()->clearCurrentIndex();
        clearSelection();
    } else {
        // The column is kept across row moves, held within the columns there are now, and starts
        // at 0 when there was no current cell.
        const int column = std::max(0, currentIndex().column());
        const QModelIndex target = m_model.index(row, std::min(column, m_model.columnCount() - 1));
        if (target != currentIndex()) selectionModel()->setCurrentIndex(target, markFlags());
        // Done even if the cell was current already, since it may have been scrolled out of sight.
        scrollTo(target);
    }
    m_syncing = false;
    // The mark has to vanish from one row and appear on another, so the whole column is painted
    // anew.
    verticalHeader()->viewport()->update();
}

// Moves the query and lets the grid follow. True only if the query really ended up on that row;
// edit relies on this before it opens an editor.
bool DBGrid::moveQueryTo(int row)
{
    db::Query* q = query();
    if (!q || !q->isActive()) return false;
    try {
        q->moveTo(row);
    } catch (...) {
        followQuery(); // the query stays where it is, and so does the grid
        throw;
    }
    followQuery();
    return q->recNo() == row;
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // Only moves started in the view, such as a click or Tab, go on to the query; the grid's own
    // moves are marked by m_syncing.
    if (m_syncing || !current.isValid()) return;
    db::Query* q = query();
    if (q && q->isActive() && current.row() != q->recNo()) guarded([&] { moveQueryTo(current.row()); });
}

void DBGrid::mousePressEvent(QMouseEvent* e)
{
    const QModelIndex index = indexAt(e->position().toPoint());
    m_pressOnCell = index.isValid() && e->button() == Qt::LeftButton;
    // Other buttons stop here and do not reach the base class, so they move the row without its
    // selecting or editing.
    if (index.isValid() && e->button() != Qt::LeftButton) {
        // Any button makes the row current.
        guarded([&] { moveQueryTo(index.row()); });
        return;
    }
    QTableView::mousePressEvent(e);
}

void DBGrid::mouseReleaseEvent(QMouseEvent* e)
{
    QTableView::mouseReleaseEvent(e);
    const QModelIndex index = indexAt(e->position().toPoint());
    // A click needs a left press on a cell and a release on a cell. They may be different cells;
    // the column of the release is reported.
    const bool onCell = m_pressOnCell && e->button() == Qt::LeftButton && index.isValid();
    m_pressOnCell = false;
    if (onCell) emit cellClick(index.column());
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Without editing the second press counts as an ordinary one, so a double click gives two
    // cellClick signals.
    if (m_options.editing) QTableView::mouseDoubleClickEvent(e);
    else mousePressEvent(e);
}

void DBGrid::wheelEvent(QWheelEvent* e)
{
    // One row per notch, like the arrow keys.
    const int notches = e->angleDelta().y() / 120;
    db::Query* q = query();
    if (notches != 0 && q && q->isActive()) {
        // A notch is 120 units and positive away from the user, hence the minus: a delta of -240
        // moves two rows forward. Less than a notch comes out as 0 and moves nothing.
        guarded([&] { q->moveBy(-notches); });
        followQuery();
    }
    // Accepted even when nothing moved, so that a surrounding scroll area does not scroll instead.
    e->accept();
}

// The order of the tests matters: Down on the last row must be seen as an append before the
// general row moves take it, and keys nobody claims reach the view at the end.
void DBGrid::keyPressEvent(QKeyEvent* e)
{
    db::Query* q = query();
    const bool active = q && q->isActive();
    // Keys on the numeric pad carry an extra modifier; without it they match the same tests as the
    // others.
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    if (const int d = ctrlTabDirection(e)) { // Tab goes from cell to cell
        // Straight to the next control: the view's own version moves between cells.
        QWidget::focusNextPrevChild(d > 0); // NOLINT(bugprone-parent-virtual-call)
        return;
    }
    if (e->key() == Qt::Key_Delete && mods == Qt::ControlModifier) {
        if (active && !q->isEmpty()) guarded([&] { deleteCurrent(); });
        // Swallowed even if there is nothing to delete, so the key does not go on to the view.
        return;
    }
    if (active && mods == Qt::ControlModifier && (e->key() == Qt::Key_Home || e->key() == Qt::Key_End)) {
        guarded([&] {
            if (e->key() == Qt::Key_Home) q->first();
            else q->last();
        });
        followQuery(); // in the same column
        return;
    }
    if (m_options.editing && active) {
        if (e->key() == Qt::Key_Insert && mods == Qt::NoModifier) {
            guarded([&] { q->insert(); });
            return;
        }
        if (e->key() == Qt::Key_Escape) {
            guarded([&] { cancelRowOrCell(); });
            return;
        }
        // For an empty set with recNo -1 this holds as well, as rowCount() - 1 is then -1, and
        // Down starts the first row.
        if (e->key() == Qt::Key_Down && mods == Qt::NoModifier && q->recNo() == q->rowCount() - 1) {
            guarded([&] { appendRow(); });
            return;
        }
    }
    if (active && mods == Qt::NoModifier) {
        int distance = 0;
        switch (e->key()) {
        case Qt::Key_Up: distance = -1; break;
        case Qt::Key_Down: distance = 1; break;
        case Qt::Key_PageUp: distance = -pageRows(); break;
        case Qt::Key_PageDown: distance = pageRows(); break;
        default: break;
        }
        if (distance != 0) {
            guarded([&] { moveRows(distance); });
            return;
        }
    }
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        QAbstractItemView::keyPressEvent(e);
        return;
    }
    QTableView::keyPressEvent(e);
}

int DBGrid::pageRows() const
{
    // Never less than one row, so Page Up and Page Down move even in a very low grid. A viewport
    // of 170 pixels with 17-pixel rows gives 10. The inner max guards the division.
    return std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()));
}

// Key moves go through the query, so that a move that runs into either end leaves the query at
// its beginning or end, as the navigator's moves do.
void DBGrid::moveRows(int distance)
{
    db::Query* q = query();
    if (q->isEmpty()) {
        // With no rows there is no target to clamp to; the query alone deals with the move.
        q->moveBy(distance);
        return;
    }
    const long wanted = long(q->recNo()) + distance;
    const long last = q->rowCount() - 1;
    const int target = int(std::clamp(wanted, 0L, last));
    if (target != q->recNo()) moveQueryTo(target);
    // Steps once more past the end the move ran into. From row 2 with a distance of -5, wanted is
    // -3: the query goes to row 0 and prior() then takes it to its beginning. If moving to the
    // target throws, this step is not reached.
    if (wanted < 0) q->prior();
    else if (wanted > last) q->next();
    followQuery();
}

void DBGrid::keyboardSearch(const QString&)
{
    // Typed characters never move the cursor: the grid has no search of its own.
}

// Only the titles light up under the mouse; a lit cell would pass for a second current one.
bool DBGrid::viewportEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave: return false;
    default: return QTableView::viewportEvent(e);
    }
}

void DBGrid::mouseMoveEvent(QMouseEvent* e)
{
    // Without a button held a move only tracks the cell under the mouse.
    if (e->buttons() != Qt::NoButton) QTableView::mouseMoveEvent(e);
}

bool DBGrid::focusNextPrevChild(bool next)
{
    db::Query* q = query();
    // Tab from the last cell of the last row appends a row, as Down does there.
    if (next && m_options.tabs && m_options.editing && q && q->isActive() && state() != EditingState
        && currentIndex().column() == m_model.columnCount() - 1 && q->recNo() == q->rowCount() - 1 && hasFocus()) {
        guarded([&] { appendRow(); });
        // True tells Qt that the key is used up, so the focus stays in the grid.
        return true;
    }
    return QTableView::focusNextPrevChild(next);
}

void DBGrid::appendRow()
{
    db::Query* q = query();
    // Repeated Down or Tab on an untouched new row would otherwise add one blank row after
    // another.
    if (q->state() == db::Query::State::Insert && !q->isModified()) return; // already on a fresh row
    q->append();
    followQuery();
}

void DBGrid::cancelRowOrCell()
{
    db::Query* q = query();
    // Drops the changes of the whole row, not only of the current cell. With no edit under way
    // only the view is brought in line.
    if (q->isEditing()) q->cancel();
    followQuery();
}

void DBGrid::commitOpenEditor()
{
    if (state() != EditingState || !m_editor) return;
    db::Query* q = query();
    // The text belongs to the row the editor stands on; if the query is on another record it must
    // not be stored there.
    if (!q || currentIndex().row() != q->recNo()) return;
    // Hands the text to the model but leaves the editor open.
    commitData(m_editor);
}

void DBGrid::deleteCurrent()
{
    db::Query* q = query();
    // A refusal returns before the query is touched.
    if (m_options.confirmDelete && !confirmDelete(this)) return;
    q->remove();
    followQuery();
}

// The current cell is marked only while the grid has the focus, so that the focus shows where
// it is; the indicator column shows the current row at all times.
QItemSelectionModel::SelectionFlags DBGrid::markFlags() const
{
    // Used with setCurrentIndex, Clear still moves the current cell and only leaves it unmarked.
    return hasFocus() ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Clear;
}

void DBGrid::focusInEvent(QFocusEvent* e)
{
    QTableView::focusInEvent(e);
    // The current cell may have moved unmarked while the focus was elsewhere, so the mark is set
    // at the present one.
    if (currentIndex().isValid()) selectionModel()->select(currentIndex(), markFlags());
}

void DBGrid::focusOutEvent(QFocusEvent* e)
{
    QTableView::focusOutEvent(e);
    // Removes only the mark; the current cell stays and is marked again by focusInEvent.
    selectionModel()->clearSelection();
    db::Query* q = query();
    if (!m_options.cancelOnExit || !q || !q->isActive() || state() == EditingState) return;
    // A new row left untouched is dropped when the focus leaves the grid.
    QWidget* to = QApplication::focusWidget();
    // Focus that went to a child of the grid, such as a cell editor, has not left it.
    if (to && isAncestorOf(to)) return;
    // A new row with changes is kept, still unsaved, when the focus goes.
    if (q->state() == db::Query::State::Insert && !q->isModified()) guarded([&] { q->cancel(); });
}

bool DBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    db::Query* q = query();
    if (!m_options.editing || !q || !q->isActive() || !index.isValid()) return false;
    // The editor's first change puts the query's current row into the edit state, so the query
    // must stand on this row before an editor opens. If it cannot get there, no editor is opened.
    if (index.row() != q->recNo()) {
        bool moved = false;
        guarded([&] { moved = moveQueryTo(index.row()); });
        if (!moved) return false;
    }
    return QTableView::edit(index, trigger, event);
}

void DBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTableView::closeEditor(editor, hint);
    // Depending on the hint, the base class may have moved to another cell; the view is brought
    // back to the query's row in whatever column it reached.
    followQuery();
}

} // namespace widgets
