#pragma once

#include "core/utils/json.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tallyra {

// The keys of the preferences file, each owned by one part of the register.
namespace PreferenceKeys {
inline constexpr std::string_view token = "keyToken"; // only ever read, to move it into the secret store
inline constexpr std::string_view user = "keyUser";
inline constexpr std::string_view globalSettings = "keyGlobalSettings";
inline constexpr std::string_view bags = "keyBags";
inline constexpr std::string_view activeLocale = "keyActiveLocale";
inline constexpr std::string_view translations = "keyTranslations";
inline constexpr std::string_view uniqueDeviceId = "unique_device_id";
inline constexpr std::string_view deviceId = "device_id";
inline constexpr std::string_view productPosColors = "keyProductPosColors";
inline constexpr std::string_view productPosFavorites = "keyProductPosFavorites";
inline constexpr std::string_view manualCartPriceOverrides = "manual_cart_price_overrides";
inline constexpr std::string_view locale = "locale";
inline constexpr std::string_view rightsAwaitingPull = "keyRightsAwaitingPull";
} // namespace PreferenceKeys

class KeyValueStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The device's small preferences: one JSON object in one file, held in memory so reads never wait. A change is
// seen by readers at once; the file is written by the store's own writer thread, never by the caller. Each write
// puts the whole object through a temporary file that is synced to disk and then renamed over the old one, the
// rename synced too, so a crash or a power cut leaves either the old or the new file, never a mix. Writes go out in the
// order of the changes; a write still waiting is replaced by the newer one, so the last change is always written, and
// flush() waits for them. Values keep their JSON type; a getter asked for another type than the stored one answers as
// if the key were absent.
class KeyValueStore {
public:
    static constexpr const char *fileName = "preferences.json";
    // Temporary files of interrupted writes older than this are removed when the store opens.
    static constexpr std::chrono::seconds staleTemporaryAge{300};

    // Reads `folder`/preferences.json (the folder is made when missing). A file that cannot be read as a JSON
    // object is renamed aside and the store starts empty; a file with a known key of the wrong type is copied
    // aside, and then its mistyped texts leave the live file (a mistyped list stays for its owner to put right).
    // Nothing is ever lost by opening.
    explicit KeyValueStore(const QString &folder);
    // Waits for the writes still pending.
    ~KeyValueStore();
    KeyValueStore(const KeyValueStore &) = delete;
    KeyValueStore &operator=(const KeyValueStore &) = delete;

    // The application-support folder of this user.
    static QString defaultFolder();

    // The one store of the process, opened in the default folder on first use unless one was set.
    static std::shared_ptr<KeyValueStore> shared();
    static void setShared(std::shared_ptr<KeyValueStore> store);
    // Flushes the one store of the process if one was opened; a failure is logged (it was reported already).
    static void flushShared();

    QString filePath() const { return m_path; }
    // Where an unreadable or mistyped file was put aside while opening; empty when nothing was.
    QString setAsidePath() const { return m_setAsidePath; }

    bool contains(std::string_view key) const;
    const Json *find(std::string_view key) const;
    std::optional<std::string> getString(std::string_view key) const;
    std::optional<QString> getText(std::string_view key) const;
    std::optional<std::vector<std::string>> getStringList(std::string_view key) const;

    // Writers change memory at once and leave the file to the writer thread. A write that fails is logged (the
    // file and the reason, never a value) and told to the write failure handler; memory keeps the change and the
    // next write stores it. Only while the file must not be overwritten at all (it could neither be read nor set
    // aside) do writers throw KeyValueStoreError, after changing memory.
    void set(std::string_view key, Json value);
    void setString(std::string_view key, std::string value);
    void setText(std::string_view key, const QString &value);
    void setStringList(std::string_view key, std::vector<std::string> values);
    // The same, where none at a position keeps the text the list holds at that position now (it must hold a
    // text there); kept texts are neither copied nor encoded again.
    void setStringListKeeping(std::string_view key, std::vector<std::optional<std::string>> values);
    void remove(std::string_view key);

    // Waits until every change made so far is on disk; throws KeyValueStoreError when the last write failed (it
    // was reported when it failed). For shutdown, sign-out and anyone who needs the file itself.
    void flush();
    // The same without holding up the calling thread: completes on the application's thread (its event loop must
    // run) once every change made so far is on disk. For a step that must not begin before a change is kept, such
    // as the save of a sale before the card approval it records.
    QCoro::Task<void> written();
    // Writes the file again as it is and waits for it; throws KeyValueStoreError when it cannot be written (a
    // read-only folder, a full disk). The failure of this write is not told to the write failure handler.
    void checkWritable();
    // Told of every write of any store that failed, for the warning that the register cannot store its data.
    // Set once by the wiring; called on the writer thread.
    static void setWriteFailureHandler(std::function<void()> handler);

    // Counts the changes made to the key through this store (0 for one unchanged since opening). It moves before
    // the file is written, so it also moves for a change whose write failed: memory holds that change. Readers
    // keep what they decoded from a value for as long as its revision stays the same.
    std::uint64_t revision(std::string_view key) const;

private:
    // A value as the writer thread needs it, never changed once made, so the writer reads it while the owner goes
    // on: JSON text, a text the writer encodes, or a list of such texts. Unchanged texts are shared between
    // snapshots, never copied or encoded again on the owner's thread.
    struct Encoded {
        enum class Form { json, text, textList };
        Form form = Form::json;
        std::shared_ptr<const std::string> text;
        std::vector<std::shared_ptr<const std::string>> elements;
    };
    using Snapshot = std::vector<std::pair<std::string, std::shared_ptr<const Encoded>>>;
    class Writer;

    void load();
    void removeStaleTemporaryFiles();
    void setAside(const QString &reason, bool keepOriginal);
    void changed(const std::string &key);
    Snapshot snapshot();
    // Hands the current values to the writer; throws while the file must not be overwritten.
    void persist();

    QString m_path;
    QString m_setAsidePath;
    bool m_readOnly = false;
    Json m_values = Json::object();
    std::map<std::string, std::shared_ptr<const Encoded>, std::less<>> m_encoded;
    std::map<std::string, std::uint64_t, std::less<>> m_revisions;
    std::uint64_t m_changes = 0;
    std::unique_ptr<Writer> m_writer;
};

} // namespace tallyra
