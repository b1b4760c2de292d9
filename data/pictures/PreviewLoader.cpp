/*
 * Loads a record's two slot pictures on worker threads and hands both to a callback, keeping
 * recent results in a cache bounded by cost. request() cancels the earlier load, answers at once
 * when no slot needs a worker, and otherwise starts one for each slot still wanted; prefetch()
 * does this for guessed ids after an idle pause, at low priority and without a callback. The last
 * worker of a job queues finished(), which fills the cache and reports. Workers touch only their
 * job: the cache and job lists have no lock and belong to the object's thread.
 */
#include "data/pictures/PreviewLoader.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

// Held by shared_ptr in the loader and in its workers, so it lasts until the last of them lets go.
// The arrays are indexed by slot minus one, and a worker writes just its own elements.
struct PreviewLoader::Job {
    qint64 id = 0;
    bool prefetch = false;
    Fits fits;
    // Which slots this job reads; the others were found in the cache.
    std::array<bool, 2> wanted{};
    std::array<Slot, 2> results;
    std::array<QByteArray, 2> versions;
    std::array<qint64, 2> costs{};
    std::atomic<int> remaining{0};
    // Set when nobody waits for it any more: what has not started yet is skipped.
    std::atomic<bool> cancelled{false};
    // Set by a worker that ran to its end, even with an error. It stays false for a cached or
    // skipped slot, which finished() then does not store.
    std::array<bool, 2> read{};
    // Read on the window's thread already (a store that must be); only the decode is left.
    std::array<bool, 2> preRead{};
    Done done;
    std::shared_ptr<PictureStore> store;
};

PreviewLoader::PreviewLoader(std::function<std::shared_ptr<PictureStore>()> store, std::function<Fits()> fits,
                             QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_fits(std::move(fits))
{
    // One thread a slot for what the user waits for, and as many, behind them, for what may come next.
    m_userPool.setMaxThreadCount(2);
    m_prefetchPool.setMaxThreadCount(2);
    m_prefetchPool.setThreadPriority(QThread::LowPriority);
    m_idle.setSingleShot(true);
    m_idle.setInterval(IdleMs);
    connect(&m_idle, &QTimer::timeout, this, &PreviewLoader::startGuesses);
}

PreviewLoader::~PreviewLoader()
{
    // Queued tasks are dropped first, so the waits cover only running ones. Those hold a raw
    // pointer to this object and must end before its members go.
    m_userPool.clear();
    m_prefetchPool.clear();
    m_userPool.waitForDone();
    m_prefetchPool.waitForDone();
}

const PreviewLoader::Slot* PreviewLoader::cached(int slot, qint64 id, const QByteArray& version)
{
    const auto it =
        std::find_if(m_cache.begin(), m_cache.end(), [&](const Entry& e) { return e.slot == slot && e.id == id; });
    if (it == m_cache.end()) return nullptr;
    if (it->version != version) {
        // Replaced since it was read: never shown again.
        m_cacheCost -= it->cost;
        m_cache.erase(it);
        return nullptr;
    }
    // A hit moves to the front, which leaves the least recently used entry at the back for keep()
    // to evict.
    m_cache.splice(m_cache.begin(), m_cache, it);
    return &m_cache.front().value;
}

void PreviewLoader::keep(int slot, qint64 id, const QByteArray& version, const Slot& value, qint64 cost)
{
    // The old entry goes even when the new one is too big to store, so a slot never has two
    // entries.
    forgetSlot(slot, id);
    if (cost > CacheBound) return;
    m_cache.push_front(Entry{slot, id, version, value, cost});
    m_cacheCost += cost;
    // Stops before the new front entry, whose cost alone fits. With a bound of 100 and costs of 50
    // (new), 60 and 30, the total of 140 falls to 110, then to 50.
    while (m_cacheCost > CacheBound) {
        m_cacheCost -= m_cache.back().cost;
        m_cache.pop_back();
    }
}

void PreviewLoader::forgetSlot(int slot, qint64 id)
{
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        // Slot 0 stands for both slots of the id.
        if (it->id == id && (slot == 0 || it->slot == slot)) {
            m_cacheCost -= it->cost;
            it = m_cache.erase(it);
        } else {
            ++it;
        }
    }
}

void PreviewLoader::cancel()
{
    // The flag stops workers that have not begun; the reset keeps finished() silent about those
    // that have.
    if (m_pending) m_pending->cancelled = true;
    m_pending.reset();
}

void PreviewLoader::forget(qint64 id) { forgetSlot(0, id); }

std::shared_ptr<PreviewLoader::Job> PreviewLoader::makeJob(qint64 id, bool prefetch)
{
    auto job = std::make_shared<Job>();
    job->id = id;
    job->prefetch = prefetch;
    // Taken once for the whole job, so a store or size changed later does not reach workers
    // already queued.
    job->fits = m_fits();
    job->store = m_store();
    const bool anyThread = job->store->readsOnAnyThread();
    for (int s = 0; s < 2; ++s) {
        const auto i = std::size_t(s);
        std::optional<SlotPicture> read;
        if (anyThread) {
            job->versions[i] = job->store->version(s + 1, id);
        } else {
            try {
                read = job->store->load(s + 1, id);
                job->versions[i] = read->version.value_or(QByteArray());
            } catch (const std::exception& e) {
                // The slot stays unwanted: its error is already the result to deliver, and no
                // worker has to run for it.
                job->results[i].error = QString::fromUtf8(e.what());
                continue;
            }
        }
        if (const Slot* hit = cached(s + 1, id, job->versions[i])) {
            job->results[i] = *hit;
            continue;
        }
        job->wanted[i] = true;
        if (read) {
            job->results[i].picture = std::move(read->picture);
            job->preRead[i] = true;
        }
    }
    // Set before any worker starts, as each one counts it down. A cached first slot and a missing
    // second give 0 + 1 = 1.
    job->remaining = int(job->wanted[0]) + int(job->wanted[1]);
    return job;
}

void PreviewLoader::request(qint64 id, Done done)
{
    m_idle.stop();
    m_guesses.clear();
    cancel();
    // A guess that was right is waited for; the others give way to the click.
    std::shared_ptr<Job> guessed;
    for (const std::shared_ptr<Job>& j : m_prefetching) {
        if (j->id == id && !guessed) guessed = j;
        else j->cancelled = true;
    }
    m_prefetching.clear();
    if (guessed) {
        // The job stays in the low-priority pool. If its finished() is queued already, that call
        // still comes after this one and finds the job pending.
        guessed->prefetch = false;
        guessed->done = std::move(done);
        m_pending = guessed;
        return;
    }
    auto job = makeJob(id, false);
    job->done = std::move(done);
    // The callback runs here before request() returns.
    if (job->remaining == 0) {
        const Done run = job->done;
        run(job->results);
        emit settled();
        return;
    }
    m_pending = job;
    for (int s = 0; s < 2; ++s)
        if (job->wanted[std::size_t(s)]) start(m_userPool, job, s);
}

void PreviewLoader::prefetch(const std::vector<qint64>& ids)
{
    if (!m_prefetchEnabled) return;
    m_guesses = ids;
    // Restarts the pause, so of several quick calls only the last list is read.
    m_idle.start();
}

void PreviewLoader::startGuesses()
{
    for (const qint64 id : std::exchange(m_guesses, {})) {
        const bool underway = std::any_of(m_prefetching.begin(), m_prefetching.end(),
                                          [id](const std::shared_ptr<Job>& j) { return j->id == id; });
        if (underway) continue;
        auto job = makeJob(id, true);
        if (job->remaining == 0) continue;
        m_prefetching.push_back(job);
        for (int s = 0; s < 2; ++s)
            if (job->wanted[std::size_t(s)]) start(m_prefetchPool, job, s);
    }
}

void PreviewLoader::start(QThreadPool& pool, const std::shared_ptr<Job>& job, int slot)
{
    pool.start([this, job, slot] {
        const auto i = std::size_t(slot);
        if (job->cancelled) {
            // A skipped slot counts down too; otherwise finished() would never run and a slot the
            // other worker had read would not be cached.
            if (--job->remaining == 0)
                QMetaObject::invokeMethod(
                    this, [this, job] { finished(job); }, Qt::QueuedConnection);
            return;
        }
        Slot result;
        QByteArray version;
        qint64 cost = 0;
        try {
            if (job->preRead[i]) {
                version = job->versions[i];
                result.picture = job->results[i].picture;
            } else {
                SlotPicture read = job->store->load(slot + 1, job->id);
                version = read.version ? *read.version : QByteArray();
                result.picture = std::move(read.picture);
            }
            if (!result.picture.isEmpty() && result.picture.size().isValid()) {
                // Decoded here at the scale it is drawn, so the box only has to show it.
                const QImage drawn = result.picture.image(job->fits[i](result.picture.size()));
                // The cost is the decoded image plus the encoded bytes: 400 by 300 at four bytes a
                // pixel is 480000, and a 50000-byte JPEG makes it 530000.
                cost = drawn.sizeInBytes();
            }
            cost += result.picture.bytes().size();
        } catch (const std::exception& e) {
            // An exception must not leave a pool task, so it becomes the slot's error text. Errors
            // are not cached, and a later request tries again.
            result = Slot{picture::Picture(), QString::fromUtf8(e.what())};
        }
        job->results[i] = std::move(result);
        job->versions[i] = version;
        job->costs[i] = cost;
        job->read[i] = true;
        // Results are stored before the countdown, so whichever worker comes last, both slots are
        // complete when finished() runs on the object's thread.
        if (--job->remaining == 0)
            QMetaObject::invokeMethod(
                this, [this, job] { finished(job); }, Qt::QueuedConnection);
    });
}

void PreviewLoader::finished(const std::shared_ptr<Job>& job)
{
    // Good slots of a cancelled job are kept as well: the reading is done and may serve a later
    // request.
    for (int s = 0; s < 2; ++s) {
        const auto i = std::size_t(s);
        if (job->read[i] && job->results[i].error.isEmpty())
            keep(s + 1, job->id, job->versions[i], job->results[i], job->costs[i]);
    }
    std::erase(m_prefetching, job);
    // A load that a newer request superseded ends here, its errors unsaid.
    if (job->prefetch || job->cancelled || job != m_pending) return;
    // Cleared before the callback, which may itself call request() and set a new pending job.
    m_pending.reset();
    const Done run = job->done;
    run(job->results);
    emit settled();
}
