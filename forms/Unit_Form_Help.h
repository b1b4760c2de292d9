#pragma once
#include <QDialog>
#include <QString>
#include <QUrl>

class QLabel;
class QPushButton;
namespace widgets {
class WebLabel;
}

// The About window: who wrote the program and why, a link to the author's channel and Ok.
// Ok alone takes the focus, so Enter closes the window; Esc does not.
class TForm_Help : public QDialog {
    Q_OBJECT
public:
    explicit TForm_Help(QWidget* parent = nullptr);

    // The label's text: eight lines joined by CR LF.
    static const QString aboutText;
    // Where the link leads; set when the program is built.
    static QUrl channelUrl();

    QLabel* sLabel1;
    widgets::WebLabel* sWebLabel1;
    QPushButton* sButton1;

public slots:
    void sButton1Click();

protected:
    void showEvent(QShowEvent* event) override;
};

extern TForm_Help* Form_Help;
