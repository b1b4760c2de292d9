#include "forms/Unit_Tip.h"

TForm_Tip* Form_Tip = nullptr;

TForm_Tip::TForm_Tip(QWidget* owner)
    : TForm_List(owner, QStringLiteral("Form_Tip"), QStringLiteral("Vantorel DB - 2021/ДОП. БД \"Тип\" "), {459, 304},
                 QStringLiteral("Типы"))
{
}
