#pragma once
#include <QDialog>

namespace widgets {
class PictureBox;
class WindowPlacement;
} // namespace widgets

// The picture viewer: one picture as large as the window allows.
class PictureViewer : public QDialog {
    Q_OBJECT
public:
    explicit PictureViewer(QWidget* owner);
    widgets::PictureBox* pictureBox = nullptr;

protected:
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
};
