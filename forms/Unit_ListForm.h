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
class TForm_List : public QDialog {
    Q_OBJECT
public:
    TForm_List(QWidget* owner, const QString& objectName, const QString& title, QSize clientSize,
               const QString& listName);
    void bindDataSource(db::DataSource* source);

    // After the bar's own action: refresh also runs the list's statement again.
    void sDBNavigator1Click(widgets::DBNavigator::Button button);

    widgets::DBGrid* sDBGrid1;
    widgets::DBNavigator* sDBNavigator1;

private:
    db::DataSource* m_source = nullptr;
};
