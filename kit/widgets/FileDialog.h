#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace widgets {

// Every file name the program asks for goes through here, so that a test answers by setting the
// next name instead of racing a real file dialog; users get the dialog as always.
class FileDialog {
public:
    // The name chosen to save under, or empty when cancelled. `chosenFilter` (when given) holds
    // the filter to preselect and receives the one chosen.
    static QString saveFileName(QWidget* parent, const QString& title, const QString& proposed, const QString& filters,
                                QString* chosenFilter = nullptr);
    // The name of an existing file to open, or empty when cancelled.
    static QString openFileName(QWidget* parent, const QString& title, const QString& folder, const QString& filters);

    // The name the next question gets (empty: as if cancelled), and with it the filter chosen
    // (empty: the one preselected).
    static void setNextFileName(const QString& name, const QString& filter = QString());
    // What the last question proposed: its title and the name or folder it offered.
    struct Asked {
        QString title;
        QString proposed;
    };
    static Asked lastAsked();
    // What a question gets when no name is waiting (tests: a failure): it is cancelled then.
    using Unexpected = std::function<void(const QString& title)>;
    static void setUnexpected(Unexpected report);
    static int pendingNames();
    static void clearNames();

    // Used by the dialogs of the kit that build their own QFileDialog: true with the name when a
    // test has set one.
    static bool takeNextName(const QString& title, const QString& proposed, QString& name, QString* filter = nullptr);
};

} // namespace widgets
