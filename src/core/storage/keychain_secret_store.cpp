/*
 * Runs QtKeychain's signal-based jobs as coroutines. read, write and remove each wrap the creation
 * of one job in a lambda and hand it to timed(), with a phrase for error texts and the change the
 * job would make in the store. runJob carries the job to its finished signal and either yields a
 * JobOutcome or throws SecretStoreError through fail. A missing entry travels as an outcome, which
 * read turns into nullopt.
 */
#include "core/storage/keychain_secret_store.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QObject>

#include <qt6keychain/keychain.h>

#include <memory>

namespace tallyra {

namespace {

// As runJob throws for other errors, error is NoError or EntryNotFound here; text stays empty for
// a write or removal.
struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString text;
};

struct DeleteLater {
    // The job's own finished signal resumes the coroutine, so a plain delete could destroy the job
    // while it is still emitting.
    void operator()(QObject *object) const { object->deleteLater(); }
};

[[noreturn]] void fail(QKeychain::Error error, const QString &errorString, const QString &what) {
    throw SecretStoreError(
        "the secret store refused to " + what.toStdString() + ": " +
        (errorString.isEmpty() ? std::string("error ") + std::to_string(error) : errorString.toStdString()));
}

// Owns the job until it finishes, also when the caller stopped waiting for it. A missing entry is an answer,
// not an error; every other error is thrown.
QCoro::Task<JobOutcome> runJob(QKeychain::Job *job, QString what) {
    std::unique_ptr<QKeychain::Job, DeleteLater> owner(job);
    // With auto-delete left on, the library and owner would both delete the job.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    // The wait is set up before start(), so a finished signal cannot slip by unseen.
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fail(job->error(), job->errorString(), what);
    JobOutcome outcome{job->error(), {}};
    if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
        outcome.text = read->textData();
    co_return outcome;
}

} // namespace

// The application name is read once, here, so it must be set before a store without a service is
// built.
KeychainSecretStore::KeychainSecretStore(QString service, std::chrono::milliseconds timeout)
    : SecretStore(timeout)
    , m_service(service.isEmpty() ? QCoreApplication::applicationName() : std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key) {
    const QString what = QStringLiteral("read ") + key;
    auto run = timed<JobOutcome>(
        [service = m_service, key, what] {
            auto *job = new QKeychain::ReadPasswordJob(service);
            job->setKey(key);
            return runJob(job, what);
        },
        what, std::nullopt);
    const JobOutcome outcome = co_await std::move(run);
    if (outcome.error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    // An entry holding an empty text gives an empty string, not nullopt.
    co_return outcome.text;
}

QCoro::Task<void> KeychainSecretStore::write(QString key, QString value) {
    const QString what = QStringLiteral("write ") + key;
    auto run = timed<JobOutcome>(
        [service = m_service, key, value, what] {
            auto *job = new QKeychain::WritePasswordJob(service);
            job->setKey(key);
            job->setTextData(value);
            return runJob(job, what);
        },
        what, Change{key, value});
    co_await std::move(run);
}

QCoro::Task<void> KeychainSecretStore::remove(QString key) {
    const QString what = QStringLiteral("remove ") + key;
    // The Change without a value stands for a removed entry. Removing a key that is absent
    // succeeds, since runJob lets EntryNotFound through.
    auto run = timed<JobOutcome>(
        [service = m_service, key, what] {
            auto *job = new QKeychain::DeletePasswordJob(service);
            job->setKey(key);
            return runJob(job, what);
        },
        what, Change{key, std::nullopt});
    co_await std::move(run);
}

} // namespace tallyra
