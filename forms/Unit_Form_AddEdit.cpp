#include "forms/Unit_Form_AddEdit.h"

TForm_AddEdit* Form_AddEdit = nullptr;

TForm_AddEdit::TForm_AddEdit(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("Form_AddEdit"));
    setWindowTitle(QStringLiteral("Vantorel DB - 2021/Добавить"));
    resize(820, 600);
}
