/*
 * Passes its own name, title, 459 by 304 size and list name to TForm_List.
 */
#include "forms/Unit_Tip.h"

#include "forms/FormKit.h"

TForm_Tip* Form_Tip = nullptr;

TForm_Tip::TForm_Tip(QWidget* owner)
    : TForm_List(owner, QStringLiteral("Form_Tip"), WindowTitle(QStringLiteral("ДОП. БД \"Тип\" ")), {459, 304},
                 QStringLiteral("Типы"))
{
}
