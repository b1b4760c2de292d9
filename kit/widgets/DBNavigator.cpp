/*
 * Builds a bar of tool buttons that act on the query of a data source, and enables them by that
 * query's state. Signals from the source lead to updateButtons, which reads the state afresh; a
 * press leads to click, which runs the action guarded, updates the buttons and emits clicked if
 * nothing was thrown. Button values double as indices into m_buttons, so the enum, the name tables
 * and the array have to keep one order. Icons come from a provider shared by all navigators or,
 * when none is set, from plainGlyph.
 */
#include "kit/widgets/DBNavigator.h"
#include "kit/widgets/ErrorReport.h"
#include "kit/widgets/MessageBoxes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace widgets {
namespace {
// One provider for the whole program, built on first use, so it can be set before any navigator
// exists. While it is empty, refreshGlyphs falls back to plainGlyph.
DBNavigator::GlyphProvider& provider()
{
    static DBNavigator::GlyphProvider p;
    return p;
}
} // namespace

// Icons already set stay as they are until a palette or style change redraws them, so a provider
// is best installed before the first navigator is created.
void DBNavigator::setGlyphProvider(GlyphProvider p) { provider() = std::move(p); }

QIcon DBNavigator::plainGlyph(Button b, const QColor& ink)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // x is the left edge of a triangle 5 wide and 10 high, centred on y = 8. First, for example,
    // has its bar from 3 to 5 and its triangle from 6 to 11.
    auto triangle = [&](qreal x, bool left) {
        QPainterPath path;
        if (left) {
            path.moveTo(x + 5, 3);
            path.lineTo(x, 8);
            path.lineTo(x + 5, 13);
        } else {
            path.moveTo(x, 3);
            path.lineTo(x + 5, 8);
            path.lineTo(x, 13);
        }
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (b) {
    case First:
        p.drawRect(QRectF(3, 3, 2, 10));
        triangle(6, true);
        break;
    case Prior: triangle(5.5, true); break;
    case Next: triangle(5.5, false); break;
    case Last:
        triangle(5, false);
        p.drawRect(QRectF(11, 3, 2, 10));
        break;
    case Insert:
        p.drawRect(QRectF(7, 3, 2, 10));
        p.drawRect(QRectF(3, 7, 10, 2));
        break;
    case Delete: p.drawRect(QRectF(3, 7, 10, 2)); break;
    case Edit:
        p.drawRect(QRectF(4, 11, 8, 2));
        p.drawRect(QRectF(7, 3, 2, 8));
        break;
    case Post: {
        QPen pen(ink, 2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(6.5, 12), QPointF(13, 4)}));
        break;
    }
    case Cancel:
    case CancelUpdates: {
        QPen pen(ink, 2);
        p.setPen(pen);
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    }
    case Refresh:
    case ApplyUpdates: {
        QPen pen(ink, 2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // drawArc takes sixteenths of a degree, counter-clockwise from three o'clock: the arc
        // starts at 30 degrees, runs for 280 and ends at 310, leaving a gap of 80 on the right.
        // The filled head below covers the start, at the upper right.
        p.drawArc(QRectF(3, 3, 10, 10), 30 * 16, 280 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        QPainterPath head;
        head.moveTo(10, 1.5);
        head.lineTo(14.5, 4.5);
        head.lineTo(10, 7.5);
        head.closeSubpath();
        p.drawPath(head);
        break;
    }
    }
    return QIcon(pm);
}

DBNavigator::DBNavigator(QWidget* parent) : QWidget(parent)
{
    // Both tables follow the order of Button, because the same i picks the name, the spoken text
    // and the action. A new button needs an entry at the same place in each, and a higher
    // ButtonCount.
    static const char* const names[ButtonCount] = {"First",  "Prior",   "Next",         "Last",
                                                   "Insert", "Delete",  "Edit",         "Post",
                                                   "Cancel", "Refresh", "ApplyUpdates", "CancelUpdates"};
    // The macro only marks the literals for the translation tools; the lookup happens in the loop,
    // once per button, and has to use the same context, "widgets".
    static const char* const spoken[ButtonCount] = {
        QT_TRANSLATE_NOOP("widgets", "First record"),  QT_TRANSLATE_NOOP("widgets", "Prior record"),
        QT_TRANSLATE_NOOP("widgets", "Next record"),   QT_TRANSLATE_NOOP("widgets", "Last record"),
        QT_TRANSLATE_NOOP("widgets", "Insert record"), QT_TRANSLATE_NOOP("widgets", "Delete record"),
        QT_TRANSLATE_NOOP("widgets", "Edit record"),   QT_TRANSLATE_NOOP("widgets", "Post edit"),
        QT_TRANSLATE_NOOP("widgets", "Cancel edit"),   QT_TRANSLATE_NOOP("widgets", "Refresh data"),
        QT_TRANSLATE_NOOP("widgets", "Apply updates"), QT_TRANSLATE_NOOP("widgets", "Cancel updates")};
    for (int i = 0; i < ButtonCount; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(names[i]));
        // Not a focus stop: the grid's own keys move through the rows (Home, End, Up, Down,
        // Insert, Ctrl+Delete).
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(false);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setAccessibleName(QCoreApplication::translate("widgets", spoken[i]));
        connect(b, &QToolButton::clicked, this, [this, i] { click(Button(i)); });
        m_buttons[std::size_t(i)] = b;
    }
    // Has to follow the loop, since it goes through all of m_buttons. ApplyUpdates and
    // CancelUpdates start hidden.
    setVisibleButtons({First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh});
    refreshGlyphs();
}

void DBNavigator::setDataSource(db::DataSource* source)
{
    // Without this the former source would go on driving the buttons, and setting the same source
    // twice would double each update.
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        // These three can share a list because their signals have the same signature; the others
        // are connected one by one.
        for (auto signal :
             {&db::DataSource::currentChanged, &db::DataSource::rowsRemoved, &db::DataSource::rowsInserted})
            connect(source, signal, this, [this] { updateButtons(); });
        connect(source, &db::DataSource::activeChanged, this, [this] { updateButtons(); });
        connect(source, &db::DataSource::stateChanged, this, [this] { updateButtons(); });
        connect(source, &db::DataSource::recordChanged, this, [this] { updateButtons(); });
        connect(source, &db::DataSource::rowsReset, this, [this] { updateButtons(); });
    }
    updateButtons();
}

void DBNavigator::setVisibleButtons(const std::vector<Button>& buttons)
{
    // The order given here is the order from left to right, whatever the enum says. Each button
    // should appear once: a repeated one takes up two shares of the width but sits only in the
    // later.
    m_visible = buttons;
    for (int i = 0; i < ButtonCount; ++i) m_buttons[std::size_t(i)]->setVisible(false);
    for (Button b : buttons) m_buttons[std::size_t(b)]->setVisible(true);
    layoutButtons();
}

void DBNavigator::resizeEvent(QResizeEvent*) { layoutButtons(); }

void DBNavigator::changeEvent(QEvent* e)
{
    // The ink is painted into the pixmaps, so a new palette shows only after they are drawn again.
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) refreshGlyphs();
    QWidget::changeEvent(e);
}

void DBNavigator::refreshGlyphs()
{
    const QColor ink = palette().color(QPalette::ButtonText);
    for (int i = 0; i < ButtonCount; ++i)
        m_buttons[std::size_t(i)]->setIcon(provider() ? provider()(Button(i), ink) : plainGlyph(Button(i), ink));
}

void DBNavigator::layoutButtons()
{
    // The visible buttons share the bar's width; leftover pixels go to the first ones.
    const int n = int(m_visible.size());
    if (n == 0) return;
    // With a width of 100 and 7 buttons, base is 14 and extra is 2: two buttons of 15 and five of
    // 14 fill the bar exactly.
    const int base = width() / n, extra = width() % n;
    int x = 0;
    for (int i = 0; i < n; ++i) {
        const int w = base + (i < extra ? 1 : 0);
        m_buttons[std::size_t(m_visible[std::size_t(i)])]->setGeometry(x, 0, w, height());
        x += w;
    }
}

void DBNavigator::updateButtons()
{
    db::Query* q = m_source ? m_source->dataSet() : nullptr;
    const bool active = q && q->isActive();
    const bool editing = active && q->isEditing();
    // An inactive or absent query counts as at its start, at its end and empty, and the short
    // circuit keeps bof, eof and isEmpty from being called on it.
    const bool atStart = !active || q->bof();
    const bool atEnd = !active || q->eof();
    const bool empty = !active || q->isEmpty();
    auto set = [&](Button b, bool on) { m_buttons[std::size_t(b)]->setEnabled(on); };
    set(First, active && !atStart);
    set(Prior, active && !atStart);
    set(Next, active && !atEnd);
    set(Last, active && !atEnd);
    set(Insert, active);
    set(Delete, active && !empty);
    set(Edit, active && !empty && !editing);
    set(Post, editing);
    set(Cancel, editing);
    set(Refresh, active);
    set(ApplyUpdates, false);
    set(CancelUpdates, false);
}

void DBNavigator::click(Button b)
{
    db::Query* q = m_source ? m_source->dataSet() : nullptr;
    // Calls from code obey the same state as the mouse: a disabled button does nothing and emits
    // nothing.
    if (!q || !m_buttons[std::size_t(b)]->isEnabled()) return;
    // Set only after the action has returned. If it throws, guarded reports the error, done stays
    // false and clicked is not emitted.
    bool done = false;
    guarded([&] {
        switch (b) {
        case First: q->first(); break;
        case Prior: q->prior(); break;
        case Next: q->next(); break;
        case Last: q->last(); break;
        case Insert: q->insert(); break;
        case Delete:
            // With m_confirmDelete off the question is skipped and the row is removed at once.
            if (!m_confirmDelete || confirmDelete(this)) q->remove();
            break;
        case Edit: q->edit(); break;
        case Post: q->post(); break;
        case Cancel: q->cancel(); break;
        case Refresh: q->refresh(); break;
        case ApplyUpdates:
        case CancelUpdates: break;
        }
        done = true;
    });
    // Runs after a failure too, so the buttons match whatever state the query was left in.
    updateButtons();
    if (done) emit clicked(b);
}

} // namespace widgets
