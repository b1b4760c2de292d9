#include "forms/Unit_Mesto.h"

TForm_Mesto* Form_Mesto = nullptr;

TForm_Mesto::TForm_Mesto(QWidget* owner)
    : TForm_List(owner, QStringLiteral("Form_Mesto"), QStringLiteral("Vantorel DB - 2021/ДОП. БД \"Место\" "), {456, 299},
                 QStringLiteral("Места хранения"))
{
}
