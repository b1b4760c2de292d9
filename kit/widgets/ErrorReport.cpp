/*
 * Closes an error text with a full stop where needed and hands it to the installed reporter or,
 * when none is set, shows it in a modal critical box.
 */
#include "kit/widgets/ErrorReport.h"

#include "kit/widgets/MessageBoxes.h"

#include <QApplication>
#include <QFileInfo>

namespace widgets {
namespace {
ErrorReporter& reporter()
{
    static ErrorReporter r;
    return r;
}
} // namespace

QString applicationTitleFor(const QString& executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    // The first full stop counts, not the last: STOCK.v2.exe gives STOCK, then Stock.
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0) name.truncate(dot);
    if (name.size() > 1) name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString applicationTitle() { return applicationTitleFor(QCoreApplication::applicationFilePath()); }

QString withFullStop(const QString& text)
{
    if (text.isEmpty()) return text;
    const QChar last = text.back();
    // Compares character codes: ')' is 41 and '.' is 46, so "(code 5)" stays as it is, while
    // "Failed" ends in 100 and gains a stop.
    if (last == u'.' || last.unicode() < u'.') return text;
    return text + u'.';
}

void setErrorReporter(ErrorReporter r) { reporter() = std::move(r); }

void showErrorReport(const QString& text)
{
    const QString message = withFullStop(text);
    if (reporter()) {
        reporter()(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, applicationTitle(), message, QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ErrorReport"));
    MessageBox::exec(box);
}

} // namespace widgets
