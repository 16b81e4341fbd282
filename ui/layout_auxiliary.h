// A layout: the controls built from one XML layout file, by name, and the root control. The root
// keeps the tree alive; the names are not retained (the tree owns the controls). Scripts attach
// the root to a scene themselves, so a layout that fails to build is never in a scene.
//
// Layout files: the document's first element is a container; in it, elements beginning with W
// are windows (attributes "Type", a layout type name, and "Name", unique in the layout), with P
// (property: "Name", "Value") and S (style: "Name") elements applying to the window they are in,
// in document order. Other elements are ignored.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/ref.h"
#include "foundation/cry_stack_string.h"
#include "foundation/string_hash.h"

namespace rapidxml {
template <class Ch>
class xml_node;
}

namespace gx {

class Node;

class ControlLayoutAuxiliary : public Ref {
public:
    using Loaded = std::function<void(ControlLayoutAuxiliary* layout)>;
    // Deeper layouts are refused before parsing (the parser and the builder recurse per level).
    static constexpr int kMaxDepth = 128;

    static ControlLayoutAuxiliary* create();
    // Reads and builds the file; `loaded` runs when it was built. The layout comes back either way
    // (empty when the file could not be read or parsed).
    static ControlLayoutAuxiliary* createLayoutAuxiliaryByFile(const char* path, const Loaded& loaded);
    // Parses the zero-terminated text in place (the buffer is changed) and builds the layout.
    bool createLayoutAuxiliaryByData(unsigned char* text, int length);
    ~ControlLayoutAuxiliary() override;

    virtual Node* getRootCtrl() const { return root_; }
    virtual void setRootCtrl(Node* node);

    void addControl(const char* name, Node* node);   // the first registration of a name wins
    Node* getControl(const char* name) const;
    bool isControlPresent(const char* name) const { return getControl(name) != nullptr; }
    bool removeControl(const char* name);
    void removeAllControl() { controls_.clear(); }
    size_t getControlCount() const { return controls_.size(); }

    const std::string& getPath() const { return path_; }
    void setPath(const char* path) { path_ = path ? path : ""; }
    // Line of a parsed element in the file (1-based), for messages; 0 when unknown.
    int lineOf(const char* at) const;
    // Keeps a control that a layout creates but does not attach (under a container kind).
    void holdDetached(Node* node);

private:
    ControlLayoutAuxiliary() = default;
    void forgetControlsUnder(Node* root);

    std::unordered_map<CryStackStringT<char, 64>, Node*, StrKeyHash> controls_;
    std::string path_;
    Node* root_ = nullptr;               // retained
    std::vector<Node*> detached_;        // retained
    const char* parsed_ = nullptr;       // the buffer being built from, while building
    std::string original_;               // its text before the in-place parse, while building
};

// Builds the children of `element` under `parent` (null: the top level). False only when the
// element is missing.
bool ParseLayoutRecursive(ControlLayoutAuxiliary* layout, rapidxml::xml_node<char>* element, Node* parent);

// Whether no element of the text nests deeper than `limit` (a scan before parsing).
bool layoutNestingWithin(const char* text, int limit);

}  // namespace gx
