#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace widgets {

// The picture-open dialog: a resizable file dialog with a preview of the picture under the cursor.
class OpenPictureDialog {
public:
    // Filters written as "Caption|patterns|Caption|patterns", patterns separated by ';'.
    explicit OpenPictureDialog(const QString& filter) : m_filters(qtFilters(filter)) {}
    static QStringList qtFilters(const QString& filter);
    const QStringList& filters() const { return m_filters; }

    // The name the user confirmed (it need not exist), or empty when cancelled.
    QString execute(QWidget* parent) const;

    // Tests answer the dialog without showing it.
    using Answer = std::function<QString(const QStringList& filters)>;
    static void setTestAnswer(Answer answer);

private:
    QStringList m_filters;
};

} // namespace widgets
