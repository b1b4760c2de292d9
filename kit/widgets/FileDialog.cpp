/*
 * Answers each request for a file name from a process-wide queue first, and shows Qt's own dialog
 * only when takeNextName() returns false. The queue, the last question and the report handler are
 * function-local statics, so they carry over from one call to the next until they are replaced,
 * used up or cleared.
 */
#include "kit/widgets/FileDialog.h"

#include <QFileDialog>
#include <deque>
#include <utility>

namespace widgets {
namespace {

struct Next {
    QString name;
    QString filter;
};

std::deque<Next>& nextNames()
{
    static std::deque<Next> queue;
    return queue;
}

FileDialog::Asked& asked()
{
    static FileDialog::Asked a;
    return a;
}

FileDialog::Unexpected& unexpected()
{
    static FileDialog::Unexpected u;
    return u;
}

} // namespace

bool FileDialog::takeNextName(const QString& title, const QString& proposed, QString& name, QString* filter)
{
    // Recorded before the queue is looked at, so lastAsked() also tells of a question that goes on
    // to a real dialog.
    asked() = {title, proposed};
    if (nextNames().empty()) {
        // Without a handler, false sends the caller on to its dialog. With one, the question is
        // reported and counts as answered with an empty name, so no dialog opens.
        if (!unexpected()) return false;
        unexpected()(title);
        name.clear();
        return true;
    }
    Next next = std::move(nextNames().front());
    nextNames().pop_front();
    name = next.name;
    // An empty filter leaves the caller's preselected one in place.
    if (filter && !next.filter.isEmpty()) *filter = next.filter;
    return true;
}

QString FileDialog::saveFileName(QWidget* parent, const QString& title, const QString& proposed, const QString& filters,
                                 QString* chosenFilter)
{
    QString name;
    if (takeNextName(title, proposed, name, chosenFilter)) return name;
    return QFileDialog::getSaveFileName(parent, title, proposed, filters, chosenFilter);
}

QString FileDialog::openFileName(QWidget* parent, const QString& title, const QString& folder, const QString& filters)
{
    QString name;
    if (takeNextName(title, folder, name)) return name;
    return QFileDialog::getOpenFileName(parent, title, folder, filters);
}

void FileDialog::setNextFileName(const QString& name, const QString& filter) { nextNames().push_back({name, filter}); }

void FileDialog::setUnexpected(Unexpected report) { unexpected() = std::move(report); }

FileDialog::Asked FileDialog::lastAsked() { return asked(); }

int FileDialog::pendingNames() { return static_cast<int>(nextNames().size()); }

void FileDialog::clearNames() { nextNames().clear(); }

} // namespace widgets
