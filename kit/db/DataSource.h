/*
 * Passes one query's signals on to whatever is connected here, so a control can stay bound while
 * the query behind it is swapped or destroyed. setDataSet does all the wiring, for the constructor
 * too; the query is watched, not owned.
 */
#pragma once
#include "kit/db/Query.h"

#include <QObject>
#include <QPointer>

namespace db {

// What data-aware controls bind to: one query, its moves, states and values.
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(Query* query = nullptr, QObject* parent = nullptr) : QObject(parent) { setDataSet(query); }
    Query* dataSet() const { return m_query; }
    void setDataSet(Query* q)
    {
        // Connecting to the same query a second time would deliver each of its signals twice.
        if (m_query == q) return;
        // Also drops the destroyed handler below, since this is its context; left in place, the
        // old query's end would clear the pointer to the new one.
        if (m_query) disconnect(m_query, nullptr, this, nullptr);
        m_query = q;
        if (q) {
            // The query may go first when the data module is taken down: say so to the controls.
            connect(q, &QObject::destroyed, this, [this] {
                // Cleared before the signal, so that controls asking dataSet() in reply get null
                // and not a half-destroyed query.
                m_query = nullptr;
                emit dataSetChanged();
            });
            connect(q, &Query::activeChanged, this, &DataSource::activeChanged);
            connect(q, &Query::currentChanged, this, &DataSource::currentChanged);
            connect(q, &Query::stateChanged, this, &DataSource::stateChanged);
            connect(q, &Query::recordChanged, this, &DataSource::recordChanged);
            connect(q, &Query::rowAboutToBeInserted, this, &DataSource::rowAboutToBeInserted);
            connect(q, &Query::rowsInserted, this, &DataSource::rowsInserted);
            connect(q, &Query::rowAboutToBeRemoved, this, &DataSource::rowAboutToBeRemoved);
            connect(q, &Query::rowsRemoved, this, &DataSource::rowsRemoved);
            connect(q, &Query::rowChanged, this, &DataSource::rowChanged);
            connect(q, &Query::rowsReset, this, &DataSource::rowsReset);
            connect(q, &Query::updateRecordRequested, this, &DataSource::updateRecordRequested);
        }
        // Sent last, when the new connections stand; it also reports a change to null.
        emit dataSetChanged();
    }

signals:
    void dataSetChanged();
    void activeChanged(bool active);
    void currentChanged(int row);
    void stateChanged(db::Query::State state);
    void recordChanged();
    void rowAboutToBeInserted(int row);
    void rowsInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowsRemoved(int row);
    void rowChanged(int row);
    void rowsReset();
    void updateRecordRequested();

private:
    QPointer<Query> m_query;
};

} // namespace db
