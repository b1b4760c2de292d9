/*
 * Builds a tool window with a grid above a navigator bar and leaves the name, title, size and
 * accessible list name to the caller. The window shows no data until bindDataSource() hands one
 * source to both controls. A click on the bar comes back through sDBNavigator1Click(), which acts
 * on Refresh alone and reopens the data set.
 */
#include "forms/Unit_ListForm.h"

#include "kit/db/DataSource.h"
#include "kit/widgets/DBGrid.h"
#include "kit/widgets/ErrorReport.h"
#include "kit/widgets/WindowKeys.h"
#include "kit/widgets/WindowPlacement.h"
#include "theme/SkinManager.h"
#include "theme/Theme.h"

TForm_List::TForm_List(QWidget* owner, const QString& objectName, const QString& title, QSize clientSize,
                       const QString& listName)
    : QDialog(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName(objectName);
    setWindowTitle(title);
    setSizeGripEnabled(false);
    // No layout moves the children, so the size must hold them: they reach x = 448 and y = 296. A
    // client area of 456 by 299 leaves 8 pixels to the right and 3 below.
    resize(clientSize);

    sDBGrid1 = new widgets::DBGrid(this);
    sDBGrid1->setObjectName(QStringLiteral("sDBGrid1"));
    sDBGrid1->setGeometry(8, 8, 440, 257);
    sDBGrid1->setAccessibleName(listName);
    theme::applyOwnColours(sDBGrid1, theme::Role::DataGrid);
    sDBGrid1->setIndicatorColour(theme::gridTextColour());
    // The indicator colour is set separately from the grid's other colours, so it is set again on
    // an appearance change. The grid is the connection's context: the captured pointer is not used
    // after the grid is gone.
    connect(theme::Appearance::instance(), &theme::Appearance::changed, sDBGrid1,
            [grid = sDBGrid1] { grid->setIndicatorColour(theme::gridTextColour()); });
    sDBGrid1->setOptions({.editing = true,
                          .tabs = true,
                          .confirmDelete = true,
                          .cancelOnExit = true,
                          .titles = true,
                          .indicator = true});
    sDBNavigator1 = new widgets::DBNavigator(this);
    sDBNavigator1->setObjectName(QStringLiteral("sDBNavigator1"));
    sDBNavigator1->setGeometry(8, 271, 440, 25);
    using B = widgets::DBNavigator;
    sDBNavigator1->setVisibleButtons({B::First, B::Prior, B::Next, B::Last, B::Insert, B::Delete, B::Refresh});
    sDBNavigator1->setConfirmDelete(true);
    widgets::connectGuarded(sDBNavigator1, &widgets::DBNavigator::clicked, this,
                            [this](widgets::DBNavigator::Button b) { sDBNavigator1Click(b); });
    new widgets::WindowPlacement(this, owner); // a child of the window: it lives as long
    widgets::setWindowKeys(this, widgets::EscKey::Default, widgets::EnterKey::PressFocusedButton);
}

// The source is kept as a bare pointer and not deleted here, so it must outlive its use by this
// window.
void TForm_List::bindDataSource(db::DataSource* source)
{
    m_source = source;
    sDBGrid1->setDataSource(source);
    sDBNavigator1->setDataSource(source);
}

void TForm_List::sDBNavigator1Click(widgets::DBNavigator::Button button)
{
    // Before binding, or with no data set behind the source, Refresh does nothing here.
    if (button != widgets::DBNavigator::Refresh || !m_source || !m_source->dataSet()) return;
    // Closing comes first so that open() starts afresh instead of meeting a data set that is
    // already open.
    m_source->dataSet()->close();
    m_source->dataSet()->open();
}
