#pragma once
#include <QString>
#include <QStringList>

class QWidget;

namespace widgets {

// The picture-open dialog: a resizable file dialog with a preview of the picture under the cursor.
class OpenPictureDialog {
public:
    // Filters written as "Caption|patterns|Caption|patterns", patterns separated by ';'.
    explicit OpenPictureDialog(const QString& filter) : m_filters(qtFilters(filter)) {}
    static QStringList qtFilters(const QString& filter);
    const QStringList& filters() const { return m_filters; }

    // The name the user confirmed (it need not exist), or empty when cancelled; a test answers
    // it through FileDialog::setNextFileName.
    QString execute(QWidget* parent) const;

private:
    QStringList m_filters;
};

} // namespace widgets
