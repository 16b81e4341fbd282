// Styles: named lists of property values for one control kind, loaded from style files and
// applied through the control kind's property set. Entries apply in name order; of equal names
// the one defined first applies last (so it wins).
//
// Style files (XML): a container element holding "Style" elements ("CtrlName": a layout type
// name, "StyleName": unique), each holding "Property" elements ("Name", "Value"). The first
// definition of a style name wins.
//
// Where they live: the content lists its style files in "ui/styles.lst" (one path per line, '#'
// starts a comment). The shell starts loading them at start-up, after the script API is in and
// before the "main" script runs; they arrive through the resource service over the first frames,
// and when every file is done (a file that cannot be read or parsed is logged and counted as
// done) the finish callback runs. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/cry_stack_string.h"
#include "foundation/string_hash.h"
#include "foundation/vector_map.h"
#include "foundation/vector_set.h"

namespace gx {

class Node;

struct StyleInfo {
    int type = 0;
    VectorMap<CryStackStringT<char, 64>, CryStackStringT<char, 256>> properties;
};

// One style element as written, for checking tools.
struct StyleDefinition {
    std::string ctrlName;
    std::string styleName;
    int line = 0;
    std::vector<std::pair<std::string, std::string>> properties;
};

class StyleManager {
public:
    using Finished = std::function<void()>;
    static constexpr const char* kStyleListFile = "ui/styles.lst";

    static StyleManager* sharePropManger();
    static void releaseInstance();
    ~StyleManager();

    // Starts loading every file; false (and nothing requested) when a load was started before.
    bool loadStyleByFiles(const std::vector<std::string>& files, Finished finished);
    // Reads the style list of the content and loads it; false when there is no list.
    bool loadStyleList(Finished finished);
    // Adds the styles of one file's text; counts the file as done even when it does not parse.
    void loadStyleByData(const char* text, unsigned int length, const char* source = nullptr);
    // A requested file that could not be read: logged and counted as done.
    void fileFailed(const char* source);
    bool isLoadFinish() const { return loading_ && loaded_ == expected_; }

    bool HasStyleByType(int type) const { return types_.find(type) != types_.end(); }
    std::vector<std::string> GetStyleNameByType(int type) const;
    StyleInfo* getStyleInfo(const char* name) const;
    bool applyStyle(const char* name, int type, Node* node) const;
    void Clear();

    // Parses a style file's text without keeping it; false with `error` when it is not XML.
    static bool parseStyleText(const char* text, size_t length, std::vector<StyleDefinition>& out, std::string& error);

private:
    StyleManager();
    void fileDone();

    std::unordered_map<CryStackStringT<char, 64>, StyleInfo*, StrKeyHash> styles_;   // owned
    VectorSet<int> types_;
    Finished finished_;
    bool loading_ = false;
    int expected_ = 0;
    int loaded_ = 0;
};

}  // namespace gx
