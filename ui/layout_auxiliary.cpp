/*
 * Turns the XML text of a layout into a tree of controls. The text passes a nesting scan, then an
 * in-place parse, then a walk in which ParseLayoutRecursive and parseWindow call each other once
 * per window level. A window is created by the factory of its type, registered under its name and
 * given an owner before its own children are read, so the properties, styles and windows inside it
 * act on a control that is already in place. A copy of the text is kept for the length of the
 * build so that messages can give line numbers.
 */
#include "ui/layout_auxiliary.h"

#include <algorithm>
#include <cstring>

#include <rapidxml.hpp>

#include "engine/base/log.h"
#include "engine/nodes/node.h"
#include "engine/platform/file_utils.h"
#include "engine/ui/scroll_view.h"
#include "ui/control_factory.h"
#include "ui/control_property.h"
#include "ui/style_manager.h"

namespace gx {
namespace {

using XmlNode = rapidxml::xml_node<char>;

const char* attribute(XmlNode* element, const char* name) {
    // A missing attribute reads like an empty one, so callers need no null check. Two windows
    // without a "Name" therefore both ask for the name "", and the second is refused.
    rapidxml::xml_attribute<char>* a = element->first_attribute(name);
    return a ? a->value() : "";
}

void logWindowError(ControlLayoutAuxiliary* layout, XmlNode* element, const char* name) {
    // The element's name pointer doubles as its position in the parsed buffer, so this gives a
    // real line only while the build is running.
    logFormat(LogLevel::Error, "ui", "Parse Layout File Error!WindowName[%s] (%s:%d)", name,
              layout->getPath().empty() ? "<data>" : layout->getPath().c_str(), layout->lineOf(element->name()));
}

// Where a new control goes: the root, nowhere (a container kind), a table view's first cell, or
// the parent itself.
void attach(ControlLayoutAuxiliary* layout, Node* control, Node* parent) {
    if (!parent) {
        layout->setRootCtrl(control);
        control->setRenderGroupEnabled(true);
        return;
    }
    Node* target = parent;
    if (parent->getGUIType() == kGUIContainer) {
        target = nullptr;
    } else if (parent->getGUIType() == kGUIScrollView) {
        // The type number alone does not prove a table, so the cast decides. If it or the cell
        // lookup gives null, the layout holds the control.
        auto* table = dynamic_cast<TableView*>(parent);
        target = table ? table->cellAtIndex(0) : nullptr;
    }
    if (target) {
        target->addChild(control);
    } else {
        layout->holdDetached(control);
    }
}

void parseWindow(ControlLayoutAuxiliary* layout, XmlNode* element, Node* parent) {
    const char* name = attribute(element, "Name");
    ControlFactoryManager* factories = ControlFactoryManager::shareControlFactoryMgr();
    UIBaseFactory* factory = factories->getFactory(factories->getTypeByName(attribute(element, "Type")));
    // The name is tested first so that no control is made for one already taken. A refused window
    // is dropped with everything inside it, because the recursion below is not reached.
    Node* control = (!layout->isControlPresent(name) && factory) ? factory->CreateControl() : nullptr;
    if (!control) {
        logWindowError(layout, element, name);
        return;
    }
    layout->addControl(name, control);
    attach(layout, control, parent);
    ParseLayoutRecursive(layout, element, control);
}

void parseProperty(XmlNode* element, Node* parent) {
    // A null parent means the element sits directly in the document's container, where there is no
    // window to apply it to.
    if (!parent) return;
    PropertySet* set = ControlPropertyManager::sharePropManger()->getPropertySet(parent->getGUIType());
    ControlProperty* property = set ? set->getPropertyByName(attribute(element, "Name")) : nullptr;
    if (property) property->set(parent, attribute(element, "Value"));
}

void parseStyle(XmlNode* element, Node* parent) {
    if (!parent) return;
    StyleManager* styles = StyleManager::sharePropManger();
    if (styles->HasStyleByType(parent->getGUIType())) {
        styles->applyStyle(attribute(element, "Name"), parent->getGUIType(), parent);
    }
}

const char* skipPast(const char* p, const char* end) {
    const char* at = std::strstr(p, end);
    // Gives the last character of the end mark, since the caller resumes one further on: for
    // "<?x?><a>" that is index 4, and the search goes on at the "<" at 5. Without an end mark it
    // gives the last character of the text, which ends the scan.
    return at ? at + std::strlen(end) - 1 : p + std::strlen(p) - 1;
}

}  // namespace

bool ParseLayoutRecursive(ControlLayoutAuxiliary* layout, XmlNode* element, Node* parent) {
    if (!element) return false;
    for (XmlNode* child = element->first_node(); child; child = child->next_sibling()) {
        // Text between elements comes as data nodes, which have no name to choose by.
        if (child->type() != rapidxml::node_element) continue;
        switch (child->name()[0]) {
            case 'W': parseWindow(layout, child, parent); break;
            case 'P': parseProperty(child, parent); break;
            case 'S': parseStyle(child, parent); break;
            default: break;
        }
    }
    return true;
}

// Counts open elements the way the parser will see them: comments, CDATA, declarations and
// processing instructions are skipped whole, quoted attribute values are skipped inside tags.
// The scan jumps from mark to mark with the C library's searches: it runs before every load.
bool layoutNestingWithin(const char* text, int limit) {
    int depth = 0;
    for (const char* p = std::strchr(text, '<'); p; p = std::strchr(p + 1, '<')) {
        if (p[1] == '!' && p[2] == '-' && p[3] == '-') {
            p = skipPast(p, "-->");
        } else if (p[1] == '!' && std::strncmp(p, "<![CDATA[", 9) == 0) {
            p = skipPast(p, "]]>");
        } else if (p[1] == '?') {
            p = skipPast(p, "?>");
        } else if (p[1] == '!') {
            p = skipPast(p, ">");
        } else if (p[1] == '/') {
            // The count stops at zero: a stray closing tag would otherwise make room for one level
            // more than the limit further on.
            if (depth > 0) --depth;
        } else {
            if (++depth > limit) return false;
            const char* q = p + 1;
            for (;;) {
                // A ">" inside a quoted value does not end the tag, so each quoted value is jumped
                // over up to its matching quote.
                q += std::strcspn(q, "\"'>");
                if (*q != '"' && *q != '\'') break;
                const char* close = std::strchr(q + 1, *q);
                if (!close) return true;   // unterminated: the parser reports it
                q = close + 1;
            }
            if (!*q) return true;
            // A self-closed element gives its level back, but only after the limit test: with
            // limit 2, the c in <a><b><c/></b></a> reaches 3 and the text is refused.
            if (q[-1] == '/') --depth;
            p = q;
        }
    }
    return true;
}

ControlLayoutAuxiliary* ControlLayoutAuxiliary::create() {
    auto* layout = new ControlLayoutAuxiliary();
    layout->autorelease();
    return layout;
}

ControlLayoutAuxiliary* ControlLayoutAuxiliary::createLayoutAuxiliaryByFile(const char* path, const Loaded& loaded) {
    ControlLayoutAuxiliary* layout = create();
    layout->setPath(path);
    Data data;
    if (!path || !FileUtils::getInstance()->getDataFromFile(path, data)) return layout;
    const int length = static_cast<int>(data.size());
    // The parser and the scan both stop at a zero byte, which file data does not bring along. The
    // pointer is taken after this because appending may move the buffer.
    data.push_back(0);
    if (layout->createLayoutAuxiliaryByData(data.data(), length) && loaded) {
        loaded(layout);
    }
    return layout;
}

bool ControlLayoutAuxiliary::createLayoutAuxiliaryByData(unsigned char* text, int length) {
    (void)length;
    if (!text) return false;
    char* chars = reinterpret_cast<char*>(text);
    const char* where = path_.empty() ? "<data>" : path_.c_str();
    if (!layoutNestingWithin(chars, kMaxDepth)) {
        logFormat(LogLevel::Error, "ui", "ControlLayoutAuxiliary: createLayoutAuxiliaryByData parse error: %s nests deeper than %d",
                  where, kMaxDepth);
        return false;
    }
    // Copied before parsing because the parser writes terminators into the buffer. In a tag with a
    // line break right after its name, that break is overwritten and could no longer be counted.
    original_ = chars;
    rapidxml::xml_document<char> doc;
    try {
        doc.parse<0>(chars);
    } catch (const rapidxml::parse_error& e) {
        const char* at = e.where<char>();
        parsed_ = chars;
        logFormat(LogLevel::Error, "ui", "ControlLayoutAuxiliary: createLayoutAuxiliaryByData parse error: %s:%d: %s", where,
                  at ? lineOf(at) : 0, e.what());
        parsed_ = nullptr;
        original_.clear();
        return false;
    }
    parsed_ = chars;
    // The name of the first element is not looked at, only its children are built. Without any
    // element nothing is built, and the result is still true.
    ParseLayoutRecursive(this, doc.first_node(), nullptr);
    parsed_ = nullptr;
    original_.clear();
    return true;
}

int ControlLayoutAuxiliary::lineOf(const char* at) const {
    if (!parsed_ || !at || at < parsed_) return 0;
    const size_t offset = std::min(static_cast<size_t>(at - parsed_), original_.size());
    return 1 + static_cast<int>(std::count(original_.begin(), original_.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

ControlLayoutAuxiliary::~ControlLayoutAuxiliary() {
    for (Node* node : detached_) node->release();
    if (root_) root_->release();
}

// A new root replaces the old one, whose controls go with it: their names are dropped so that no
// entry outlives its control.
void ControlLayoutAuxiliary::setRootCtrl(Node* node) {
    if (node == root_) return;
    // Retained before the old root is released, since the new root may be a node of the old tree
    // and would go with it.
    if (node) node->retain();
    if (root_) {
        // Has to run before the release, as it follows parent pointers through the old tree.
        forgetControlsUnder(root_);
        root_->release();
    }
    root_ = node;
}

void ControlLayoutAuxiliary::forgetControlsUnder(Node* root) {
    for (auto it = controls_.begin(); it != controls_.end();) {
        bool under = false;
        // The walk starts at the control itself, so the root's own name goes too. Held controls
        // have no parent leading to the root and keep their entries.
        for (Node* n = it->second; n && !under; n = n->getParent()) under = n == root;
        it = under ? controls_.erase(it) : std::next(it);
    }
}

void ControlLayoutAuxiliary::holdDetached(Node* node) {
    node->retain();
    detached_.push_back(node);
}

void ControlLayoutAuxiliary::addControl(const char* name, Node* node) {
    if (name && node) controls_.emplace(CryStackStringT<char, 64>(name), node);
}

Node* ControlLayoutAuxiliary::getControl(const char* name) const {
    auto it = controls_.find(CryStackStringT<char, 64>(name ? name : ""));
    return it == controls_.end() ? nullptr : it->second;
}

bool ControlLayoutAuxiliary::removeControl(const char* name) {
    return controls_.erase(CryStackStringT<char, 64>(name ? name : "")) > 0;
}

}  // namespace gx
