/*
 * Shows one named field of the source's current row, shortened by DBGridModel::shownPart. The
 * setters and the connected source signals all end in refresh, which looks up query and field anew
 * and blanks the label when there is nothing to show.
 */
#include "kit/widgets/DBText.h"
#include "kit/widgets/DBGridModel.h"

namespace widgets {

DBText::DBText(QWidget* parent) : QLabel(parent)
{
    setWordWrap(false);
    // By default QLabel guesses the format, and a value such as <b>x</b> would lose its tags.
    setTextFormat(Qt::PlainText);
}

void DBText::setDataSource(db::DataSource* source)
{
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &db::DataSource::currentChanged, this, &DBText::refresh);
        connect(source, &db::DataSource::recordChanged, this, &DBText::refresh);
        connect(source, &db::DataSource::rowsReset, this, &DBText::refresh);
        connect(source, &db::DataSource::activeChanged, this, &DBText::refresh);
    }
    refresh();
}

void DBText::setDataField(const QString& fieldName)
{
    m_field = fieldName;
    refresh();
}

void DBText::setSpokenCaption(const QString& caption)
{
    m_caption = caption;
    refresh();
}

void DBText::refresh()
{
    db::Query* q = m_source ? m_source->dataSet() : nullptr;
    const db::Field* f = q ? q->findField(m_field) : nullptr;
    // A label lays out all of its text: a million characters would cost seconds.
    setText(f && q->isActive() && q->recNo() >= 0 ? DBGridModel::shownPart(f->displayText()) : QString());
    // An empty value leaves the caption without a colon; an empty caption leaves the accessible
    // name untouched.
    if (!m_caption.isEmpty())
        setAccessibleName(text().isEmpty() ? m_caption : m_caption + QStringLiteral(": ") + text());
}

} // namespace widgets
