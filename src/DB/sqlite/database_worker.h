#pragma once

#include "DB/sqlite/sqlite_connection.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace tallyra {

// The one thread that owns the database connection. Jobs run strictly in the order they were submitted, so a
// transaction submitted as one job never interleaves with another; each result (or exception) is handed back to
// the thread that created the worker as the result of an awaitable task.
class DatabaseWorker : public QObject {
    Q_OBJECT
public:
    explicit DatabaseWorker(QObject *parent = nullptr);
    // Runs the jobs already queued, closes the connection and stops the thread. Tasks still awaiting a job are
    // never resumed, so the worker must outlive its callers (it lives as long as the application).
    ~DatabaseWorker() override;

    // Opens the file and runs `prepare` on it in one job; only when both succeed does the connection become
    // the worker's. A failure leaves the worker without a connection, so a later open can retry.
    QCoro::Task<void> open(std::filesystem::path path, std::function<void(SqliteConnection &)> prepare = {});
    // The same, with the path found by `locate` in the same job, so file work it does (creating folders, copying
    // files) stays off the caller's thread. An error of `locate` fails the open.
    QCoro::Task<void> open(std::function<std::filesystem::path()> locate,
                           std::function<void(SqliteConnection &)> prepare = {});
    QCoro::Task<void> close();
    bool isOpen() const;

    // Runs `job(connection)` on the worker thread. Throws SqliteError when no connection is open.
    template <typename F>
    auto run(F job) -> QCoro::Task<std::invoke_result_t<F &, SqliteConnection &>> {
        using R = std::invoke_result_t<F &, SqliteConnection &>;
        auto state = std::make_shared<Outcome<R>>();
        // GCC 12 destroys temporaries of a co_await expression twice: the awaiter must be a named local.
        JobAwaiter awaiter{this, [state, job = std::move(job)](std::unique_ptr<SqliteConnection> &slot) mutable {
                               runInto(*state, job, slot.get());
                           }};
        co_await awaiter;
        if (state->error)
            std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<R>)
            co_return std::move(*state->value);
    }

    // Runs a job and blocks the calling thread until it is done. For programs without an event loop (benchmarks,
    // helper processes); never call it from a job.
    template <typename F>
    auto runBlocking(F job) -> std::invoke_result_t<F &, SqliteConnection &> {
        using R = std::invoke_result_t<F &, SqliteConnection &>;
        auto state = std::make_shared<Outcome<R>>();
        std::promise<void> done;
        enqueue([state, &job](SqliteConnection *connection) { runInto(*state, job, connection); },
                [&done] { done.set_value(); });
        done.get_future().wait();
        if (state->error)
            std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<R>)
            return std::move(*state->value);
    }

    // Opens without an event loop; the counterpart of open() for benchmarks and helper processes.
    void openBlocking(const std::filesystem::path &path, std::function<void(SqliteConnection &)> prepare = {});

private:
    using Work = std::function<void(SqliteConnection *)>;
    using SlotWork = std::function<void(std::unique_ptr<SqliteConnection> &)>;

    template <typename R>
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
        std::exception_ptr error;
    };

    template <typename R, typename F>
    static void runInto(Outcome<R> &outcome, F &job, SqliteConnection *connection) {
        try {
            if (!connection)
                throwNotOpen();
            if constexpr (std::is_void_v<R>) {
                job(*connection);
                outcome.value = true;
            } else {
                outcome.value.emplace(job(*connection));
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
    }

    struct JobAwaiter {
        DatabaseWorker *worker;
        SlotWork work;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept {}
    };

    [[noreturn]] static void throwNotOpen();
    void enqueue(Work work, std::function<void()> done);
    // Runs on the worker thread with access to the connection slot itself.
    void enqueueRaw(SlotWork work, std::function<void()> done);
    static void openInto(std::unique_ptr<SqliteConnection> &slot, const std::filesystem::path &path,
                         const std::function<void(SqliteConnection &)> &prepare, std::exception_ptr &error);
    void loop();

    struct Job {
        SlotWork work;
        std::function<void()> done;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    bool m_open = false;
    std::unique_ptr<SqliteConnection> m_connection; // touched only on the worker thread
    std::thread m_thread;
};

} // namespace tallyra
