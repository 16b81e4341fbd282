/*
 * Supplies the text copy and the two element writers that the key tables and the settings classes
 * use to report and save their values.
 */
#include "particle_system/particle_attribute.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "particle_system/dynamic_attribute.h"

namespace gx {

void CopyText(const char* text, char* out, size_t size) {
    if (!out || size == 0) return;
    // Null text counts as empty. With size 4, "abcdef" is cut to "abc", leaving room for the
    // terminator.
    const size_t n = text ? std::min(std::strlen(text), size - 1) : 0;
    if (n) std::memcpy(out, text, n);
    out[n] = '\0';
}

// An element whose text is empty or only blanks reads as no element at all, so none is written.
void AddTextElement(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* parent, const char* name, const char* text) {
    bool blank = true;
    // The cast matters because isspace is undefined for negative char values. Null text skips the
    // loop and stays blank.
    for (const char* c = text; c && *c && blank; ++c) blank = std::isspace(static_cast<unsigned char>(*c)) != 0;
    if (blank) return;
    tinyxml2::XMLElement* element = doc->NewElement(name);
    element->SetText(text);
    parent->InsertEndChild(element);
}

void AddDynElement(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* parent, const char* key,
                   const DynamicAttribute* attribute) {
    tinyxml2::XMLElement* element = doc->NewElement("dyn");
    element->SetAttribute("type", key);
    attribute->SaveScript(doc, element);
    parent->InsertEndChild(element);
}

}  // namespace gx
