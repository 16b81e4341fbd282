// The settings store: a few named values that survive restarts, kept in "UserDefault.xml" in the
// writable directory.
//
// The file is loaded on first use, from the writable directory as it is then. Every change is
// written at once (crash-safely, through the file utility), so a process killed in the background
// keeps what it set; flush() writes again when an earlier write failed. A damaged file is logged
// and read as empty. Values are kept as text; a getter whose stored text does not fit its type
// returns the default. Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace gx {

class UserDefault {
public:
    static UserDefault* getInstance();
    static void destroyInstance();     // writes pending changes first

    int getIntegerForKey(const std::string& key, int defaultValue = 0);
    void setIntegerForKey(const std::string& key, int value);
    bool getBoolForKey(const std::string& key, bool defaultValue = false);
    void setBoolForKey(const std::string& key, bool value);
    std::string getStringForKey(const std::string& key, const std::string& defaultValue = std::string());
    void setStringForKey(const std::string& key, const std::string& value);

    bool hasKey(const std::string& key);
    void deleteValueForKey(const std::string& key);

    bool flush();   // true when the file holds every value
    void clear();   // removes every key and the file

    // Where the settings live: the writable directory + "UserDefault.xml".
    static std::string getFilePath();

    UserDefault(const UserDefault&) = delete;
    UserDefault& operator=(const UserDefault&) = delete;

private:
    UserDefault() = default;
    ~UserDefault() = default;

    void loadLocked();
    bool saveLocked();
    void setValue(const std::string& key, const std::string& text);
    bool findValue(const std::string& key, std::string& text);

    std::mutex mutex_;
    bool loaded_ = false;
    bool dirty_ = false;             // the file lags behind the values
    std::string path_;               // fixed at load time
    std::map<std::string, std::string> values_;
};

}  // namespace gx
