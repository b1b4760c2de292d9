#pragma once
#include "data/pictures/PictureStore.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <array>
#include <functional>
#include <list>
#include <memory>
#include <vector>

// The two previews of a record, read and decoded on worker threads, both slots at once. Recent
// and neighbouring records' previews are kept in a bounded cache keyed by the stored picture's
// version, so a picture replaced since is never shown from it.
class PreviewLoader : public QObject {
    Q_OBJECT
public:
    // The size a picture of this full size is drawn at (called on worker threads).
    using Fit = std::function<QSize(QSize)>;
    struct Slot {
        picture::Picture picture;
        QString error; // not empty: the slot could not be read, and this says why
    };
    using Slots = std::array<Slot, 2>;
    using Done = std::function<void(const Slots&)>;

    using Fits = std::array<Fit, 2>;
    // `fits` is asked on this thread at each request, so the boxes' sizes then are used.
    PreviewLoader(std::function<std::shared_ptr<PictureStore>()> store, std::function<Fits()> fits,
                  QObject* parent = nullptr);
    ~PreviewLoader() override;

    // The record's previews, handed to `done` on this thread: at once when both are cached,
    // otherwise once both are decoded. A newer request supersedes this one, whose `done` then
    // never runs.
    void request(qint64 id, Done done);
    // Decodes these records' previews into the cache once nothing has been asked for a moment.
    void prefetch(const std::vector<qint64>& ids);
    // No request waits any more: the one underway, if any, is dropped.
    void cancel();
    // Drops what is kept of the record (after our own save or delete).
    void forget(qint64 id);
    // No request is waiting for its pictures.
    bool idle() const { return !m_pending; }
    void setPrefetchEnabled(bool on) { m_prefetchEnabled = on; }

    // Bytes the cache may hold: the files' bytes and the decoded previews.
    static constexpr qint64 CacheBound = 96ll * 1024 * 1024;
    // How long nothing must be asked for before the neighbours are decoded.
    static constexpr int IdleMs = 150;

signals:
    void settled();

private:
    struct Entry {
        int slot;
        qint64 id;
        QByteArray version;
        Slot value;
        qint64 cost;
    };
    struct Job;

    const Slot* cached(int slot, qint64 id, const QByteArray& version);
    void keep(int slot, qint64 id, const QByteArray& version, const Slot& value, qint64 cost);
    void forgetSlot(int slot, qint64 id); // slot 0: both
    std::shared_ptr<Job> makeJob(qint64 id, bool prefetch);
    void startGuesses();
    void start(QThreadPool& pool, const std::shared_ptr<Job>& job, int slot);
    void finished(const std::shared_ptr<Job>& job);

    std::function<std::shared_ptr<PictureStore>()> m_store;
    std::function<Fits()> m_fits;
    QThreadPool m_userPool;
    QThreadPool m_prefetchPool;
    std::list<Entry> m_cache; // most recently used first
    qint64 m_cacheCost = 0;
    quint64 m_generation = 0;
    std::shared_ptr<Job> m_pending;
    std::vector<std::shared_ptr<Job>> m_prefetching;
    std::vector<qint64> m_guesses;
    QTimer m_idle;
    bool m_prefetchEnabled = true;
};
