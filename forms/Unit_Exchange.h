#pragma once
#include <QObject>

class QAction;
class QMenu;
class QWidget;

// The "Файл" menu's spreadsheet and backup commands of the main window.
class TExchangeCommands : public QObject {
    Q_OBJECT
public:
    // Puts the three items and a separator into `menu` above `before`.
    TExchangeCommands(QMenu* menu, QAction* before, QWidget* window);

    QAction* N7; // "Экспорт в таблицу…"
    QAction* N8; // "Импорт из таблицы…"
    QAction* N9; // "Резервная копия…"

    // The rows the grid shows, in its order, to a file the user names.
    void N7Click();
    // A CSV file into the catalogue, after its summary and the user's yes.
    void N8Click();
    // The catalogue and its pictures into a zip the user names.
    void N9Click();

private:
    QWidget* m_window;
};
