/*
 * Builds the standard boxes, widens them to their titles and runs them through MessageBox::exec(),
 * which asks the queued answers first, then the handler for unexpected boxes, and shows the box
 * only when it has neither. The queue and the handler are shared by the whole process, and answers
 * are used in the order they were set.
 */
#include "kit/widgets/MessageBoxes.h"

#include <QApplication>
#include <QGridLayout>
#include <deque>

namespace widgets {

namespace {

std::deque<MessageBox::Answer>& answers()
{
    static std::deque<MessageBox::Answer> queue;
    return queue;
}

MessageBox::Answer& unexpected()
{
    static MessageBox::Answer a;
    return a;
}

// Room the window manager takes beside the title in the frame: an icon and up to three buttons.
constexpr int TitleBarExtras = 120;

// A box sizes itself to its text; the frame then cuts a longer title short.
void fitTitle(QMessageBox& box)
{
    QFont bold = box.font();
    bold.setBold(true);
    // A title 200 pixels wide in bold asks for 320.
    const int width = QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + TitleBarExtras;
    // The spacer has no height and spans all columns of a new last row, so it only holds the box
    // to a minimum width. The layout owns it from here on.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

} // namespace

int MessageBox::exec(QMessageBox& box)
{
    if (!answers().empty()) {
        // Taken off the queue before it is called: an answer that brings up a second box, or
        // queues more answers, must not find itself still at the front.
        const Answer answer = std::move(answers().front());
        answers().pop_front();
        return answer(box);
    }
    if (unexpected()) return unexpected()(box);
    return box.exec();
}

void MessageBox::setNextAnswer(QMessageBox::StandardButton button)
{
    // The lambda is no StandardButton, so this call picks the Answer overload and does not
    // recurse.
    setNextAnswer([button](QMessageBox&) { return static_cast<int>(button); });
}

void MessageBox::setNextAnswer(Answer answer) { answers().push_back(std::move(answer)); }

void MessageBox::setUnexpected(Answer answer) { unexpected() = std::move(answer); }

int MessageBox::pendingAnswers() { return static_cast<int>(answers().size()); }

void MessageBox::clearAnswers() { answers().clear(); }

bool askOkCancel(const QString& title, const QString& text, QWidget* parent)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                    parent ? parent : QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    fitTitle(box);
    return MessageBox::exec(box) == QMessageBox::Ok;
}

void notice(const QString& title, const QString& text, QWidget* parent)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent ? parent : QApplication::activeWindow());
    fitTitle(box);
    MessageBox::exec(box);
}

bool confirmDelete(QWidget* parent)
{
    QMessageBox box(QMessageBox::Question, QCoreApplication::translate("widgets", "Confirm"),
                    QCoreApplication::translate("widgets", "Delete record?"), QMessageBox::Ok | QMessageBox::Cancel,
                    parent ? parent : QApplication::activeWindow());
    // Enter confirms the deletion, Esc refuses it.
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    fitTitle(box);
    return MessageBox::exec(box) == QMessageBox::Ok;
}

} // namespace widgets
