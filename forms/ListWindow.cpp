/*
 * Lets the user edit one reference list in place and holds the window open while a pending row is
 * unsettled. The two factory functions build the window and bind one data source to both grid and
 * navigator, so the two work on the same query. Leaving goes through done, which closes the dialog
 * only when settlePending agrees.
 */
#include "forms/ListWindow.h"

#include "forms/FormKit.h"
#include "kit/Error.h"
#include "kit/db/DataSource.h"
#include "kit/widgets/DBGrid.h"
#include "kit/widgets/ErrorReport.h"
#include "kit/widgets/MessageBoxes.h"
#include "kit/widgets/WindowKeys.h"
#include "kit/widgets/WindowPlacement.h"
#include "theme/SkinManager.h"
#include "theme/Theme.h"

#include <QMessageBox>
#include <QPushButton>

ListWindow::ListWindow(QWidget* owner, const QString& objectName, const QString& title, QSize clientSize,
                       const QString& listName)
    : QDialog(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName(objectName);
    setWindowTitle(title);
    setSizeGripEnabled(false);
    resize(clientSize);

    grid = new widgets::DBGrid(this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setGeometry(8, 8, 440, 257);
    grid->setAccessibleName(listName);
    forms::skinGrid(grid, /*editable=*/true);
    navigator = new widgets::DBNavigator(this);
    navigator->setObjectName(QStringLiteral("navigator"));
    // Placed by hand: the grid ends at 8 + 257 = 265, so a bar at 271 leaves a gap of 6 and ends
    // at 296, inside the 299 of the lower of the two lists.
    navigator->setGeometry(8, 271, 440, 25);
    using B = widgets::DBNavigator;
    navigator->setVisibleButtons({B::First, B::Prior, B::Next, B::Last, B::Insert, B::Delete, B::Refresh});
    navigator->setConfirmDelete(true);
    widgets::connectGuarded(navigator, &widgets::DBNavigator::clicked, this,
                            [this](widgets::DBNavigator::Button b) { rereadOnRefresh(b); });
    new widgets::WindowPlacement(this, owner); // a child of the window: it lives as long
    widgets::setWindowKeys(this, widgets::EscKey::Default, widgets::EnterKey::PressFocusedButton);
}

void ListWindow::bindDataSource(db::DataSource* source)
{
    m_source = source;
    grid->setDataSource(source);
    navigator->setDataSource(source);
}

void ListWindow::rereadOnRefresh(widgets::DBNavigator::Button button)
{
    // The other buttons need nothing more here; the window may also have no source, or a source
    // without a query.
    if (button != widgets::DBNavigator::Refresh || !m_source || !m_source->dataSet()) return;
    m_source->dataSet()->close();
    m_source->dataSet()->open();
}

void ListWindow::done(int result)
{
    // Stays false if settlePending throws, so the dialog remains open with its row.
    bool leave = false;
    widgets::guarded([&] { leave = settlePending(); });
    if (leave) QDialog::done(result);
}

bool ListWindow::settlePending()
{
    db::Query* q = m_source ? m_source->dataSet() : nullptr;
    // With no query, or no row being edited, there is nothing to lose and the window may close.
    if (!q || !q->isEditing()) return true;
    try {
        q->checkBrowseMode(); // takes the text still in the cell along
        return true;
    } catch (const kit::Error& e) {
        QMessageBox box(QMessageBox::Warning, forms::attentionTitle(),
                        QStringLiteral("Запись не сохранена: %1\n\nВернитесь к ней, чтобы исправить, или отбросьте её.")
                            .arg(widgets::withFullStop(e.text())),
                        QMessageBox::Cancel | QMessageBox::Discard, this);
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("Вернуться"));
        box.button(QMessageBox::Discard)->setText(QStringLiteral("Отбросить"));
        box.setDefaultButton(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        // Only an explicit discard drops the row; Esc counts as Cancel and returns the user to the
        // grid.
        if (widgets::MessageBox::exec(box) != QMessageBox::Discard) {
            grid->setFocus();
            return false;
        }
        // Ends the edit before leaving, so the refused row isn't still pending when the same
        // window is shown again.
        q->cancel();
        return true;
    }
}

ListWindow* ListWindow::typeList(db::DataSource* source, QWidget* owner)
{
    auto* w = new ListWindow(owner, QStringLiteral("typeList"), forms::windowTitle(QStringLiteral("ДОП. БД \"Тип\" ")),
                             {459, 304}, QStringLiteral("Типы"));
    // Binding comes after construction, as the constructor leaves the source null. The owner, when
    // given, deletes the window.
    w->bindDataSource(source);
    return w;
}

ListWindow* ListWindow::placeList(db::DataSource* source, QWidget* owner)
{
    auto* w =
        new ListWindow(owner, QStringLiteral("placeList"), forms::windowTitle(QStringLiteral("ДОП. БД \"Место\" ")),
                       {456, 299}, QStringLiteral("Места хранения"));
    w->bindDataSource(source);
    return w;
}
