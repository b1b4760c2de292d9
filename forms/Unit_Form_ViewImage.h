#pragma once
#include <QDialog>

namespace widgets {
class PictureBox;
class WindowPlacement;
} // namespace widgets

// The picture viewer: one picture as large as the window allows.
class TForm_ViewImage : public QDialog {
    Q_OBJECT
public:
    explicit TForm_ViewImage(QWidget* owner);
    widgets::PictureBox* sImage1 = nullptr;

protected:
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
};

extern TForm_ViewImage* Form_ViewImage;
