/*
 * Declares a TForm_List variant that adds only its own constructor.
 */
#pragma once
#include "forms/Unit_ListForm.h"

// The component types.
class TForm_Tip : public TForm_List {
    Q_OBJECT
public:
    explicit TForm_Tip(QWidget* owner);
};

extern TForm_Tip* Form_Tip;
