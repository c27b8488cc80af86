/*
 * Runs database jobs one after another on a private thread and hands each outcome back to the
 * caller. A job goes into m_jobs under the mutex, loop() takes it out and runs it on the
 * connection slot, and its done callback then either resumes a waiting coroutine or fulfils a
 * promise. Open and close are ordinary jobs too, so they keep their place in the queue among the
 * others. Errors travel as exception_ptr and are rethrown on the caller's side.
 */
#include "DB/sqlite/database_worker.h"

#include "DB/sqlite/sqlite_error.h"

#include <QMetaObject>

#include <sqlite3.h>

namespace tallyra {

// m_thread is the last member declared, so the mutex, queue and flags exist before loop() starts
// using them.
DatabaseWorker::DatabaseWorker(QObject *parent)
    : QObject(parent)
    , m_thread([this] { loop(); }) {}

DatabaseWorker::~DatabaseWorker() {
    {
        // Set under the mutex, so loop() cannot miss it between testing its condition and going to
        // sleep.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

// Called inside runInto, which catches the error and passes it on as the outcome of the job.
void DatabaseWorker::throwNotOpen() {
    throw SqliteError(SQLITE_MISUSE, "the database is not open");
}

void DatabaseWorker::loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Stopping alone does not end the loop; the queue must be empty as well, so jobs
            // already submitted still run.
            if (m_jobs.empty())
                break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs without the lock, so other threads can go on submitting. Work must catch its own
        // errors, as runInto and openInto do: an exception escaping this thread ends the process.
        job.work(m_connection);
        {
            std::lock_guard lock(m_mutex);
            // A copy for isOpen(), since other threads may not touch m_connection. It is set
            // before done() so that a resumed caller already sees the new state.
            m_open = m_connection != nullptr;
        }
        if (job.done)
            job.done();
    }
    m_connection.reset();
}

void DatabaseWorker::enqueueRaw(SlotWork work, std::function<void()> done) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(Job{std::move(work), std::move(done)});
    }
    m_wake.notify_one();
}

void DatabaseWorker::enqueue(Work work, std::function<void()> done) {
    enqueueRaw([work = std::move(work)](std::unique_ptr<SqliteConnection> &slot) { work(slot.get()); },
               std::move(done));
}

void DatabaseWorker::JobAwaiter::await_suspend(std::coroutine_handle<> handle) {
    // Resume on the worker's own thread, through its event queue.
    QPointer<DatabaseWorker> context(worker);
    // A queued call needs a running event loop to be delivered, which is why openBlocking and
    // runBlocking wait on a promise instead.
    worker->enqueueRaw(std::move(work), [context, handle] {
        QMetaObject::invokeMethod(
            context.data(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    });
}

bool DatabaseWorker::isOpen() const {
    std::lock_guard lock(m_mutex);
    return m_open;
}

void DatabaseWorker::openInto(std::unique_ptr<SqliteConnection> &slot, const std::filesystem::path &path,
                              const std::function<void(SqliteConnection &)> &prepare, std::exception_ptr &error) {
    // The old connection is closed first, so a failed reopen leaves none rather than the previous
    // one.
    slot.reset();
    try {
        auto connection = std::make_unique<SqliteConnection>(path);
        if (prepare)
            prepare(*connection);
        slot = std::move(connection);
    } catch (...) {
        error = std::current_exception();
    }
}

QCoro::Task<void> DatabaseWorker::open(std::filesystem::path path, std::function<void(SqliteConnection &)> prepare) {
    auto opening = open(std::function<std::filesystem::path()>([path] { return path; }), std::move(prepare));
    co_await std::move(opening);
}

QCoro::Task<void> DatabaseWorker::open(std::function<std::filesystem::path()> locate,
                                       std::function<void(SqliteConnection &)> prepare) {
    // Shared between this coroutine and the job, which writes it on the worker thread before the
    // coroutine resumes and reads it.
    auto error = std::make_shared<std::exception_ptr>();
    JobAwaiter awaiter{this, [error, locate, prepare](std::unique_ptr<SqliteConnection> &slot) {
                           std::filesystem::path path;
                           try {
                               path = locate();
                           } catch (...) {
                               // openInto is not reached on this path, so the old connection has
                               // to be dropped here.
                               slot.reset();
                               *error = std::current_exception();
                               return;
                           }
                           openInto(slot, path, prepare, *error);
                       }};
    co_await awaiter;
    if (*error)
        std::rethrow_exception(*error);
}

void DatabaseWorker::openBlocking(const std::filesystem::path &path, std::function<void(SqliteConnection &)> prepare) {
    std::exception_ptr error;
    std::promise<void> done;
    // Capturing by reference works because this frame stays blocked until the job is done. Called
    // from a job, it would wait for itself forever.
    enqueueRaw([&](std::unique_ptr<SqliteConnection> &slot) { openInto(slot, path, prepare, error); },
               [&done] { done.set_value(); });
    done.get_future().wait();
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> DatabaseWorker::close() {
    JobAwaiter awaiter{this, [](std::unique_ptr<SqliteConnection> &slot) { slot.reset(); }};
    co_await awaiter;
}

} // namespace tallyra
