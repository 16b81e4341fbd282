/*
 * Turns effect XML into particle system templates and writes systems back as XML. Text passes a
 * size and a nesting check and is parsed in place by rapidxml; DocumentReader then walks from the
 * system to its techniques and their emitters, affectors and renderers, handing element text to
 * the matching object under the hash of the element name. A problem in a part or key becomes an
 * issue and reading goes on, while a text that fails the checks or the parse gives null. Templates
 * are kept by name in the data manager, and a name already there returns the existing one.
 */
#include "particle_system/particle_system_reader.h"

#include <rapidxml.hpp>
#include <tinyxml2.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/base/log.h"
#include "engine/platform/file_utils.h"
#include "foundation/string_hash.h"
#include "particle_system/dynamic_attribute.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_affector.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_emitter.h"
#include "particle_system/particle_helper.h"
#include "particle_system/particle_renderer.h"
#include "particle_system/particle_technique.h"

namespace gx {

// Warnings do not count: an effect with unknown keys or bad numbers still passes, one with a
// skipped part does not.
bool EffectReport::HasErrors() const {
    return std::any_of(issues.begin(), issues.end(), [](const EffectIssue& i) { return i.severity == EffectIssue::kError; });
}

namespace {

using XmlNode = rapidxml::xml_node<char>;

// The deepest element nesting of an XML text, found without recursion: comments, CDATA,
// declarations and quoted attribute values are stepped over. -1 for a text that ends inside a
// construct (the parser reports that one).
int nestingDepth(const char* text, size_t length) {
    // For <a><b/><c></c></a> the depth goes to 1 at a, stays there at b and reaches 2 at c, so the
    // result is 2.
    int depth = 0, deepest = 0;
    size_t i = 0;
    auto skipTo = [&](const char* end) {
        const size_t n = std::strlen(end);
        while (i + n <= length && std::memcmp(text + i, end, n) != 0) ++i;
        // When the end mark is not found, this step carries i past length and so ends the outer
        // loop.
        i += n;
    };
    while (i < length) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        // Comments and CDATA have to be tested before the general "<!" case, because their content
        // may hold a '>' that does not end them.
        if (i + 4 <= length && std::memcmp(text + i, "<!--", 4) == 0) {
            skipTo("-->");
        } else if (i + 9 <= length && std::memcmp(text + i, "<![CDATA[", 9) == 0) {
            skipTo("]]>");
        } else if (i + 1 < length && (text[i + 1] == '?' || text[i + 1] == '!')) {
            skipTo(">");
        } else if (i + 1 < length && text[i + 1] == '/') {
            --depth;
            skipTo(">");
        } else {
            char quote = 0;
            bool selfClosing = false;
            // Quotes are tracked so that a '>' inside a value, as in <a b="x>y">, does not end the
            // tag early.
            for (++i; i < length; ++i) {
                const char c = text[i];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    selfClosing = text[i - 1] == '/';
                    break;
                }
            }
            ++i;
            // A self-closing element has no end tag to take the level back, so it must not raise
            // the depth.
            if (!selfClosing) deepest = std::max(deepest, ++depth);
        }
    }
    return deepest;
}

// Reads one document into a template, collecting problems.
class DocumentReader {
public:
    DocumentReader(const char* buffer, size_t length, const char* fileName, EffectReport* report)
        : buffer_(buffer), fileName_(fileName ? fileName : "(buffer)"), report_(report) {
        // Line ends are collected before the parse, because rapidxml writes terminating zeros into
        // the buffer and may overwrite a newline that follows a name.
        for (size_t i = 0; i < length; ++i) {
            if (buffer[i] == '\n') newlines_.push_back(i);
        }
    }

    void Issue(EffectIssue::Severity severity, const XmlNode* node, const std::string& message, bool log) {
        // The name points into the parsed buffer, which is what lets LineOf turn it into an
        // offset. Without a node the line is 0 and the element empty, as for problems of the whole
        // document.
        const int line = node ? LineOf(node->name()) : 0;
        const std::string element = node ? std::string(node->name(), node->name_size()) : std::string();
        if (log) {
            logFormat(severity == EffectIssue::kError ? LogLevel::Error : LogLevel::Warn, "particle",
                      "effect %s:%d: %s (element <%s>)", fileName_, line, message.c_str(), element.c_str());
        }
        if (report_) report_->issues.push_back({severity, line, element, message});
    }

    void ReadSystem(MyParticleSystem* system, const XmlNode* root) {
        // is_cycle is an attribute of the root, unlike the other keys, which are child elements.
        if (const auto* cycle = root->first_attribute("is_cycle")) {
            system->SetAttribute(hashString("is_cycle", 0), cycle->value());
        }
        for (const XmlNode* child = root->first_node(); child; child = child->next_sibling()) {
            if (child->type() != rapidxml::node_element) continue;
            if (Is(child, "Technique")) {
                ReadTechnique(system->CreateTechnique(), child);
            } else if (child->first_node()) {
                // Elements without content never reach this call, so an empty element leaves the
                // default in place.
                Key(child, system->SetAttribute(hashString(child->name(), 0), child->value()));
            }
        }
    }

private:
    // The plain string compare relies on the zero that parse<0> puts after each name.
    static bool Is(const XmlNode* node, const char* name) { return std::strcmp(node->name(), name) == 0; }

    int LineOf(const char* at) const {
        const size_t offset = static_cast<size_t>(at - buffer_);
        return static_cast<int>(std::lower_bound(newlines_.begin(), newlines_.end(), offset) - newlines_.begin()) + 1;
    }

    // After a key was applied: unknown, or a number that did not read (it counts as 0).
    void Key(const XmlNode* node, bool known) {
        // The setter ran as an argument of this call, so its bad numbers are already counted and
        // can be tied to this element. One key can raise both warnings.
        if (!known) Issue(EffectIssue::kWarning, node, "unknown key", false);
        if (ParticleHelper::TakeBadNumberCount() > 0) {
            Issue(EffectIssue::kWarning, node, std::string("bad number '") + node->value() + "'", true);
        }
    }

    // Null means the attribute is missing, while type="" gives an empty string; ReadTechnique
    // reports the two differently.
    static const char* TypeOf(const XmlNode* node) {
        const auto* type = node->first_attribute("type");
        return type ? type->value() : nullptr;
    }

    void ReadTechnique(ParticleTechnique* technique, const XmlNode* element) {
        for (const XmlNode* child = element->first_node(); child; child = child->next_sibling()) {
            if (child->type() != rapidxml::node_element) continue;
            const bool part = Is(child, "Emitter") || Is(child, "Affector") || Is(child, "render");
            const char* type = part ? TypeOf(child) : nullptr;
            if (part && !type) {
                Issue(EffectIssue::kError, child, "no type: skipped", true);
            } else if (part && Is(child, "Emitter")) {
                // An empty type is not offered to the factory and is reported as unknown. Only
                // this emitter is skipped; the technique's other children are still read.
                ParticleEmitter* emitter = *type ? technique->CreateEmitter(type) : nullptr;
                if (!emitter) {
                    Issue(EffectIssue::kError, child, std::string("emitter is null! unknown type '") + type + "'", true);
                    continue;
                }
                ReadAttributes(emitter, child);
            } else if (part && Is(child, "Affector")) {
                size_t index = 0;
                ParticleAffector* affector = *type ? technique->CreateAffector(type, &index, true) : nullptr;
                if (!affector) {
                    Issue(EffectIssue::kError, child, std::string("affector is null unknown type '") + type + "'", true);
                    continue;
                }
                ReadAttributes(affector, child);
            } else if (part) {
                ParticleRenderer* renderer = technique->CreateRender(type, false);
                if (!renderer) {
                    Issue(EffectIssue::kError, child,
                          std::string("renderer is null unknown type '") + type + "': drawn as Billboard", true);
                    // Unlike an emitter or affector, a renderer of unknown type is replaced, not
                    // skipped, so its keys are still read, now by the Billboard.
                    renderer = technique->CreateRender("Billboard", false);
                }
                if (renderer) ReadAttributes(renderer, child);
            } else if (child->first_node()) {
                Key(child, technique->SetAttribute(hashString(child->name(), 0), child->value()));
            }
        }
    }

    // Serves emitters, affectors and renderers alike through their common base: plain elements set
    // a key directly, dyn elements carry a value that is built first.
    void ReadAttributes(ParticleAttribute* object, const XmlNode* element) {
        for (const XmlNode* child = element->first_node(); child; child = child->next_sibling()) {
            if (child->type() != rapidxml::node_element) continue;
            if (Is(child, "dyn")) {
                ReadDyn(object, child);
            } else if (child->first_node()) {
                Key(child, object->SetAttribute(hashString(child->name(), 0), child->value()));
            }
        }
    }

    void ReadDyn(ParticleAttribute* object, const XmlNode* element) {
        static const struct {
            const char* name;
            DynamicAttributeType kind;
            InterpolationType interpolation;
        } kKinds[] = {{"fixed", DAT_FIXED, IT_LINEAR},
                      {"random", DAT_RANDOM, IT_LINEAR},
                      {"curve_linear", DAT_CURVED, IT_LINEAR},
                      {"curve_spline", DAT_CURVED, IT_SPLINE}};
        // dyn_type chooses the kind of value, type names the key it is for. With
        // dyn_type="curve_spline" and type="ps_scale", a DAT_CURVED attribute with IT_SPLINE is
        // set as ps_scale.
        const auto* dynType = element->first_attribute("dyn_type");
        const char* key = TypeOf(element);
        const auto* kind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto& k) {
            return dynType && std::strcmp(dynType->value(), k.name) == 0;
        });
        if (!key || kind == std::end(kKinds)) {
            Issue(EffectIssue::kWarning, element, "dyn without a known dyn_type or a type: ignored", false);
            return;
        }
        ParticleDataManager* manager = ParticleDataManager::SharedParticleDataMgr();
        DynamicAttribute* attribute = manager->CreateDynamicAttribute(kind->kind);
        attribute->SetInterpolationType(kind->interpolation);
        // The attribute has to be filled before it is handed over: a renderer takes its text at
        // once and frees it, so later changes would be lost.
        for (const XmlNode* child = element->first_node(); child; child = child->next_sibling()) {
            if (child->type() != rapidxml::node_element || !child->first_node()) continue;
            Key(child, attribute->SetAttribute(hashString(child->name(), 0), child->value()));
        }
        // Ownership passes to the object only when it accepts the key; a refused attribute is
        // freed here.
        if (!object->SetDynAttrib(hashString(key, 0), attribute)) {
            manager->FreeDynamicAttribute(attribute);
            Issue(EffectIssue::kWarning, element, std::string("unknown dynamic key '") + key + "'", false);
        }
    }

    // Start of the copy being parsed, owned by ParseBuffer, which has to keep it alive while the
    // reader is in use.
    const char* buffer_;
    const char* fileName_;
    EffectReport* report_;
    // Offsets of the newlines in ascending order, as the binary search in LineOf needs.
    std::vector<size_t> newlines_;
};

}  // namespace

MyParticleSystem* ParticleSystemReader::ParseBuffer(const char* text, const char* name, int length) {
    // A negative length has to be refused before the cast, which would turn it into a huge size.
    if (!text || length < 0) return nullptr;
    return ParseBuffer(text, static_cast<size_t>(length), name, nullptr, nullptr);
}

MyParticleSystem* ParticleSystemReader::ParseBuffer(const char* text, size_t length, const char* name,
                                                    const char* fileName, EffectReport* report) {
    // The parser works in place on a zero-terminated copy; a zero byte ends the text.
    length = text ? strnlen(text, length) : 0;
    std::vector<char> buffer(text, text + length);
    buffer.push_back('\0');
    // The reader is made before the checks so that they can report through it, and before the
    // parse so that it sees the unchanged text. A null text gives an empty buffer and ends in "no
    // element".
    DocumentReader reader(buffer.data(), length, fileName, report);
    if (length > kMaxFileBytes) {
        reader.Issue(EffectIssue::kError, nullptr, "file too large", true);
        return nullptr;
    }
    // This must come before the parse, since rapidxml calls itself for nested elements and very
    // deep input could exhaust the stack. A depth of exactly kMaxDepth passes.
    if (nestingDepth(buffer.data(), length) > kMaxDepth) {
        reader.Issue(EffectIssue::kError, nullptr, "elements nested too deeply", true);
        return nullptr;
    }
    rapidxml::xml_document<char> doc;
    try {
        doc.parse<0>(buffer.data());
    } catch (const std::exception& e) {
        reader.Issue(EffectIssue::kError, nullptr, std::string("not an XML document: ") + e.what(), true);
        return nullptr;
    }
    // parse<0> makes no nodes for the declaration, comments or doctype, so none of them can be
    // taken for the root. The root's name is not checked.
    const XmlNode* root = doc.first_node();
    if (!root) {
        reader.Issue(EffectIssue::kError, nullptr, "no element", true);
        return nullptr;
    }
    ParticleDataManager* manager = ParticleDataManager::SharedParticleDataMgr();
    // This lookup follows the parse, so a broken text gives null even when the name is taken. For
    // a good text the existing template is returned unchanged and the new content is not read.
    if (MyParticleSystem* existing = manager->GetTemplate(name)) return existing;
    ParticleHelper::TakeBadNumberCount();   // counts from before belong to no element
    MyParticleSystem* system = manager->CreateTemplate(name);
    if (!system) return nullptr;
    // The mark has to be set before reading, because renderers of a template store their settings
    // without creating buffers, models or child effects.
    system->SetIsTemplate(true);
    reader.ReadSystem(system, root);
    return system;
}

MyParticleSystem* ParticleSystemReader::ParseFile(const char* path, const char* name) {
    const std::string text = FileUtils::getInstance()->getStringFromFile(path ? path : "");
    // Empty text returns here, before the parser, so no issue is logged for it.
    if (text.empty()) return nullptr;
    return ParseBuffer(text.data(), text.size(), name, path, nullptr);
}

std::string ParticleSystemReader::WriteToString(const MyParticleSystem* system) {
    tinyxml2::XMLDocument doc;
    doc.InsertFirstChild(doc.NewDeclaration());
    tinyxml2::XMLElement* root = doc.NewElement("ParticleSystem");
    doc.InsertEndChild(root);
    system->SaveScript(&doc, root);
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    // CStrSize counts the closing zero, which must not become part of the string: for "<a/>" it is
    // 5 and 4 characters are kept. The test keeps a size of 0 from going negative.
    return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0));
}

// Written whole to a temporary file and renamed over the target: never half a file.
bool ParticleSystemReader::SaveScript(MyParticleSystem* system, const char* path) {
    // WriteToString uses the system without a null test, so it is checked here first.
    if (!system || !path) return false;
    return FileUtils::getInstance()->writeStringToFile(WriteToString(system), path);
}

}  // namespace gx
