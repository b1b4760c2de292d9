#include "kit/widgets/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

namespace widgets {

bool askOkCancel(const QString& title, const QString& text, QWidget* parent)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                    parent ? parent : QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

void notice(const QString& title, const QString& text, QWidget* parent)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent ? parent : QApplication::activeWindow());
    box.exec();
}

bool confirmDelete(QWidget* parent)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Подтверждение"), QStringLiteral("Delete record?"),
                    QMessageBox::Ok | QMessageBox::Cancel, parent ? parent : QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

} // namespace widgets
