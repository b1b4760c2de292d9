/*
 * Declares a TForm_List variant that adds only its own constructor.
 */
#pragma once
#include "forms/Unit_ListForm.h"

// The storage places.
class TForm_Mesto : public TForm_List {
    Q_OBJECT
public:
    explicit TForm_Mesto(QWidget* owner);
};

extern TForm_Mesto* Form_Mesto;
