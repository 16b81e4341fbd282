/*
 * Serves named text properties for each kind of control. A caller gets the shared manager, asks it
 * for the set of a GUI type, and passes a node and a property name to that set, which finds the
 * property and lets it convert between text and the control's own value. An unknown or null name
 * reads as an empty string or false, and writing to it does nothing. The manager owns the sets and
 * each set owns its properties, so releasing the manager frees them all.
 */
#include "ui/control_property.h"

#include <algorithm>

#include "engine/base/log.h"
#include "ui/property_sets.h"

namespace gx {

ControlProperty::ControlProperty(const char* name, const char* help, const char* defaultText, bool saved)
    : name_(name), help_(help), defaultText_(defaultText), saved_(saved) {}

bool ControlProperty::accepts(const char* text) const {
    // An option has to equal one of the listed choices exactly, with null counted as empty text;
    // other formats are checked by the converter alone.
    if (format_ != ValueFormat::Option) return StrConv::isValid(format_, text);
    const std::vector<std::string> options = getOptionSelect();
    return std::find(options.begin(), options.end(), text ? text : "") != options.end();
}

PropertySet::~PropertySet() { clearProperties(); }

void PropertySet::addProperty(ControlProperty* property) {
    if (!property) {
        logFormat(LogLevel::Error, "ui", "The given Property object pointer is invalid.");
        return;
    }
    const std::string_view name(property->getName());
    // The first property of a name stays. The set already owns the rejected one and deletes it, so
    // the caller must not use the pointer afterwards.
    if (properties_.count(name)) {
        logFormat(LogLevel::Error, "ui", "Property %s already exists in the PropertySet.", property->getName());
        delete property;
        return;
    }
    properties_.emplace(name, property);
    order_.push_back(PropName(property->getName()));
}

void PropertySet::removeProperty(const char* name) {
    auto it = properties_.find(std::string_view(name ? name : ""));
    if (it == properties_.end()) return;
    ControlProperty* property = it->second;
    // The map key views the name inside the property, so the entry goes before the property is
    // deleted; the line after still reads that name.
    properties_.erase(it);
    order_.erase(std::find(order_.begin(), order_.end(), PropName(property->getName())));
    delete property;
}

void PropertySet::clearProperties() {
    for (auto& [name, property] : properties_) delete property;
    properties_.clear();
    order_.clear();
}

ControlProperty* PropertySet::getPropertyByName(const char* name) const {
    auto it = properties_.find(std::string_view(name ? name : ""));
    return it == properties_.end() ? nullptr : it->second;
}

std::vector<std::string> PropertySet::getPropertyNameArray() const {
    std::vector<std::string> names;
    for (const PropName& name : order_) names.emplace_back(name.c_str());
    return names;
}

std::string PropertySet::getProperty(Node* node, const char* name) const {
    ControlProperty* property = getPropertyByName(name);
    return property ? property->get(node) : "";
}

void PropertySet::setProperty(Node* node, const char* name, const char* text) const {
    if (ControlProperty* property = getPropertyByName(name)) property->set(node, text ? text : "");
}

bool PropertySet::isPropertyDefault(Node* node, const char* name) const {
    ControlProperty* property = getPropertyByName(name);
    return property && property->isDefault(node);
}

std::string PropertySet::getPropertyHelp(const char* name) const {
    ControlProperty* property = getPropertyByName(name);
    return property ? property->getHelp() : "";
}

bool PropertySet::isPropertyWriteXml(const char* name) const {
    ControlProperty* property = getPropertyByName(name);
    return property && property->isWriteXml();
}

std::string PropertySet::getPropertyDefault(const char* name) const {
    ControlProperty* property = getPropertyByName(name);
    return property ? property->getDefault() : "";
}

namespace {
ControlPropertyManager* g_propertyManager = nullptr;
}

ControlPropertyManager* ControlPropertyManager::sharePropManger() {
    // The pointer is stored before Init runs, so a call back into this function during Init gets
    // the same manager.
    if (!g_propertyManager) {
        g_propertyManager = new ControlPropertyManager();
        g_propertyManager->Init();
    }
    return g_propertyManager;
}

void ControlPropertyManager::releaseInstance() {
    delete g_propertyManager;
    g_propertyManager = nullptr;
}

ControlPropertyManager::~ControlPropertyManager() {
    for (auto& [type, set] : sets_) delete set;
}

void ControlPropertyManager::Init() {
    const std::pair<int, PropertySet*> sets[] = {
        {1, new ControlPropertySet()},  {16, new NodePropertySet()},      {2, new SpritePropertySet()},
        {3, new LabelTTFPropertySet()}, {4, new Scale9SpritePropertySet()}, {5, new ButtonPropertySet()},
        {6, new CheckButtonPropertySet()}, {7, new RadioButtonPropertySet()}, {8, new RadioButtonExPropertySet()},
        {11, new SliderPropertySet()},  {10, new SwitchPropertySet()},     {9, new EditboxPropertySet()},
        {12, new ScrollViewPropertySet()},
    };
    for (const auto& [type, set] : sets) sets_.emplace(type, set);
    // The map has no fixed order, so one set's Init cannot count on another's having run.
    for (auto& [type, set] : sets_) set->Init();
    // Comes after Init, which creates the property. Only the plain control's set changes, because
    // the other sets hold their own property objects.
    if (ControlProperty* touch = sets_[1]->getPropertyByName("TouchEnabled")) touch->setDefault("false");
}

PropertySet* ControlPropertyManager::getPropertySet(int guiType) const {
    auto it = sets_.find(guiType);
    return it == sets_.end() ? nullptr : it->second;
}

}  // namespace gx
