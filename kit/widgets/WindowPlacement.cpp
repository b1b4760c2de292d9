#include "kit/widgets/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace widgets {

namespace {

// The window manager tells the frame some time after the window is mapped, without an event
// that reaches the widget; it is asked again this often, for at most this long.
constexpr int FramePollMs = 10;
constexpr int FramePollTicks = 100;

QMargins ownFrame(const QWidget* w)
{
    const QWindow* handle = w->windowHandle();
    return handle && w->isVisible() ? handle->frameMargins() : QMargins();
}

} // namespace

WindowPlacement::WindowPlacement(QWidget* window, QWidget* owner) : QObject(window), m_window(window), m_owner(owner)
{
    window->installEventFilter(this);
    m_poll.setInterval(FramePollMs);
    connect(&m_poll, &QTimer::timeout, this, [this] {
        if (!ownFrame(m_window).isNull() || ++m_pollTicks >= FramePollTicks) {
            m_poll.stop();
            frameKnown();
        }
    });
}

void WindowPlacement::setMinimumOuterSize(QSize size)
{
    m_minimumOuter = size;
    applyMinimum();
}

QPoint WindowPlacement::centredOver(const QRect& ownerFrame, const QSize& frameSize, const QRect& desktop)
{
    int x = ownerFrame.left() + (ownerFrame.width() - frameSize.width()) / 2;
    int y = ownerFrame.top() + (ownerFrame.height() - frameSize.height()) / 2;
    x = std::max(x, desktop.left());
    y = std::max(y, desktop.top());
    return {x, y};
}

QMargins WindowPlacement::frame() const
{
    const QMargins own = ownFrame(m_window);
    if (!own.isNull()) return own;
    // Not framed yet: another window of the same program is framed alike.
    return m_owner ? ownFrame(m_owner->window()) : QMargins();
}

void WindowPlacement::applyMinimum()
{
    if (!m_minimumOuter.isValid()) return;
    const QMargins f = frame();
    m_window->setMinimumSize(m_minimumOuter.shrunkBy(f).expandedTo({0, 0}));
}

void WindowPlacement::centre()
{
    const QScreen* screen = m_owner && m_owner->screen() ? m_owner->screen()
                            : m_window->screen()         ? m_window->screen()
                                                         : QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->virtualGeometry() : QRect();
    QRect area = desktop;
    if (m_owner) {
        const QWidget* o = m_owner->window();
        area = o->geometry().marginsAdded(ownFrame(o));
    }
    if (area.isEmpty()) return;
    const QMargins f = frame();
    const QPoint at = centredOver(area, m_window->size().grownBy(f), desktop);
    // Placed by the client's corner, which does not depend on what the toolkit knows of the frame.
    m_placedAt = at + QPoint(f.left(), f.top());
    m_window->move(m_placedAt - (m_window->geometry().topLeft() - m_window->pos()));
}

void WindowPlacement::frameKnown()
{
    applyMinimum();
    if (!m_centring) return;
    m_centring = false;
    // Centred again by the real frame, unless the user has moved the window meanwhile.
    if (m_window->isVisible() && !m_window->isMaximized() && m_window->geometry().topLeft() == m_placedAt) centre();
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || event->spontaneous()) return false;
    if (event->type() == QEvent::Show) {
        if (!m_shown) {
            m_shown = true;
            if (!(m_window->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) {
                centre();
                m_centring = ownFrame(m_window).isNull();
            }
            applyMinimum();
            if (ownFrame(m_window).isNull()) {
                m_pollTicks = 0;
                m_poll.start();
            }
        } else if (m_geometry.isValid()) {
            m_window->setGeometry(m_geometry);
            if (m_maximised) m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized);
        }
    } else if (event->type() == QEvent::Hide && m_shown) {
        m_maximised = m_window->isMaximized();
        m_geometry = m_maximised ? m_window->normalGeometry() : m_window->geometry();
    }
    return false;
}

} // namespace widgets
