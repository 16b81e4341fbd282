/*
 * Checks style and layout texts without creating a control, and collects what it finds as issues
 * with file and line. A layout goes through the same nesting scan and parser as in a real load,
 * then checkChildren walks its elements, passing down the control type of the enclosing window so
 * that properties and styles can be tested against it. Styles are looked up among those registered
 * so far, so style files have to be added before the layouts that use them.
 */
#include "ui/layout_check.h"

#include <algorithm>
#include <set>

#include <rapidxml.hpp>

#include "ui/control_factory.h"
#include "ui/control_property.h"
#include "ui/layout_auxiliary.h"
#include "ui/style_manager.h"

namespace gx {
namespace {

using XmlNode = rapidxml::xml_node<char>;

// One layout file being checked: the text before parsing gives the lines.
struct Walk {
    // The references point at the arguments and locals of checkLayout, so a Walk must not outlive
    // that call.
    const std::string& file;
    const std::string& original;
    const char* buffer;
    const std::unordered_map<std::string, int>& styles;
    std::vector<LayoutIssue>& issues;
    // One set for the whole file, because a name has to be unique across all levels and not just
    // among siblings.
    std::set<std::string> names;
    int windows = 0;

    int lineOf(const char* at) const {
        const size_t offset = std::min(static_cast<size_t>(at - buffer), original.size());
        // Lines are counted in the untouched text, as the parser overwrites characters of the
        // buffer, line breaks among them. The offset is the same in both.
        return 1 + static_cast<int>(std::count(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
    }
    void add(XmlNode* at, const std::string& message) { issues.push_back({file, lineOf(at->name()), message}); }
};

const char* attribute(XmlNode* element, const char* name) {
    rapidxml::xml_attribute<char>* a = element->first_attribute(name);
    return a ? a->value() : "";
}

void checkStyle(Walk& walk, XmlNode* at, const std::string& style, int type) {
    auto it = walk.styles.find(style);
    if (it == walk.styles.end()) {
        // A style fits only the one control type it was registered with, so a known name can still
        // be wrong here.
        walk.add(at, "unknown style '" + style + "'");
    } else if (it->second != type) {
        walk.add(at, "style '" + style + "' is not for " +
                         ControlFactoryManager::shareControlFactoryMgr()->getNameByType(type));
    }
}

void checkProperty(Walk& walk, XmlNode* at, int type) {
    const std::string name = attribute(at, "Name"), value = attribute(at, "Value");
    PropertySet* set = ControlPropertyManager::sharePropManger()->getPropertySet(type);
    ControlProperty* property = set ? set->getPropertyByName(name.c_str()) : nullptr;
    if (!property) {
        walk.add(at, "unknown property '" + name + "' for " + ControlFactoryManager::shareControlFactoryMgr()->getNameByType(type));
    } else if (name == "Style") {
        // The value of this property is a style name, so it is looked up like an S element instead
        // of being tested for conversion. An empty value passes.
        if (!value.empty()) checkStyle(walk, at, value, type);
    } else if (!property->accepts(value.c_str())) {
        walk.add(at, "value '" + value + "' of property '" + name + "' does not convert");
    }
}

void checkChildren(Walk& walk, XmlNode* element, int parentType) {
    ControlFactoryManager* factories = ControlFactoryManager::shareControlFactoryMgr();
    for (XmlNode* child = element->first_node(); child; child = child->next_sibling()) {
        if (child->type() != rapidxml::node_element) continue;
        const char letter = child->name()[0];
        if (letter == 'W') {
            const std::string type = attribute(child, "Type"), name = attribute(child, "Name");
            const int guiType = factories->getTypeByName(type.c_str());
            // Type 0 stands for an unknown type name. Neither this branch nor the next goes into
            // the window, so nothing inside a refused window is reported.
            if (!guiType || !factories->getFactory(guiType)) {
                walk.add(child, "unknown type name '" + type + "' of window '" + name + "'");
            } else if (!walk.names.insert(name).second) {
                // The type was tested first, so a window of unknown type does not take its name: a
                // later valid window of that name is no duplicate.
                walk.add(child, "duplicate control name '" + name + "'");
            } else {
                ++walk.windows;
                checkChildren(walk, child, guiType);
            }
        } else if ((letter == 'P' || letter == 'S') && !parentType) {
            // The parent type is 0 only directly under the document's first element, since the
            // recursion passes on nonzero types alone.
            walk.add(child, std::string(letter == 'P' ? "property" : "style") + " outside a window is ignored");
        } else if (letter == 'P') {
            checkProperty(walk, child, parentType);
        } else if (letter == 'S') {
            checkStyle(walk, child, attribute(child, "Name"), parentType);
        }
    }
}

}  // namespace

bool LayoutChecker::addStyleFile(const std::string& file, const std::string& text) {
    std::vector<StyleDefinition> styles;
    std::string error;
    if (!StyleManager::parseStyleText(text.c_str(), text.size(), styles, error)) {
        issues_.push_back({file, 0, "not a style file: " + error});
        return false;
    }
    for (const StyleDefinition& style : styles) {
        const int type = ControlFactoryManager::shareControlFactoryMgr()->getTypeByName(style.ctrlName.c_str());
        // An unknown control name is reported, but the remaining styles of the file are still
        // registered.
        if (!type) issues_.push_back({file, style.line, "unknown CtrlName '" + style.ctrlName + "'"});
        addStyle(style.styleName, type);
    }
    return true;
}

int LayoutChecker::checkLayout(const std::string& file, const std::string& text) {
    // Issues pile up over all files checked, so this file's own count is the difference at the
    // end. The early exits add exactly one issue and return 1.
    const size_t before = issues_.size();
    if (!layoutNestingWithin(text.c_str(), ControlLayoutAuxiliary::kMaxDepth)) {
        issues_.push_back({file, 0, "elements nest deeper than " + std::to_string(ControlLayoutAuxiliary::kMaxDepth)});
        return 1;
    }
    std::vector<char> buffer(text.begin(), text.end());
    // Appended before the Walk takes the buffer's address, as growing the vector may move it.
    buffer.push_back(0);
    rapidxml::xml_document<char> doc;
    Walk walk{file, text, buffer.data(), styles_, issues_, {}, 0};
    try {
        doc.parse<0>(buffer.data());
    } catch (const rapidxml::parse_error& e) {
        const char* at = e.where<char>();
        issues_.push_back({file, at ? walk.lineOf(at) : 0, std::string("not XML: ") + e.what()});
        return 1;
    }
    if (!doc.first_node()) {
        issues_.push_back({file, 0, "no element"});
        return 1;
    }
    checkChildren(walk, doc.first_node(), 0);
    windows_ += walk.windows;
    return static_cast<int>(issues_.size() - before);
}

}  // namespace gx
