/*
 * Keeps settings as text in a map, backed by one XML file in the writable directory. The typed
 * getters go through findValue and the setters through setValue, and both read the file on first
 * use. A change rewrites the whole file at once; dirty_ stays set when that fails, so a later
 * change or flush tries again. One mutex guards the map and its flags, another the shared
 * instance.
 */
#include "engine/platform/user_default.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <tinyxml2.h>

#include "engine/base/log.h"
#include "engine/platform/file_utils.h"

namespace gx {

namespace {

// <UserDefault><entry key="mapVersion" value="3"/>...</UserDefault>. Keys and values are
// attributes so that any text survives, whatever characters it holds.
constexpr const char* kFileName = "UserDefault.xml";
constexpr const char* kRootElement = "UserDefault";
constexpr const char* kEntryElement = "entry";

UserDefault* g_instance = nullptr;
std::mutex g_instanceMutex;

// The whole text must be a number within int: "12x" fails because parsing stops at the x, and
// "3000000000" is above INT_MAX. The empty check is needed since strtol would turn "" into 0. On
// failure value is left untouched.
bool parseInt(const std::string& text, int& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < INT_MIN || parsed > INT_MAX) return false;
    value = static_cast<int>(parsed);
    return true;
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

UserDefault* UserDefault::getInstance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance) g_instance = new UserDefault();
    return g_instance;
}

// Pending changes are flushed before the delete. Pointers from getInstance dangle afterwards,
// while the next getInstance builds a new object that reads the file again.
void UserDefault::destroyInstance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance) return;
    g_instance->flush();
    delete g_instance;
    g_instance = nullptr;
}

std::string UserDefault::getFilePath() {
    return FileUtils::getInstance()->getWritablePath() + kFileName;
}

// --- typed access ---------------------------------------------------------------------------

int UserDefault::getIntegerForKey(const std::string& key, int defaultValue) {
    std::string text;
    int value;
    // value is read only after parseInt has set it; a missing key or text such as "abc" gives the
    // default.
    return findValue(key, text) && parseInt(text, value) ? value : defaultValue;
}

void UserDefault::setIntegerForKey(const std::string& key, int value) {
    setValue(key, std::to_string(value));
}

// Only the exact words count: a key stored as the integer 1 holds "1" and gives the default.
bool UserDefault::getBoolForKey(const std::string& key, bool defaultValue) {
    std::string text;
    if (!findValue(key, text)) return defaultValue;
    if (text == "true") return true;
    if (text == "false") return false;
    return defaultValue;
}

void UserDefault::setBoolForKey(const std::string& key, bool value) {
    setValue(key, value ? "true" : "false");
}

std::string UserDefault::getStringForKey(const std::string& key, const std::string& defaultValue) {
    std::string text;
    return findValue(key, text) ? text : defaultValue;
}

void UserDefault::setStringForKey(const std::string& key, const std::string& value) {
    setValue(key, value);
}

bool UserDefault::hasKey(const std::string& key) {
    std::string text;
    return findValue(key, text);
}

bool UserDefault::findValue(const std::string& key, std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    auto it = values_.find(key);
    if (it == values_.end()) return false;
    // Copied out under the lock, so callers can parse the text after it is released.
    text = it->second;
    return true;
}

void UserDefault::setValue(const std::string& key, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    auto it = values_.find(key);
    // Setting an equal value costs no write, unless an earlier save failed: then even the same
    // value tries the file again.
    if (it != values_.end() && it->second == text && !dirty_) return;
    values_[key] = text;
    dirty_ = true;
    saveLocked();
}

void UserDefault::deleteValueForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    if (values_.erase(key) == 0 && !dirty_) return;
    dirty_ = true;
    saveLocked();
}

// --- the file -------------------------------------------------------------------------------

bool UserDefault::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    // path_ is not set until loading, so there is nothing to save to yet.
    if (!loaded_) return true;   // nothing was read, so nothing changed
    return !dirty_ || saveLocked();
}

void UserDefault::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Loading first sets path_ and loaded_; otherwise a later access could read back entries from
    // a file that was not removed.
    loadLocked();
    values_.clear();
    FileUtils::getInstance()->removeFile(path_);
    // If the file could not be removed, the next flush overwrites it with no entries.
    dirty_ = fileExists(path_);
}

// The caller must hold mutex_, here and in saveLocked; neither takes it, as std::mutex cannot be
// locked twice by one thread.
void UserDefault::loadLocked() {
    if (loaded_) return;
    // Set before reading, so a missing or damaged file is tried only once.
    loaded_ = true;
    path_ = getFilePath();
    if (!fileExists(path_)) return;

    tinyxml2::XMLDocument doc;
    tinyxml2::XMLError error = doc.LoadFile(path_.c_str());
    const tinyxml2::XMLElement* root = doc.RootElement();
    // The order matters: root is null when there is no root element, so it is tested before Name()
    // is called.
    if (error != tinyxml2::XML_SUCCESS || !root || std::string(root->Name()) != kRootElement) {
        GXLOGE("UserDefault: damaged settings file %s (%s), starting with no settings", path_.c_str(),
               error != tinyxml2::XML_SUCCESS ? doc.ErrorStr() : "unexpected root element");
        return;
    }
    for (const tinyxml2::XMLElement* entry = root->FirstChildElement(kEntryElement); entry;
         entry = entry->NextSiblingElement(kEntryElement)) {
        const char* key = entry->Attribute("key");
        const char* value = entry->Attribute("value");
        // Entries lacking either attribute are skipped; for a repeated key the last one wins.
        if (key && value) values_[key] = value;
    }
}

bool UserDefault::saveLocked() {
    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration());
    // The document owns the elements it creates and frees them when it goes out of scope.
    tinyxml2::XMLElement* root = doc.NewElement(kRootElement);
    doc.InsertEndChild(root);
    for (const auto& [key, value] : values_) {
        tinyxml2::XMLElement* entry = doc.NewElement(kEntryElement);
        entry->SetAttribute("key", key.c_str());
        entry->SetAttribute("value", value.c_str());
        root->InsertEndChild(entry);
    }
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    bool ok = FileUtils::getInstance()->writeStringToFile(printer.CStr(), path_);
    if (!ok) GXLOGE("UserDefault: cannot save settings to %s", path_.c_str());
    dirty_ = !ok;
    return ok;
}

}  // namespace gx
