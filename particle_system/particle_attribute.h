// The settings interface of emitters, affectors and renderers, and the key tables that drive
// their SetAttribute, GetAttribute and SaveScript from one list per class.
//
// A key is the case-insensitive 32-bit hashString of the element name, so Emission_Rate and
// emission_rate are one key. A table lists, in the writer's order, each key with how to read it,
// how to write it (none: accepted, never written) and when it is at its default (not written).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "foundation/string_hash.h"
#include "particle_system/particle_helper.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace gx {

class DynamicAttribute;

class ParticleAttribute {
public:
    virtual ~ParticleAttribute() = default;
    // True when the key was recognised.
    virtual bool SetAttribute(unsigned key, const char* value) = 0;
    virtual bool GetAttribute(const char* name, char* out, size_t size) const = 0;
    // Takes ownership when it returns true; otherwise the caller still owns the attribute.
    virtual bool SetDynAttrib(unsigned key, DynamicAttribute* attribute) {
        (void)key;
        (void)attribute;
        return false;
    }
    virtual void SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const = 0;
};

// Copies text into out (at most size - 1 characters and a terminator).
void CopyText(const char* text, char* out, size_t size);
// Appends <name>text</name> to parent.
void AddTextElement(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* parent, const char* name, const char* text);
// Appends <dyn type="key" dyn_type="..."> with the attribute's children.
void AddDynElement(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* parent, const char* key,
                   const DynamicAttribute* attribute);

template <class T>
struct KeyEntry {
    const char* name;
    void (*set)(T&, const char*);
    ValueText (*get)(const T&);   // null: accepted, never written
    bool (*isDefault)(const T&);  // null: always written
};

template <class T>
class KeyTable {
public:
    KeyTable(std::initializer_list<KeyEntry<T>> entries) {
        for (const KeyEntry<T>& e : entries) entries_.emplace_back(hashString(e.name, 0), e);
    }
    bool Set(T& target, unsigned key, const char* text) const {
        for (const auto& e : entries_) {
            if (e.first == key) {
                e.second.set(target, text ? text : "");
                return true;
            }
        }
        return false;
    }
    bool Get(const T& target, const char* name, char* out, size_t size) const {
        const uint32_t key = hashString(name, 0);
        for (const auto& e : entries_) {
            if (e.first == key && e.second.get) {
                CopyText(e.second.get(target).c_str(), out, size);
                return true;
            }
        }
        return false;
    }
    void Save(const T& target, tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* parent) const {
        for (const auto& e : entries_) {
            if (!e.second.get || (e.second.isDefault && e.second.isDefault(target))) continue;
            AddTextElement(doc, parent, e.second.name, e.second.get(target).c_str());
        }
    }

private:
    std::vector<std::pair<uint32_t, KeyEntry<T>>> entries_;
};

}  // namespace gx
