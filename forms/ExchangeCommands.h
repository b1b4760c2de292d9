#pragma once
#include <QObject>

namespace db {
class Engine;
}

class CatalogueData;
class QAction;
class QMenu;
class QWidget;

// The "Файл" menu's spreadsheet and backup commands of the main window.
class ExchangeCommands : public QObject {
    Q_OBJECT
public:
    // Puts the three items and a separator into `menu` above `before`.
    ExchangeCommands(CatalogueData& catalogueData, QMenu* menu, QAction* before, QWidget* window);

    QAction* exportAction; // "Экспорт в таблицу…"
    QAction* importAction; // "Импорт из таблицы…"
    QAction* backupAction; // "Резервная копия…"

    // The rows the grid shows, in its order, to a file the user names.
    void exportTable();
    // A CSV file into the catalogue, after its summary and the user's yes.
    void importTable();
    // The catalogue and its pictures into a zip the user names.
    void backUpCatalogue();

signals:
    // An import wrote rows: the grid and both lists show them already; the preview follows.
    void catalogueChanged();

private:
    db::Engine& catalogueEngine() const;
    void reopenAfterImport();
    CatalogueData* m_data;
    QWidget* m_window;
};
