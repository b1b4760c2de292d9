#pragma once
#include <QDialog>

// The record editor.
class TForm_AddEdit : public QDialog {
    Q_OBJECT
public:
    explicit TForm_AddEdit(QWidget* owner);
};

extern TForm_AddEdit* Form_AddEdit;
