#pragma once
#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace widgets {

// Every box the program asks or tells goes through here, so that a test answers it by setting the
// next answer instead of racing a real window; users see the box as it was built.
class MessageBox {
public:
    // Runs the box modally and returns what QMessageBox::exec() returns (the standard button
    // pressed), or hands the box, built but not shown, to the next answer a test set.
    static int exec(QMessageBox& box);

    // An answer sees the box as the program built it (its text, buttons, check box) and returns
    // the button it presses; it may also run the box itself with exec() to drive it by keys.
    using Answer = std::function<int(QMessageBox& box)>;
    static void setNextAnswer(QMessageBox::StandardButton button);
    static void setNextAnswer(Answer answer);
    // What a box that comes when no answer is waiting gets (tests: a failure); none shows it.
    static void setUnexpected(Answer answer);
    // Answers set and not yet used (a test that ends with some left has asked too little).
    static int pendingAnswers();
    static void clearAnswers();
};

// A question without icon, OK and Cancel; true only for OK (Esc and the close box are Cancel).
bool askOkCancel(const QString& title, const QString& text, QWidget* parent = nullptr);
// A notice without icon and with OK only.
void notice(const QString& title, const QString& text, QWidget* parent = nullptr);
// The confirmation that data controls ask before they delete a row.
bool confirmDelete(QWidget* parent = nullptr);

} // namespace widgets
