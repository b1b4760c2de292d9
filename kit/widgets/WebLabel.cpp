/*
 * Keeps a label's font in step with the pointer and turns a left press and release on it into
 * clicked(), which the constructor connects to open(). Enter and leave events set the hover state
 * directly. Where the pointer and the label can part without such events, followPointer() works
 * the state out again from the cursor position. Each change ends in showFont(), which sets the
 * font and refits the size.
 */
#include "kit/widgets/WebLabel.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QMouseEvent>
#include <stdexcept>

#include "kit/widgets/ErrorReport.h"

namespace widgets {

namespace {

WebLabel::Opener& opener()
{
    // One opener for all labels of the process, empty until setOpener() is called.
    static WebLabel::Opener o;
    return o;
}

} // namespace

WebLabel::WebLabel(QWidget* parent) : WebLabel(QString(), parent) {}

WebLabel::WebLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Both fonts are copied from the label's font before showFont() replaces it; taken later, the
    // hover font would be underlined too.
    m_normal = font();
    m_normal.setUnderline(true);
    m_hover = font();
    m_hover.setItalic(true);
    showFont();
    // open() throws when it fails, so the click is connected through connectGuarded() and not
    // through a plain connect().
    connectGuarded(this, &WebLabel::clicked, this, [this] { open(); });
}

QUrl WebLabel::target() const { return m_target; }

void WebLabel::setTarget(const QUrl& url)
{
    m_target = url;
    setToolTip(url.toString());
}

QFont WebLabel::normalFont() const { return m_normal; }

void WebLabel::setNormalFont(const QFont& font)
{
    m_normal = font;
    showFont();
}

QFont WebLabel::hoverFont() const { return m_hover; }

void WebLabel::setHoverFont(const QFont& font)
{
    m_hover = font;
    showFont();
}

bool WebLabel::isHovered() const { return m_hovered; }

void WebLabel::setOpener(Opener o) { opener() = std::move(o); }

void WebLabel::open()
{
    if (!m_target.isValid() || m_target.isEmpty())
        throw std::runtime_error(
            QCoreApplication::translate("widgets", "No address is set for the link").toStdString());
    const bool opened = opener() ? opener()(m_target) : QDesktopServices::openUrl(m_target);
    if (!opened)
        throw std::runtime_error(
            QCoreApplication::translate("widgets", "Cannot open the link %1").arg(m_target.toString()).toStdString());
}

void WebLabel::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    showFont();
    QLabel::enterEvent(event);
}

void WebLabel::leaveEvent(QEvent* event)
{
    m_hovered = false;
    // A press that was still waiting for its release is given up, so a later release does not
    // count as a click.
    m_pressed = false;
    showFont();
    QLabel::leaveEvent(event);
}

void WebLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void WebLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_pressed) {
        // Cleared before clicked() goes out, because the slots may run an event loop of their own
        // and bring further mouse events here.
        m_pressed = false;
        event->accept();
        // Letting go outside the label cancels the click, as with a button.
        if (rect().contains(event->position().toPoint())) emit clicked();
        followPointer();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void WebLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    followPointer();
}

void WebLabel::hideEvent(QHideEvent* event)
{
    QLabel::hideEvent(event);
    m_hovered = false;
    m_pressed = false;
    showFont();
}

void WebLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // setFont() in showFont() comes through here too, as a font change; reacting to activation
    // alone keeps the two from calling each other.
    if (event->type() == QEvent::ActivationChange) followPointer();
}

void WebLabel::followPointer()
{
    const bool over = isVisible() && window()->isActiveWindow() && rect().contains(mapFromGlobal(QCursor::pos()));
    // Without a change the font and the size are left alone.
    if (over == m_hovered) return;
    m_hovered = over;
    showFont();
}

void WebLabel::showFont()
{
    setFont(m_hovered ? m_hover : m_normal);
    // Sized to its text, so a wider hover font is not cut off.
    adjustSize();
}

} // namespace widgets
