/*
 * Sets, reads, writes and copies the settings that the renderer kinds share, and keeps the text of
 * a kind's own keys. Keys arrive as hashes: the three common ones go to fields, the rest are
 * looked up in the key table of the renderer's type and passed to the kind through ApplyKey. The
 * stored text is the source for GetAttribute, SaveScript and CopyAttributesTo, so a kind's values
 * come back as they were read. A texture name becomes a path under the texture root, except that
 * SetAttribute on a template keeps the bare name.
 */
#include "particle_system/particle_renderer.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstring>

#include "particle_system/dynamic_attribute.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_helper.h"
#include "particle_system/particle_technique.h"

namespace gx {

namespace {

using PH = ParticleHelper;

// A null ends each table because the loops below stop on it, and the order here is the order in
// which SaveScript writes the keys.
const char* const kBillboardKeys[] = {"billboard_type", "billboard_origin", "billboard_rot_type",
                                      "billboard_common_dir", "billboard_common_up_dir", nullptr};
const char* const kRibbonKeys[] = {"ribbon_width",  "ribbon_length",       "ribbon_max_element", "ribbon_uv_dir",
                                   "ribbon_colour", "ribbon_change_color", "ribbon_change_width", nullptr};
const char* const kEntityKeys[] = {"mesh_name", "scroll_u", "scroll_v", "entity_axis", "u_cycle",
                                   "v_cycle",   "offset_u", "offset_v", "anim_loop",   nullptr};
const char* const kEmittedKeys[] = {"ps_template", "ps_angle", "ps_scale", nullptr};

}  // namespace

// A null or unknown type gives null, which the loops in this class treat as an empty table.
const char* const* RendererKindKeys(const char* type) {
    static const struct {
        const char* type;
        const char* const* keys;
    } kKinds[] = {{"Billboard", kBillboardKeys}, {"RibbonTrail", kRibbonKeys}, {"Entity", kEntityKeys},
                  {"EmittedPS", kEmittedKeys}};
    for (const auto& k : kKinds) {
        if (type && std::strcmp(type, k.type) == 0) return k.keys;
    }
    return nullptr;
}

ParticleRenderer::ParticleRenderer(ParticleTechnique* technique, const char* type, Kind kind)
    : type_(type), kind_(kind), technique_(technique) {}

ParticleRenderer::~ParticleRenderer() = default;

// A renderer without a technique counts as a template, so SetAttribute does not send its texture
// name on to SetMaterialTexture.
bool ParticleRenderer::IsTemplate() const { return !technique_ || technique_->IsTemplate(); }

bool ParticleRenderer::SetStoredKey(unsigned key, const char* value) {
    const char* const* keys = RendererKindKeys(type_.c_str());
    for (; keys && *keys; ++keys) {
        if (hashString(*keys, 0) != key) continue;
        // Names are compared by address: stored_ holds pointers taken from this same table, so a
        // key that comes twice finds its entry and replaces the text instead of adding a second
        // one.
        auto at = std::find_if(stored_.begin(), stored_.end(), [&](const auto& e) { return e.first == *keys; });
        if (!value || !*value) {
            // An empty element sets nothing when read; so an empty value is not kept either.
            if (at != stored_.end()) stored_.erase(at);
            return true;
        }
        if (at == stored_.end()) {
            stored_.emplace_back(*keys, value);
        } else {
            at->second = value;
        }
        ApplyKey(*keys, value);
        return true;
    }
    return false;
}

bool ParticleRenderer::SetAttribute(unsigned key, const char* value) {
    if (key == hashString("texture_name", 0)) {
        if (IsTemplate()) {
            texture_name_ = value;
        } else {
            SetMaterialTexture(value);
        }
    } else if (key == hashString("mat_type", 0)) {
        SetMaterialType(PH::ParseInt(value));
    } else if (key == hashString("add_power_ratio", 0)) {
        SetAddPowerRatio(PH::ParseFloat(value));
    } else {
        return SetStoredKey(key, value);
    }
    return true;
}

// A dynamic value of a stored key is kept in its inline text form; the kind parses that text.
bool ParticleRenderer::SetDynAttrib(unsigned key, DynamicAttribute* attribute) {
    // On false the attribute still belongs to the caller, which has to free it. On true it is
    // freed below, since only its text is kept.
    if (!SetStoredKey(key, attribute->InlineText().c_str())) return false;
    if (ParticleDataManager* manager = ParticleDataManager::getInstance()) {
        manager->FreeDynamicAttribute(attribute);
    } else {
        delete attribute;
    }
    return true;
}

bool ParticleRenderer::GetAttribute(const char* name, char* out, size_t size) const {
    const uint32_t key = hashString(name, 0);
    if (key == hashString("texture_name", 0)) {
        CopyText(texture_name_.c_str(), out, size);
    } else if (key == hashString("mat_type", 0)) {
        CopyText(PH::ToString(mat_type_).c_str(), out, size);
    } else if (key == hashString("add_power_ratio", 0)) {
        CopyText(PH::ToString(add_power_ratio_).c_str(), out, size);
    } else {
        for (const auto& [stored, text] : stored_) {
            if (hashString(stored, 0) == key) {
                CopyText(text.c_str(), out, size);
                return true;
            }
        }
        // A key of the kind that was never set ends here too, with out left untouched.
        return false;
    }
    return true;
}

void ParticleRenderer::SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
    // Values equal to the field defaults are left out, as a new renderer already starts with them.
    if (!texture_name_.empty()) AddTextElement(doc, element, "texture_name", texture_name_.c_str());
    if (mat_type_ != 0) AddTextElement(doc, element, "mat_type", PH::ToString(mat_type_).c_str());
    if (!PH::IsEqual(add_power_ratio_, 0.f)) {
        AddTextElement(doc, element, "add_power_ratio", PH::ToString(add_power_ratio_).c_str());
    }
    const char* const* keys = RendererKindKeys(type_.c_str());
    for (; keys && *keys; ++keys) {
        // stored_ grows in the order the keys arrived; looping over the table outside and the
        // entries inside gives table order. With ribbon_length read before ribbon_width,
        // ribbon_width is still written first.
        for (const auto& [stored, text] : stored_) {
            if (stored == *keys) AddTextElement(doc, element, stored, text.c_str());
        }
    }
}

// The copy reads the same keys, so each kind's fields follow; the copy loads its own texture.
void ParticleRenderer::CopyAttributesTo(ParticleRenderer* other) const {
    other->add_power_ratio_ = add_power_ratio_;
    // The hash is looked up in the table of the other renderer's type, so a key that type does not
    // have is dropped.
    for (const auto& [name, text] : stored_) other->SetStoredKey(hashString(name, 0), text.c_str());
    other->SetMaterialTexture(texture_name_.c_str());
    other->SetMaterialType(mat_type_);
}

void ParticleRenderer::SetMaterialTexture(const char* name) {
    texture_name_ = name ? name : "";
    // An empty name has to give an empty path, not the bare texture root.
    texture_path_ = texture_name_.empty() ? "" : (std::string(ParticleDataManager::TextureRoot()) + texture_name_.c_str()).c_str();
}

}  // namespace gx
