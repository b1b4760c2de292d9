#include "kit/widgets/MessageBoxes.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>

namespace widgets {

namespace {

// Room the window manager takes beside the title in the frame: an icon and up to three buttons.
constexpr int TitleBarExtras = 120;

// A box sizes itself to its text; the frame then cuts a longer title short.
void fitTitle(QMessageBox& box)
{
    QFont bold = box.font();
    bold.setBold(true);
    const int width = QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + TitleBarExtras;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

} // namespace

bool askOkCancel(const QString& title, const QString& text, QWidget* parent)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                    parent ? parent : QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    fitTitle(box);
    return box.exec() == QMessageBox::Ok;
}

void notice(const QString& title, const QString& text, QWidget* parent)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent ? parent : QApplication::activeWindow());
    fitTitle(box);
    box.exec();
}

bool confirmDelete(QWidget* parent)
{
    QMessageBox box(QMessageBox::Question, QCoreApplication::translate("widgets", "Confirm"),
                    QCoreApplication::translate("widgets", "Delete record?"), QMessageBox::Ok | QMessageBox::Cancel,
                    parent ? parent : QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    fitTitle(box);
    return box.exec() == QMessageBox::Ok;
}

} // namespace widgets
