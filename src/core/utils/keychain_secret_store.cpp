/*
 * Keeps secrets in the platform's keychain through QtKeychain. read, write and remove each create
 * a job for m_service and hand it to runWithTimeout, which waits for runJob no longer than
 * m_timeout. The job's result travels back as a JobOutcome; failures and timeouts become
 * SecretStoreError, while a missing entry is an empty result for read and a success for remove.
 */
#include "core/utils/keychain_secret_store.h"

#include "core/utils/async.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QObject>

#include <qt6keychain/keychain.h>

#include <memory>

namespace tallyra {

namespace {

// A copy of the job's results, needed because runJob gives up the job when it ends. The text is
// filled for read jobs only.
struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
};

// Deletion waits for the event loop, since the coroutine may resume while the job is still
// emitting its finished signal.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

// Owns the job until it finishes, also when the caller stopped waiting for it.
QCoro::Task<JobOutcome> runJob(QKeychain::Job *job) {
    std::unique_ptr<QKeychain::Job, DeleteLater> owner(job);
    // The owner above deletes the job, so it must not delete itself as well, and its results are
    // still read after it has finished.
    job->setAutoDelete(false);
    // Without a usable keychain the job fails instead of storing the secret unencrypted.
    job->setInsecureFallback(false);
    // Set up before start, so that a job finishing at once cannot emit its signal before anyone
    // listens.
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
    JobOutcome outcome{job->error(), job->errorString(), {}};
    if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
        outcome.text = read->textData();
    co_return outcome;
}

QCoro::Task<JobOutcome> runWithTimeout(QKeychain::Job *job, std::chrono::milliseconds timeout, QString what) {
    auto race = withTimeout(runJob(job), timeout);
    auto outcome = co_await std::move(race);
    // A timeout ends the wait, not the job: a write reported as failed here may still reach the
    // keychain.
    if (!outcome)
        throw SecretStoreError("the secret store did not answer within " + std::to_string(timeout.count()) + " ms (" +
                               what.toStdString() + ")");
    co_return std::move(*outcome);
}

// The callers pass the action and the key, such as "write " and the key, so messages and logs show
// the key's name but not the secret value.
[[noreturn]] void fail(const JobOutcome &outcome, const QString &what) {
    throw SecretStoreError("the secret store refused to " + what.toStdString() + ": " +
                           (outcome.errorString.isEmpty() ? std::string("error ") + std::to_string(outcome.error)
                                                          : outcome.errorString.toStdString()));
}

} // namespace

// An empty service falls back to the application name, which must then be set before construction.
// Entries are stored under the service, so another name does not find them.
KeychainSecretStore::KeychainSecretStore(QString service, std::chrono::milliseconds timeout)
    : m_service(service.isEmpty() ? QCoreApplication::applicationName() : std::move(service))
    , m_timeout(timeout) {}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key) {
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    auto run = runWithTimeout(job, m_timeout, QStringLiteral("read ") + key);
    const JobOutcome outcome = co_await std::move(run);
    // Tested before the general error check because a missing entry is also reported as an error.
    // A stored empty text still comes back as a value, distinct from nullopt.
    if (outcome.error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (outcome.error != QKeychain::NoError)
        fail(outcome, QStringLiteral("read ") + key);
    co_return outcome.text;
}

QCoro::Task<void> KeychainSecretStore::write(QString key, QString value) {
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    auto run = runWithTimeout(job, m_timeout, QStringLiteral("write ") + key);
    const JobOutcome outcome = co_await std::move(run);
    if (outcome.error != QKeychain::NoError)
        fail(outcome, QStringLiteral("write ") + key);
}

QCoro::Task<void> KeychainSecretStore::remove(QString key) {
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    auto run = runWithTimeout(job, m_timeout, QStringLiteral("remove ") + key);
    const JobOutcome outcome = co_await std::move(run);
    // The entry is already gone, so removing the same key twice succeeds.
    if (outcome.error == QKeychain::EntryNotFound)
        co_return;
    if (outcome.error != QKeychain::NoError)
        fail(outcome, QStringLiteral("remove ") + key);
}

} // namespace tallyra
