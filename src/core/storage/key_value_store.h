#pragma once

#include "core/utils/json.h"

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
} // namespace PreferenceKeys

class KeyValueStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The device's small preferences: one JSON object in one file, held in memory so reads never wait. Every
// change rewrites the whole file through a temporary file that is flushed to disk and then renamed over the
// old one, so a crash leaves either the old or the new file, never a mix. Values keep their JSON type; a
// getter asked for another type than the stored one answers as if the key were absent.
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

    // The application-support folder of this user.
    static QString defaultFolder();

    // The one store of the process, opened in the default folder on first use unless one was set.
    static std::shared_ptr<KeyValueStore> shared();
    static void setShared(std::shared_ptr<KeyValueStore> store);

    QString filePath() const { return m_path; }
    // Where an unreadable or mistyped file was put aside while opening; empty when nothing was.
    QString setAsidePath() const { return m_setAsidePath; }

    bool contains(std::string_view key) const;
    const Json *find(std::string_view key) const;
    std::optional<std::string> getString(std::string_view key) const;
    std::optional<QString> getText(std::string_view key) const;
    std::optional<std::vector<std::string>> getStringList(std::string_view key) const;

    // Writers change memory first, then the file; a failed file write throws KeyValueStoreError and memory
    // keeps the change, so the next successful write stores it.
    void set(std::string_view key, Json value);
    void setString(std::string_view key, std::string value);
    void setText(std::string_view key, const QString &value);
    void setStringList(std::string_view key, std::vector<std::string> values);
    // The same, where none at a position keeps the text the list holds at that position now (it must hold a
    // text there); kept texts are neither copied nor encoded again.
    void setStringListKeeping(std::string_view key, std::vector<std::optional<std::string>> values);
    void remove(std::string_view key);

    // Writes the file again as it is; throws KeyValueStoreError when it cannot be written (a read-only folder, a
    // full disk).
    void checkWritable();
    // Told of every write of any store that failed, for the warning that the register cannot store its data.
    // Set once by the wiring; called on the thread of the write.
    static void setWriteFailureHandler(std::function<void()> handler);

    // Counts the changes made to the key through this store (0 for one unchanged since opening). It moves before
    // the file is written, so it also moves for a change whose write failed: memory holds that change. Readers
    // keep what they decoded from a value for as long as its revision stays the same.
    std::uint64_t revision(std::string_view key) const;

private:
    // A value's JSON text: `text`, or for a list of texts its encoded elements, so that unchanged elements are
    // not encoded again and the list is never joined into one text before it is written.
    struct Encoded {
        std::string text;
        std::vector<std::string> elements;
        bool isList = false;
    };

    void load();
    void removeStaleTemporaryFiles();
    void setAside(const QString &reason, bool keepOriginal);
    void changed(const std::string &key);
    void persist();
    void write();

    QString m_path;
    QString m_setAsidePath;
    bool m_readOnly = false;
    Json m_values = Json::object();
    std::map<std::string, Encoded, std::less<>> m_encoded;
    std::map<std::string, std::uint64_t, std::less<>> m_revisions;
    std::uint64_t m_changes = 0;
    std::string m_buffer;
};

} // namespace tallyra
