#pragma once
#include <QObject>
#include <QRect>
#include <QPointer>

class QWidget;

namespace widgets {

// A secondary window's place: centred over its owner the first time it is shown (never left of
// or above the desktop), then back where and as large as the user left it, maximised included.
class WindowPlacement : public QObject {
    Q_OBJECT
public:
    WindowPlacement(QWidget* window, QWidget* owner);
    static QPoint centredOver(const QRect& ownerFrame, const QSize& frameSize, const QRect& desktop);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    QPointer<QWidget> m_owner;
    bool m_shown = false;
    QRect m_geometry;
    bool m_maximised = false;
};

} // namespace widgets
