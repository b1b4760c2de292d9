#pragma once
#include "kit/db/Connection.h"
#include "kit/db/Error.h"
#include "kit/db/Field.h"
#include "kit/db/Value.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace db {

class Statement;

// A client-side static cursor: open fetches the whole result into memory; changes are written
// to the base table at once, keyed by the auto-increment field. Rows are optimistic: an edit of a
// row that another program changed or removed since it was read is refused.
class Query : public QObject, private FieldRows, private ConnectionUser {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit Query(QObject* parent = nullptr);
    ~Query() override;

    void setConnection(Connection* c);
    Connection* connection() const { return m_connection; }

    // Field objects, in their order; owned by the query.
    Field& addField(const QString& objectName, const QString& fieldName, Field::Kind kind);
    const std::vector<std::unique_ptr<Field>>& fields() const { return m_fields; }
    Field* findField(const QString& name) const; // by column name, ignoring letter case
    Field& fieldByName(const QString& name);
    const Field& fieldByName(const QString& name) const;

    // Statement text; changing it closes the query and forgets parameter values.
    QStringList sql() const { return m_sql; }
    void setSql(const QStringList& lines);
    void sqlClear() { setSql({}); }
    void sqlAdd(const QString& line)
    {
        QStringList l = m_sql;
        l << line;
        setSql(l);
    }
    void setParameter(const QString& name, const Value& v);

    // A new row never gets a key this refuses (say, one whose files another record left behind):
    // the engine's key is replaced by the next one above every key in the table that it accepts.
    void setNewKeyFilter(std::function<bool(std::int64_t)> accepts) { m_acceptsNewKey = std::move(accepts); }

    void open();
    void close();
    void setActive(bool on) { on ? open() : close(); }
    bool isActive() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    bool isEditing() const { return m_state == State::Edit || m_state == State::Insert; }
    bool isModified() const { return m_modified; }

    int recordCount() const;                             // throws on a closed query
    int rowCount() const { return int(m_order.size()); } // 0 when closed
    int recNo() const { return m_current; }              // -1 when there is no current row
    bool isEmpty() const { return m_order.empty(); }
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }

    void first();
    void last();
    void next();
    void prior();
    void moveBy(int distance);
    void moveTo(int row);

    void insert(); // a new row before the current one
    void append(); // a new row after the last one
    void edit();
    // inTransaction, when given, runs with the row's key inside the write that stores it: what
    // must go in with the row goes in or stays out with it.
    void post(const std::function<void(std::int64_t key)>& inTransaction = {});
    void cancel();
    void remove(); // deletes the current row
    void refresh();
    // Stores a modified pending row, drops an untouched one: what leaving a row does.
    void checkBrowseMode();

    // Values of any row of the result, for grids; the current row shows its pending values.
    Value cellValue(int row, int fieldIndex) const;
    bool isPendingNewRow(int row) const { return m_state == State::Insert && row == m_current; }

signals:
    void activeChanged(bool active);
    void currentChanged(int row);
    void stateChanged(db::Query::State state);
    void recordChanged(); // a value of the current row changed
    void rowAboutToBeInserted(int row);
    void rowsInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowsRemoved(int row);
    void rowChanged(int row);
    void rowsReset();
    // Bound editors put their unsaved text into the fields when this is raised.
    void updateRecordRequested();

private:
    Value currentValue(int fieldIndex) const override;
    void setFieldValue(int fieldIndex, const Value& v) override;
    void connectionClosing() override { close(); }
    void connectionGone() override { m_connection = nullptr; }

    struct Cell {
        std::int64_t value = 0; // integer, money units, or arena offset for text
        std::uint32_t length = 0;
        std::uint8_t type = 0; // Value::Type
    };

    [[noreturn]] void fail(const QString& message) const;
    [[noreturn]] void fail(const Error& e) const;
    void requireActive() const;
    Value storedValue(std::uint32_t slot, int fieldIndex) const;
    void storeValue(std::uint32_t slot, int fieldIndex, const Value& v);
    void readRow(Statement& st, const std::vector<int>& columns, Cell* cells, std::string& arena) const;
    void readRow(Statement& st, const std::vector<int>& columns, std::uint32_t slot);
    std::uint32_t newSlot();
    void setCurrent(int row, bool bof, bool eof);
    void setState(State s);
    void beginNewRow(int pos);
    void storePending(const std::function<void(std::int64_t key)>& inTransaction = {});
    QString statementText() const;
    QString baseTable() const;
    const Field& keyField() const;
    QString selectRowSql(const QString& where) const;
    std::vector<Value> fetchRowByKey(std::int64_t key, bool* found);
    std::int64_t acceptableNewKey(std::int64_t key);
    void discardPending();

    Connection* m_connection = nullptr;
    std::vector<std::unique_ptr<Field>> m_fields;
    QStringList m_sql;
    QHash<QString, Value> m_parameters;
    std::function<bool(std::int64_t)> m_acceptsNewKey;

    State m_state = State::Inactive;
    std::vector<Cell> m_cells;          // slot * fieldCount + field
    std::string m_arena;                // text bytes of the cells
    std::vector<std::uint32_t> m_order; // result position -> slot
    int m_current = -1;
    bool m_bof = true;
    bool m_eof = true;

    std::vector<Value> m_pending;
    std::vector<bool> m_pendingChanged;
    bool m_modified = false;
    bool m_changingRows = false;

    struct RowChange {
        bool& flag;
        explicit RowChange(bool& f) : flag(f) { flag = true; }
        ~RowChange() { flag = false; }
    };
};

} // namespace db
