/*
 * Turns a "Caption|patterns" list into Qt name filters and runs a file dialog with a preview label
 * added to its grid. The label follows the dialog's current entry and decodes each picture as it
 * is reached; a name queued in FileDialog skips the dialog altogether.
 */
#include "kit/widgets/OpenPictureDialog.h"

#include "kit/picture/Picture.h"
#include "kit/widgets/FileDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>

namespace widgets {

QStringList OpenPictureDialog::qtFilters(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList out;
    // Goes by pairs, so a last caption without patterns is dropped: "A|*.a|B" gives only "A
    // (*.a)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString caption = parts[i];
        const QString patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts).join(u' ');
        // Qt reads the patterns from the caption's last parentheses: make sure they are the real ones.
        const qsizetype open = caption.lastIndexOf(u'(');
        // "Images (*.bmp)" with the patterns "*.bmp;*.png" becomes "Images (*.bmp *.png)".
        if (open >= 0 && caption.endsWith(u')')) caption = caption.left(open).trimmed();
        // Both values go into one arg() call, so a "%2" inside a caption stays plain text.
        out << QStringLiteral("%1 (%2)").arg(caption, patterns);
    }
    return out;
}

QString OpenPictureDialog::execute(QWidget* parent) const
{
    QString name;
    // Asked before anything is built. Title and proposed name are passed empty, so lastAsked()
    // shows both empty for this dialog.
    if (FileDialog::takeNextName(QString(), QString(), name)) return name;
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog); // the preview needs our own dialog
    dialog.setOption(QFileDialog::ReadOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(m_filters);
    if (!m_filters.isEmpty()) dialog.selectNameFilter(m_filters.first());
    dialog.setSizeGripEnabled(true);

    auto* preview = new QLabel(&dialog);
    preview->setFixedSize(200, 200);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFrameShape(QFrame::StyledPanel);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(preview, 1, grid->columnCount(), 1, 1);
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
        // Cleared first, so a folder or a picture that gives a null image does not leave the
        // previous preview standing.
        preview->clear();
        if (!QFileInfo(path).isFile()) return;
        // Nothing may be thrown out of a slot into Qt's event handling, hence the catch of
        // everything.
        try {
            const picture::Picture p = picture::Picture::loadFromFile(path);
            const QImage img = p.image(preview->size());
            if (!img.isNull())
                preview->setPixmap(
                    QPixmap::fromImage(img.scaled(preview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        } catch (...) {
            preview->setText(QStringLiteral("—")); // not a picture we can read: no preview, no message
        }
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
}

} // namespace widgets
