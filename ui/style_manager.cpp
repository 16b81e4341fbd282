/*
 * Keeps a table of named styles and applies them to controls. The text of each requested file
 * comes back through a callback object, is parsed into plain definitions and then stored as heap
 * entries keyed by style name. Every arrival, good or bad, raises a counter, and the finish
 * callback runs when that counter equals the number of files requested. The constructor hooks the
 * singleton into Control, so a style name set on a control is looked up here and its values go
 * through the property set of the control's type.
 */
#include "ui/style_manager.h"

#include <cstring>
#include <sstream>

#include <tinyxml2.h>

#include "engine/base/log.h"
#include "engine/platform/file_utils.h"
#include "engine/ui/control.h"
#include "resource/res_load_info.h"
#include "resource/res_service.h"
#include "ui/control_factory.h"
#include "ui/control_property.h"

namespace gx {
namespace {

StyleManager* g_styleManager = nullptr;

// One per requested file; deletes itself when the service lets go of it.
class StyleFileLoadCallback : public IResourceLoadListner {
public:
    // The object keeps its own copy of the path, because the caller's list may be gone when the
    // reply comes.
    explicit StyleFileLoadCallback(std::string path) : path_(std::move(path)) {}
    void OperationCompleted(unsigned int, ResLoadInfo& info) override {
        StyleManager* styles = StyleManager::sharePropManger();
        // Both branches end in fileDone, so a failed read still moves the batch towards its end.
        if (info.status == 0) {
            styles->loadStyleByData(static_cast<const char*>(info.data), static_cast<unsigned>(info.size), path_.c_str());
        } else {
            styles->fileFailed(path_.c_str());
        }
    }
    void Free() override { delete this; }

private:
    std::string path_;
};

// A missing attribute becomes an empty text, since a std::string must not be built from null.
const char* attr(const tinyxml2::XMLElement* element, const char* name) {
    const char* value = element->Attribute(name);
    return value ? value : "";
}

}  // namespace

StyleManager* StyleManager::sharePropManger() {
    if (!g_styleManager) g_styleManager = new StyleManager();
    return g_styleManager;
}

void StyleManager::releaseInstance() {
    delete g_styleManager;
    g_styleManager = nullptr;
}

// Controls apply their style names through the manager from its first use on.
StyleManager::StyleManager() {
    styles_.max_load_factor(1.0f);
    // The hook captures nothing and reads the global, which is still null while the constructor
    // runs; a control asking then gets false.
    Control::setStyleHook([](const std::string& style, int type, Control* control) {
        return g_styleManager && g_styleManager->applyStyle(style.c_str(), type, control);
    });
}

StyleManager::~StyleManager() {
    // Unhooked before the entries go, so no control can look up a style that is being deleted.
    Control::setStyleHook(nullptr);
    Clear();
}

bool StyleManager::loadStyleByFiles(const std::vector<std::string>& files, Finished finished) {
    // The flag stays set after the batch has finished, so one manager instance accepts one batch.
    if (loading_) return false;
    loading_ = true;
    finished_ = std::move(finished);
    // The total is set before the first request, so a reply is never compared with a stale count.
    expected_ = static_cast<int>(files.size());
    loaded_ = 0;
    if (files.empty()) finished_ = nullptr;   // finished at once; there is nothing to tell
    for (const std::string& path : files) {
        ResService::getInstance()->RequestAsyncLoad(path.c_str(), hashString(path.c_str(), 0),
                                                    new StyleFileLoadCallback(path), 1, false, RequestFile, nullptr);
    }
    return true;
}

bool StyleManager::loadStyleList(Finished finished) {
    FileUtils* files = FileUtils::getInstance();
    if (!files->isFileExist(kStyleListFile)) return false;
    std::istringstream list(files->getStringFromFile(kStyleListFile));
    std::vector<std::string> paths;
    for (std::string line; std::getline(list, line);) {
        const size_t hash = line.find('#');
        // The comment is cut before the blanks are trimmed: "  ui/a.xml  # main" becomes
        // "ui/a.xml". Trimming the carriage return as well lets lists with Windows line ends work.
        if (hash != std::string::npos) line.erase(hash);
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        paths.push_back(line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
    }
    return loadStyleByFiles(paths, std::move(finished));
}

// Definitions are appended to `out`, which stays untouched on failure. The root element's name is
// not checked, and only its direct "Style" children are read.
bool StyleManager::parseStyleText(const char* text, size_t length, std::vector<StyleDefinition>& out, std::string& error) {
    tinyxml2::XMLDocument doc;
    if (!text || doc.Parse(text, length) != tinyxml2::XML_SUCCESS) {
        error = text ? doc.ErrorStr() : "no text";
        return false;
    }
    const tinyxml2::XMLElement* root = doc.FirstChildElement();
    if (!root) {
        error = "no element";
        return false;
    }
    for (const tinyxml2::XMLElement* s = root->FirstChildElement("Style"); s; s = s->NextSiblingElement("Style")) {
        StyleDefinition style{attr(s, "CtrlName"), attr(s, "StyleName"), s->GetLineNum(), {}};
        for (const tinyxml2::XMLElement* p = s->FirstChildElement("Property"); p; p = p->NextSiblingElement("Property")) {
            style.properties.emplace_back(attr(p, "Name"), attr(p, "Value"));
        }
        out.push_back(std::move(style));
    }
    return true;
}

void StyleManager::loadStyleByData(const char* text, unsigned int length, const char* source) {
    std::vector<StyleDefinition> parsed;
    std::string error;
    if (!parseStyleText(text, length, parsed, error)) {
        logFormat(LogLevel::Error, "ui", "StyleManager: style file %s cannot be parsed (%s); counted as done",
                  source ? source : "<data>", error.c_str());
    }
    ControlFactoryManager* factories = ControlFactoryManager::shareControlFactoryMgr();
    for (const StyleDefinition& def : parsed) {
        CryStackStringT<char, 64> name(def.styleName.c_str());
        // Tested before the allocation, so a duplicate costs nothing. Across files, "first" means
        // the first to arrive, which need not be the order of the list.
        if (styles_.count(name)) continue;   // the first definition wins
        auto* info = new StyleInfo();
        info->type = factories->getTypeByName(def.ctrlName.c_str());
        for (const auto& [property, value] : def.properties) {
            info->properties.insert({CryStackStringT<char, 64>(property.c_str()), CryStackStringT<char, 256>(value.c_str())});
        }
        styles_.emplace(name, info);
        // Lets HasStyleByType answer without a scan. Entries leave only all together, in Clear, so
        // a plain set is enough.
        types_.insert(info->type);
    }
    fileDone();
}

void StyleManager::fileFailed(const char* source) {
    logFormat(LogLevel::Error, "ui", "StyleManager: style file %s cannot be read; counted as done", source ? source : "");
    fileDone();
}

void StyleManager::fileDone() {
    ++loaded_;
    // With three files the first two arrivals return here and the third goes on. The callback is
    // moved out before it runs, so it runs once, and no member is touched after it.
    if (loaded_ != expected_ || !finished_) return;
    Finished finished;
    finished.swap(finished_);
    finished();
}

std::vector<std::string> StyleManager::GetStyleNameByType(int type) const {
    std::vector<std::string> names;
    for (const auto& [name, info] : styles_) {
        if (info->type == type) names.emplace_back(name.c_str());
    }
    return names;
}

// The entry still belongs to the table and is gone after Clear.
StyleInfo* StyleManager::getStyleInfo(const char* name) const {
    auto it = styles_.find(CryStackStringT<char, 64>(name ? name : ""));
    return it == styles_.end() ? nullptr : it->second;
}

bool StyleManager::applyStyle(const char* name, int type, Node* node) const {
    const StyleInfo* info = getStyleInfo(name);
    // A style made for one control type is refused for another. Once these checks pass the result
    // is true, even if the set lacks some of the properties; those are skipped.
    if (!info || info->type != type || !node) return false;
    PropertySet* set = ControlPropertyManager::sharePropManger()->getPropertySet(type);
    if (!set) return false;
    for (const auto& [property, value] : info->properties) {
        if (ControlProperty* p = set->getPropertyByName(property.c_str())) p->set(node, value.c_str());
    }
    return true;
}

// The table holds raw pointers, so the entries are deleted before it is emptied. The load counters
// stay as they are.
void StyleManager::Clear() {
    for (auto& [name, info] : styles_) delete info;
    styles_.clear();
    types_.clear();
}

}  // namespace gx
