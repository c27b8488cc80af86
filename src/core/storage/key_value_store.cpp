#include "core/storage/key_value_store.h"

#include "core/storage/folder_sync.h"
#include "core/utils/clock.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <condition_variable>
#include <coroutine>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace tallyra {

namespace {

enum class Kind { Text, TextList };

// The type each known key must hold; a file that breaks this is kept aside before anything overwrites it.
std::optional<Kind> expectedKind(std::string_view key) {
    using namespace PreferenceKeys;
    if (key == bags)
        return Kind::TextList;
    for (std::string_view text : {token, user, globalSettings, activeLocale, translations, uniqueDeviceId, deviceId,
                                  productPosColors, productPosFavorites, manualCartPriceOverrides, locale}) {
        if (key == text)
            return Kind::Text;
    }
    return std::nullopt;
}

bool holds(const Json &value, Kind kind) {
    if (kind == Kind::Text)
        return value.is_string();
    if (!value.is_array())
        return false;
    for (const auto &element : value) {
        if (!element.is_string())
            return false;
    }
    return true;
}

std::mutex handlerMutex;
std::function<void()> &writeFailureHandler() {
    static std::function<void()> handler;
    return handler;
}

void reportWriteFailure() {
    std::function<void()> handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = writeFailureHandler();
    }
    if (handler)
        handler();
}

const char *const readOnlyReason = "the unreadable preferences file could not be set aside, so it is not overwritten";

std::mutex sharedMutex;
std::shared_ptr<KeyValueStore> &sharedSlot() {
    static std::shared_ptr<KeyValueStore> store;
    return store;
}

} // namespace

// The store's one writer: it takes the newest snapshot handed to it, writes it, and answers who waits for it. A
// snapshot still waiting when a newer one comes is dropped, as the newer holds all it held.
class KeyValueStore::Writer {
public:
    using Done = std::function<void(std::optional<std::string> failure)>;

    explicit Writer(QString path)
        : m_path(std::move(path))
        , m_folder(QFileInfo(m_path).absolutePath().toStdU16String())
        , m_thread([this] { run(); }) {}

    ~Writer() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
        // The thread wrote everything submitted before it ended, so no one waits for more.
        for (Waiter &waiter : m_waiters)
            waiter.done(m_lastFailure);
    }

    // The number that waitFor() takes; `report` tells the failure handler when this write fails.
    std::uint64_t submit(Snapshot snapshot, bool report) {
        std::lock_guard lock(m_mutex);
        report = report || (m_pending && m_pending->report);
        m_pending = Request{++m_issued, std::move(snapshot), report};
        m_wake.notify_all();
        return m_issued;
    }

    std::uint64_t issued() {
        std::lock_guard lock(m_mutex);
        return m_issued;
    }

    // Waits until the write numbered `sequence`, or one that replaced it, is done; the last write's failure.
    std::optional<std::string> waitFor(std::uint64_t sequence) {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_written >= sequence; });
        return m_lastFailure;
    }

    // The last write's failure (none inside) when the write numbered `sequence`, or one that replaced it, is done
    // already. Otherwise none, and `done` gets that failure on the writer thread once the write is done.
    std::optional<std::optional<std::string>> answerOrCall(std::uint64_t sequence, Done done) {
        std::lock_guard lock(m_mutex);
        if (m_written >= sequence)
            return std::optional<std::optional<std::string>>(m_lastFailure);
        m_waiters.push_back({sequence, std::move(done)});
        return std::nullopt;
    }

private:
    struct Request {
        std::uint64_t sequence = 0;
        Snapshot snapshot;
        bool report = false;
    };
    struct Waiter {
        std::uint64_t sequence = 0;
        Done done;
    };
    // A text's JSON encoding, kept with the text it was made from while later snapshots still hold that text.
    struct Escaped {
        std::shared_ptr<const std::string> text;
        std::string json;
    };

    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_pending || m_stopping; });
            if (!m_pending)
                return;
            Request request = std::move(*m_pending);
            m_pending.reset();
            lock.unlock();
            std::optional<std::string> failure;
            try {
                write(request.snapshot);
            } catch (const KeyValueStoreError &e) {
                failure = e.what();
            }
            request.snapshot.clear();
            if (failure) {
                qWarning().noquote() << "The preferences could not be written:" << QString::fromStdString(*failure);
                if (request.report)
                    reportWriteFailure();
            }
            lock.lock();
            m_written = request.sequence;
            m_lastFailure = std::move(failure);
            m_done.notify_all();
            std::vector<Done> answered;
            std::erase_if(m_waiters, [&](Waiter &waiter) {
                if (waiter.sequence > m_written)
                    return false;
                answered.push_back(std::move(waiter.done));
                return true;
            });
            if (answered.empty())
                continue;
            const std::optional<std::string> outcome = m_lastFailure;
            lock.unlock();
            for (const Done &done : answered)
                done(outcome);
            lock.lock();
        }
    }

    const std::string &escaped(const std::shared_ptr<const std::string> &text,
                               std::unordered_map<const std::string *, Escaped> &used) {
        auto [at, added] = used.try_emplace(text.get());
        if (!added)
            return at->second.json;
        if (auto known = m_escaped.find(text.get()); known != m_escaped.end())
            at->second = std::move(known->second);
        else
            at->second = Escaped{text, dumpJson(Json(*text))};
        return at->second.json;
    }

    void write(const Snapshot &snapshot) {
        // QSaveFile writes a temporary file beside the target, syncs it to disk and renames it over the target.
        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly))
            throw KeyValueStoreError("cannot write the preferences file " + m_path.toStdString() + ": " +
                                     file.errorString().toStdString());
        // Small pieces gather in the buffer, which keeps its memory between writes; the long texts of a list (the
        // bags) go to the file as they are, never joined into one text first.
        std::string &pending = m_buffer;
        pending.clear();
        bool failed = false;
        const auto flush = [&] {
            if (!failed && !pending.empty() &&
                file.write(pending.data(), qint64(pending.size())) != qint64(pending.size()))
                failed = true;
            pending.clear();
        };
        const auto put = [&](const std::string &piece) {
            if (piece.size() < 65536) {
                pending += piece;
                return;
            }
            flush();
            if (!failed && file.write(piece.data(), qint64(piece.size())) != qint64(piece.size()))
                failed = true;
        };
        std::unordered_map<const std::string *, Escaped> used;
        pending += '{';
        bool first = true;
        for (const auto &[key, value] : snapshot) {
            if (!first)
                pending += ',';
            first = false;
            pending += dumpJson(Json(key));
            pending += ':';
            switch (value->form) {
            case Encoded::Form::json:
                put(*value->text);
                break;
            case Encoded::Form::text:
                put(escaped(value->text, used));
                break;
            case Encoded::Form::textList:
                pending += '[';
                for (std::size_t i = 0; i < value->elements.size(); ++i) {
                    if (i > 0)
                        pending += ',';
                    put(escaped(value->elements[i], used));
                }
                pending += ']';
                break;
            }
        }
        pending += '}';
        flush();
        m_escaped = std::move(used);
        // The platform's file keeps the last piece in its buffer, and a commit would not see it fail to reach the
        // disk (it would put an empty file in place of the old one): it goes out here, where a failure shows.
        if (!failed && !file.flush())
            failed = true;
        if (failed) {
            const std::string reason = file.errorString().toStdString();
            file.cancelWriting();
            throw KeyValueStoreError("cannot write the preferences file " + m_path.toStdString() + ": " + reason);
        }
        if (!file.commit())
            throw KeyValueStoreError("cannot write the preferences file " + m_path.toStdString() + ": " +
                                     file.errorString().toStdString());
        // The commit syncs the new file's bytes but not the rename: until the folder is synced too, a power cut
        // may bring the old file back.
        std::string reason;
        if (!syncFolder(m_folder, reason))
            throw KeyValueStoreError("the preferences file " + m_path.toStdString() +
                                     " was written, but its folder could not be synced: " + reason);
    }

    const QString m_path;
    const std::filesystem::path m_folder;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::optional<Request> m_pending;
    std::uint64_t m_issued = 0;
    std::uint64_t m_written = 0;
    std::optional<std::string> m_lastFailure;
    std::vector<Waiter> m_waiters;
    bool m_stopping = false;
    // Only the writer thread touches these.
    std::string m_buffer;
    std::unordered_map<const std::string *, Escaped> m_escaped;
    std::thread m_thread; // last: it starts once the rest is made
};

KeyValueStore::KeyValueStore(const QString &folder) {
    QDir().mkpath(folder);
    m_path = QDir(folder).filePath(QString::fromLatin1(fileName));
    m_writer = std::make_unique<Writer>(m_path);
    load();
}

KeyValueStore::~KeyValueStore() = default;

QString KeyValueStore::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

std::shared_ptr<KeyValueStore> KeyValueStore::shared() {
    std::lock_guard lock(sharedMutex);
    auto &store = sharedSlot();
    if (!store)
        store = std::make_shared<KeyValueStore>(defaultFolder());
    return store;
}

void KeyValueStore::setShared(std::shared_ptr<KeyValueStore> store) {
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(store);
}

void KeyValueStore::flushShared() {
    std::shared_ptr<KeyValueStore> store;
    {
        std::lock_guard lock(sharedMutex);
        store = sharedSlot();
    }
    if (!store)
        return;
    try {
        store->flush();
    } catch (const KeyValueStoreError &e) {
        qWarning().noquote() << "The preferences are not all stored:" << e.what();
    }
}

void KeyValueStore::load() {
    removeStaleTemporaryFiles();
    QFile file(m_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        setAside(QStringLiteral("cannot be read: ") + file.errorString(), false);
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    Json parsed;
    try {
        parsed = parseJson(std::string_view(bytes.constData(), size_t(bytes.size())));
    } catch (const JsonParseError &e) {
        setAside(QString::fromUtf8(e.what()), false);
        return;
    }
    if (!parsed.is_object()) {
        setAside(QStringLiteral("it holds no JSON object"), false);
        return;
    }
    m_values = std::move(parsed);
    std::vector<std::string> mistyped;
    for (const auto &[key, value] : m_values.items()) {
        const auto kind = expectedKind(key);
        if (kind && !holds(value, *kind))
            mistyped.push_back(key);
    }
    if (mistyped.empty())
        return;
    setAside(QStringLiteral("the key %1 holds a value of the wrong type").arg(toQString(mistyped.front())), true);
    // Once a copy is aside the live file is put right, or every start would make another copy. A text read as
    // the wrong type counts as absent anyway; a list keeps its value for its owner, who salvages what it can.
    if (m_setAsidePath.isEmpty())
        return;
    bool dropped = false;
    for (const std::string &key : mistyped) {
        if (expectedKind(key) == Kind::Text) {
            m_values.erase(key);
            dropped = true;
        }
    }
    if (!dropped)
        return;
    try {
        persist();
    } catch (const KeyValueStoreError &e) {
        qWarning().noquote() << "Preferences file" << m_path << "could not be put right:" << e.what();
    }
}

void KeyValueStore::removeStaleTemporaryFiles() {
    // A write cut short by a crash leaves its temporary file (the name plus six random characters) behind. A
    // recent one may belong to a write of another instance still running: only old ones are removed.
    const QFileInfo info(m_path);
    QDir folder = info.dir();
    static const QRegularExpression temporary(
        QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(QString::fromLatin1(fileName))));
    const QDateTime cutoff = Clock::current().now().addSecs(-staleTemporaryAge.count());
    for (const QFileInfo &entry : folder.entryInfoList({info.fileName() + QStringLiteral(".*")}, QDir::Files)) {
        if (temporary.match(entry.fileName()).hasMatch() && entry.lastModified() < cutoff)
            folder.remove(entry.fileName());
    }
}

void KeyValueStore::setAside(const QString &reason, bool keepOriginal) {
    const QString stamp = Clock::current().now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = m_path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = m_path + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    const bool moved = keepOriginal ? QFile::copy(m_path, target) : QFile::rename(m_path, target);
    if (moved) {
        m_setAsidePath = target;
        qWarning().noquote() << "Preferences file" << m_path << "set aside as" << target << "because" << reason;
    } else {
        // Writing now would replace the only copy of what the file holds; keep this session in memory instead.
        if (!keepOriginal)
            m_readOnly = true;
        qWarning().noquote() << "Preferences file" << m_path << "could not be set aside (" << reason << ")";
    }
}

bool KeyValueStore::contains(std::string_view key) const {
    return find(key) != nullptr;
}

const Json *KeyValueStore::find(std::string_view key) const {
    const auto it = m_values.find(std::string(key));
    return it == m_values.end() ? nullptr : &*it;
}

std::optional<std::string> KeyValueStore::getString(std::string_view key) const {
    const Json *value = find(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<QString> KeyValueStore::getText(std::string_view key) const {
    const Json *value = find(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return toQString(value->get_ref<const std::string &>());
}

std::optional<std::vector<std::string>> KeyValueStore::getStringList(std::string_view key) const {
    const Json *value = find(key);
    if (!value || !holds(*value, Kind::TextList))
        return std::nullopt;
    std::vector<std::string> list;
    list.reserve(value->size());
    for (const auto &element : *value)
        list.push_back(element.get<std::string>());
    return list;
}

void KeyValueStore::changed(const std::string &key) {
    m_revisions[key] = ++m_changes;
}

std::uint64_t KeyValueStore::revision(std::string_view key) const {
    const auto it = m_revisions.find(key);
    return it == m_revisions.end() ? 0 : it->second;
}

void KeyValueStore::set(std::string_view key, Json value) {
    const std::string name(key);
    m_encoded.erase(name);
    m_values[name] = std::move(value);
    changed(name);
    persist();
}

void KeyValueStore::setString(std::string_view key, std::string value) {
    set(key, Json(std::move(value)));
}

void KeyValueStore::setText(std::string_view key, const QString &value) {
    set(key, Json(value.toStdString()));
}

void KeyValueStore::setStringList(std::string_view key, std::vector<std::string> values) {
    // Texts equal to the current ones at their places are kept as they are, with their encodings.
    const Json *old = find(key);
    std::vector<std::optional<std::string>> changes;
    changes.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const bool same = old && old->is_array() && i < old->size() && (*old)[i].is_string() &&
                          (*old)[i].get_ref<const std::string &>() == values[i];
        changes.push_back(same ? std::nullopt : std::optional<std::string>(std::move(values[i])));
    }
    setStringListKeeping(key, std::move(changes));
}

void KeyValueStore::setStringListKeeping(std::string_view key, std::vector<std::optional<std::string>> values) {
    const std::string name(key);
    Json *old = nullptr;
    if (auto it = m_values.find(name); it != m_values.end() && it->is_array())
        old = &*it;
    for (size_t i = 0; i < values.size(); ++i)
        if (!values[i] && (!old || i >= old->size() || !(*old)[i].is_string()))
            throw std::logic_error("a kept text of " + name + " is not in the list");
    auto cached = m_encoded.find(name);
    const Encoded *known = old && cached != m_encoded.end() && cached->second->form == Encoded::Form::textList &&
                                   cached->second->elements.size() == old->size()
                               ? cached->second.get()
                               : nullptr;
    auto encoded = std::make_shared<Encoded>();
    encoded->form = Encoded::Form::textList;
    encoded->elements.reserve(values.size());
    Json list = Json::array();
    list.get_ref<Json::array_t &>().reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i]) {
            encoded->elements.push_back(std::make_shared<const std::string>(*values[i]));
            list.push_back(std::move(*values[i]));
            continue;
        }
        // Each old place is kept at most once: its text moves into the new list, and the writer's copy is shared.
        encoded->elements.push_back(known ? known->elements[i]
                                          : std::make_shared<const std::string>((*old)[i].get<std::string>()));
        list.push_back(std::move((*old)[i]));
    }
    m_values[name] = std::move(list);
    m_encoded[name] = std::move(encoded);
    changed(name);
    persist();
}

void KeyValueStore::remove(std::string_view key) {
    const std::string name(key);
    m_encoded.erase(name);
    if (m_values.erase(name) == 0)
        return;
    changed(name);
    persist();
}

void KeyValueStore::setWriteFailureHandler(std::function<void()> handler) {
    std::lock_guard lock(handlerMutex);
    writeFailureHandler() = std::move(handler);
}

void KeyValueStore::checkWritable() {
    if (m_readOnly)
        throw KeyValueStoreError(readOnlyReason);
    // Not reported as a failed write: the one who checks hears the answer.
    if (auto failure = m_writer->waitFor(m_writer->submit(snapshot(), false)))
        throw KeyValueStoreError(*failure);
}

namespace {

struct WrittenState {
    std::optional<std::string> failure;
    bool done = false;
    std::coroutine_handle<> waiter;
};

struct WrittenAwaiter {
    std::shared_ptr<WrittenState> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiter = handle; }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<void> KeyValueStore::written() {
    if (m_readOnly) {
        if (m_changes > 0)
            throw KeyValueStoreError(readOnlyReason);
        co_return;
    }
    auto state = std::make_shared<WrittenState>();
    const auto answer = m_writer->answerOrCall(m_writer->issued(), [state](std::optional<std::string> failure) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [state, failure = std::move(failure)]() mutable {
                state->failure = std::move(failure);
                state->done = true;
                if (auto waiter = std::exchange(state->waiter, {}))
                    waiter.resume();
            },
            Qt::QueuedConnection);
    });
    if (answer) {
        state->failure = *answer;
    } else {
        // GCC 12 destroys temporaries of a co_await expression twice: the awaiter must be a named local.
        WrittenAwaiter awaiter{state};
        co_await awaiter;
    }
    if (state->failure)
        throw KeyValueStoreError(*state->failure);
}

void KeyValueStore::flush() {
    if (m_readOnly) {
        if (m_changes > 0)
            throw KeyValueStoreError(readOnlyReason);
        return;
    }
    if (auto failure = m_writer->waitFor(m_writer->issued()))
        throw KeyValueStoreError(*failure);
}

KeyValueStore::Snapshot KeyValueStore::snapshot() {
    Snapshot values;
    values.reserve(m_values.size());
    for (const auto &[key, value] : m_values.items()) {
        auto cached = m_encoded.find(key);
        if (cached == m_encoded.end()) {
            auto encoded = std::make_shared<Encoded>();
            if (value.is_string()) {
                // Long texts (the settings, the translations) are encoded by the writer.
                encoded->form = Encoded::Form::text;
                encoded->text = std::make_shared<const std::string>(value.get_ref<const std::string &>());
            } else {
                encoded->text = std::make_shared<const std::string>(dumpJson(value));
            }
            cached = m_encoded.emplace(key, std::move(encoded)).first;
        }
        values.emplace_back(key, cached->second);
    }
    return values;
}

void KeyValueStore::persist() {
    if (m_readOnly) {
        reportWriteFailure();
        throw KeyValueStoreError(readOnlyReason);
    }
    m_writer->submit(snapshot(), true);
}

} // namespace tallyra
