// Control properties: every control kind (GUI type) has a set of named properties whose values
// are text. A property converts the text by its format and calls the control's own setter, and
// reads the current value back as text. Sets inherit: each set's Init runs its base's Init first,
// and every set holds its own property objects.
//
// A property casts the node to the control kind of its set without checking: callers pass only
// nodes whose GUI type is the set's. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/cry_stack_string.h"
#include "foundation/string_hash.h"
#include "ui/str_conv.h"

namespace gx {

class Node;
using PropName = CryStackStringT<char, 64>;

class ControlProperty {
public:
    enum ShowKind { kShowText = 0, kShowBool = 1, kShowOption = 2, kShowImage = 3, kShowStyle = 4 };
    enum Level { kLevelNode = 0, kLevelControl = 1, kLevelSpecific = 2 };

    ControlProperty(const char* name, const char* help, const char* defaultText, bool saved);
    virtual ~ControlProperty() = default;

    virtual int getShowType() const { return showKind_; }
    virtual int getClassType() const { return level_; }
    virtual std::vector<std::string> getOptionSelect() const { return {}; }
    virtual std::string get(Node* node) const = 0;
    virtual void set(Node* node, const char* text) const = 0;
    virtual bool isDefault(Node* node) const { return get(node) == defaultText_.c_str(); }
    virtual void setDefault(const char* text) { defaultText_ = text; }
    virtual bool isWriteXml() const { return saved_; }
    virtual const char* getDefault() const { return defaultText_.c_str(); }
    const char* getName() const { return name_.c_str(); }
    const char* getHelp() const { return help_.c_str(); }

    // The text form this property reads, for checking tools.
    ValueFormat getFormat() const { return format_; }
    // Whether `text` is a value this property takes as written.
    bool accepts(const char* text) const;

    void setMeta(ValueFormat format, int showKind, int level) {
        format_ = format;
        showKind_ = showKind;
        level_ = level;
    }

private:
    PropName name_;
    PropName help_;
    PropName defaultText_;
    bool saved_;
    int showKind_ = 0;
    int level_ = 0;
    ValueFormat format_ = ValueFormat::Text;
};

class PropertySet {
public:
    virtual ~PropertySet();
    virtual void Init() = 0;
    virtual std::string getProperty(Node* node, const char* name) const;
    virtual void setProperty(Node* node, const char* name, const char* text) const;
    virtual bool isPropertyDefault(Node* node, const char* name) const;

    void addProperty(ControlProperty* property);   // takes ownership
    void removeProperty(const char* name);
    void clearProperties();
    bool isPropertyPresent(const char* name) const { return getPropertyByName(name) != nullptr; }
    ControlProperty* getPropertyByName(const char* name) const;
    std::vector<std::string> getPropertyNameArray() const;   // in the order they were added
    std::string getPropertyHelp(const char* name) const;
    bool isPropertyWriteXml(const char* name) const;
    std::string getPropertyDefault(const char* name) const;

private:
    // Keys view the names the properties own (zero-terminated), so a lookup copies nothing.
    struct NameHash {
        size_t operator()(std::string_view name) const { return hashString(name.data(), 0); }
    };
    std::unordered_map<std::string_view, ControlProperty*, NameHash> properties_;   // owned
    std::vector<PropName> order_;
};

// The set of each GUI type, made on first use. Types without a set (13, 14, unknown) give null.
class ControlPropertyManager {
public:
    static ControlPropertyManager* sharePropManger();
    static void releaseInstance();
    PropertySet* getPropertySet(int guiType) const;
    ~ControlPropertyManager();

private:
    ControlPropertyManager() = default;
    void Init();
    std::unordered_map<int, PropertySet*> sets_;   // owned
};

}  // namespace gx
