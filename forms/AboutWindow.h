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
class AboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);

    // The label's text: eight lines joined by CR LF.
    static const QString aboutText;
    // Where the link leads; set when the program is built.
    static QUrl channelUrl();

    QLabel* textLabel;
    widgets::WebLabel* channelLink;
    QPushButton* okButton;

public slots:
    void closeWindow();

protected:
    void showEvent(QShowEvent* event) override;
};
