#pragma once
#include "kit/widgets/DBNavigator.h"

#include <QDialog>

namespace db {
class DataSource;
class Query;
} // namespace db
namespace widgets {
class DBGrid;
class WindowPlacement;
} // namespace widgets

// A reference-list window: an editable grid over one list query with a navigator bar under it.
class ListWindow : public QDialog {
    Q_OBJECT
public:
    ListWindow(QWidget* owner, const QString& objectName, const QString& title, QSize clientSize,
               const QString& listName);
    void bindDataSource(db::DataSource* source);

    // The program's two lists: the component types and the storage places.
    static ListWindow* typeList(db::DataSource* source, QWidget* owner);
    static ListWindow* placeList(db::DataSource* source, QWidget* owner);

    // After the bar's own action: refresh also runs the list's statement again.
    void rereadOnRefresh(widgets::DBNavigator::Button button);

    widgets::DBGrid* grid;
    widgets::DBNavigator* navigator;

    // Every way out (close box, Alt+F4, Esc) stores a pending row first; one the catalogue refuses
    // is kept or dropped as the user says, and kept means the window stays.
    void done(int result) override;

private:
    bool settlePending();
    db::DataSource* m_source = nullptr;
};
