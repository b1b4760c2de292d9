#include "kit/widgets/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace widgets {

WindowPlacement::WindowPlacement(QWidget* window, QWidget* owner) : QObject(window), m_window(window), m_owner(owner)
{
    window->installEventFilter(this);
}

QPoint WindowPlacement::centredOver(const QRect& ownerFrame, const QSize& frameSize, const QRect& desktop)
{
    int x = ownerFrame.left() + (ownerFrame.width() - frameSize.width()) / 2;
    int y = ownerFrame.top() + (ownerFrame.height() - frameSize.height()) / 2;
    x = std::max(x, desktop.left());
    y = std::max(y, desktop.top());
    return {x, y};
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window) return false;
    if (event->type() == QEvent::Show) {
        if (!m_shown) {
            m_shown = true;
            if (m_owner) {
                const QScreen* screen = m_owner->screen() ? m_owner->screen() : QGuiApplication::primaryScreen();
                const QRect desktop = screen ? screen->virtualGeometry() : QRect();
                // Before the first show the frame is not known yet: the client size stands in for it.
                const QSize frame = m_window->frameGeometry().size().expandedTo(m_window->size());
                m_window->move(centredOver(m_owner->frameGeometry(), frame, desktop));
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
