/*
 * Installs an event filter on a window that decides what Esc and Enter do there. It sees the keys
 * that reach the window itself, after the focused control has ignored them; returning false lets
 * the window handle the key, returning true ends it.
 */
#include "kit/widgets/WindowKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace widgets {

namespace {

class KeyRules : public QObject {
public:
    KeyRules(QWidget* window, EscKey esc, EnterKey enter)
        : QObject(window), m_window(window), m_esc(esc), m_enter(enter)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window || event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) return m_esc == EscKey::Nothing && consume(key);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        switch (m_enter) {
        case EnterKey::Default: return false;
        case EnterKey::Nothing: return consume(key);
        case EnterKey::PressFocusedButton: {
            auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
            // A disabled button, or a focus in another window, leaves Enter to the window's
            // default.
            if (!button || !button->isEnabled() || button->window() != m_window) return false;
            // Accepted before the click, whose slots may open a modal window or close this one.
            consume(key);
            button->click();
            return true;
        }
        }
        return false;
    }

private:
    static bool consume(QKeyEvent* key)
    {
        key->accept();
        return true;
    }

    QWidget* m_window;
    EscKey m_esc;
    EnterKey m_enter;
};

} // namespace

// The window owns the filter as its child. A second call adds another filter, and Qt asks the
// newest first.
void setWindowKeys(QWidget* window, EscKey esc, EnterKey enter) { new KeyRules(window, esc, enter); }

} // namespace widgets
