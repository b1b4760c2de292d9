/*
 * Passes its own name, title, 456 by 299 size and list name to TForm_List.
 */
#include "forms/Unit_Mesto.h"

#include "forms/FormKit.h"

TForm_Mesto* Form_Mesto = nullptr;

TForm_Mesto::TForm_Mesto(QWidget* owner)
    : TForm_List(owner, QStringLiteral("Form_Mesto"), WindowTitle(QStringLiteral("ДОП. БД \"Место\" ")), {456, 299},
                 QStringLiteral("Места хранения"))
{
}
