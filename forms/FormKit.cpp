/*
 * Supplies the titles, the exit question, the plain controls and the grid set-up that the windows
 * share. Controls come from make, which gives each a parent, so Qt deletes them with it and the
 * returned pointer must not be used after that.
 */
#include "forms/FormKit.h"

#include "kit/widgets/DBGrid.h"
#include "kit/widgets/MessageBoxes.h"
#include "theme/SkinManager.h"
#include "theme/Theme.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

QString forms::windowTitle(const QString& purpose) { return QString::fromUtf8(forms::productTitle) + u'/' + purpose; }

QString forms::attentionTitle() { return QStringLiteral("Внимание!!!"); }

bool forms::askExit(QWidget* parent)
{
    return widgets::askOkCancel(forms::attentionTitle(), QStringLiteral("Вы действительно хотите выйти?"), parent);
}

namespace forms {

QPushButton* button(QWidget* parent, const char* name, QRect geometry, const QString& caption,
                    const QString& accessible)
{
    auto* b = make<QPushButton>(parent, name, geometry);
    b->setText(caption);
    // Inside a QDialog a push button is auto-default unless told otherwise, and Enter could then
    // press it.
    b->setAutoDefault(false);
    b->setDefault(false);
    if (!accessible.isEmpty()) b->setAccessibleName(accessible);
    return b;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, QPoint at)
{
    auto* l = make<QLabel>(parent, name);
    l->setText(text);
    l->move(at);
    // Measures the text just set; a caller that later changes the text or font must call it again.
    l->adjustSize();
    return l;
}

QFrame* panel(QWidget* parent, const char* name)
{
    auto* p = make<QFrame>(parent, name);
    p->setFrameShape(QFrame::StyledPanel);
    p->setFrameShadow(QFrame::Raised);
    return p;
}

void skinGrid(widgets::DBGrid* grid, bool editable)
{
    theme::applyOwnColours(grid, theme::Role::DataGrid);
    grid->setIndicatorColour(theme::gridTextColour());
    // The indicator colour is handed over as a value, so each skin change sets it again. With the
    // grid as context, the connection ends when the grid is destroyed.
    QObject::connect(theme::Appearance::instance(), &theme::Appearance::changed, grid,
                     [grid] { grid->setIndicatorColour(theme::gridTextColour()); });
    grid->setOptions({.editing = editable,
                      .tabs = editable,
                      .confirmDelete = true,
                      .cancelOnExit = true,
                      .titles = true,
                      .indicator = true});
}

} // namespace forms
