#include "particle_system/particle_renderer.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/nodes/sprite_frame.h"
#include "engine/render/gl_program.h"
#include "engine/render/renderer.h"
#include "engine/render/shaders.h"
#include "engine/render/texture2d.h"
#include "engine/render/texture_cache.h"
#include "particle_system/dynamic_attribute.h"
#include "particle_system/particle.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_technique.h"

namespace gx {

namespace {

using PH = ParticleHelper;

// Premultiplies the lit colour and scales its alpha by u_ratio: 1 is ordinary alpha blending,
// 0 is purely additive light (with the blend ONE, ONE_MINUS_SRC_ALPHA).
const char* const kAddBlendFrag = R"(
precision mediump float;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
uniform float u_ratio;
void main() {
    vec4 c = v_color * texture2D(u_texture, v_texCoord);
    gl_FragColor = vec4(c.rgb * c.a, c.a * u_ratio);
}
)";
constexpr const char* kAddBlendProgram = "ParticleAddBlend";

GLProgram* addBlendProgram() {
    GLProgramCache* cache = GLProgramCache::getInstance();
    if (GLProgram* program = cache->getGLProgram(kAddBlendProgram)) return program;
    GLProgram* program = GLProgram::createWithByteArrays(shaders::kPositionTextureColorVert, kAddBlendFrag);
    cache->addGLProgram(program, kAddBlendProgram);
    return program;
}

const char* const kBillboardKeys[] = {"billboard_type", "billboard_origin", "billboard_rot_type",
                                      "billboard_common_dir", "billboard_common_up_dir", nullptr};
const char* const kRibbonKeys[] = {"ribbon_width",  "ribbon_length",       "ribbon_max_element", "ribbon_uv_dir",
                                   "ribbon_colour", "ribbon_change_color", "ribbon_change_width", nullptr};
const char* const kEntityKeys[] = {"mesh_name", "scroll_u", "scroll_v", "entity_axis", "u_cycle",
                                   "v_cycle",   "offset_u", "offset_v", "anim_loop",   nullptr};
const char* const kEmittedKeys[] = {"ps_template", "ps_angle", "ps_scale", nullptr};

// x0, x1, y0, y1 of each billboard origin in units of width and height.
const float kOrigins[9][4] = {
    {0, 1, 0, 1},    {-.5f, .5f, 0, 1},    {-1, 0, 0, 1},      // top row
    {0, 1, -.5f, .5f}, {-.5f, .5f, -.5f, .5f}, {-1, 0, -.5f, .5f},   // centre row
    {0, 1, -1, 0},   {-.5f, .5f, -1, 0},   {-1, 0, -1, 0},     // bottom row
};
const char* const kOriginNames[9] = {"top_left",    "top_center", "top_right",     "center_left",  "center",
                                     "center_right", "bottom_left", "bottom_center", "bottom_right"};

uint8_t toByte(float v) { return static_cast<uint8_t>(std::min(1.f, std::max(0.f, v)) * 255.f + 0.5f); }

}  // namespace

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

ParticleRenderer::~ParticleRenderer() {
    if (texture_) texture_->release();
    if (program_) program_->release();
}

bool ParticleRenderer::IsTemplate() const { return !technique_ || technique_->IsTemplate(); }

void ParticleRenderer::SetAddPowerRatio(float ratio) {
    add_power_ratio_ = ratio;
    UpdateMaterial();
}

bool ParticleRenderer::SetStoredKey(unsigned key, const char* value) {
    const char* const* keys = RendererKindKeys(type_.c_str());
    for (; keys && *keys; ++keys) {
        if (hashString(*keys, 0) != key) continue;
        auto at = std::find_if(stored_.begin(), stored_.end(), [&](const auto& e) { return e.first == *keys; });
        if (!value || !*value) {
            // An empty element sets nothing when read; so an empty value is not kept either.
            if (at != stored_.end()) stored_.erase(at);
        } else if (at == stored_.end()) {
            stored_.emplace_back(*keys, value ? value : "");
        } else {
            at->second = value ? value : "";
        }
        if (std::strcmp(*keys, "billboard_origin") == 0) {
            origin_ = 0;   // any other name selects top_left
            for (int i = 0; i < 9; ++i) {
                if (value && std::strcmp(value, kOriginNames[i]) == 0) origin_ = i;
            }
        }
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

// A dynamic value of a stored key is kept in its inline text form.
bool ParticleRenderer::SetDynAttrib(unsigned key, DynamicAttribute* attribute) {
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
        return false;
    }
    return true;
}

void ParticleRenderer::SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* element) const {
    if (!texture_name_.empty()) AddTextElement(doc, element, "texture_name", texture_name_.c_str());
    if (mat_type_ != 0) AddTextElement(doc, element, "mat_type", PH::ToString(mat_type_).c_str());
    if (!PH::IsEqual(add_power_ratio_, 0.f)) {
        AddTextElement(doc, element, "add_power_ratio", PH::ToString(add_power_ratio_).c_str());
    }
    const char* const* keys = RendererKindKeys(type_.c_str());
    for (; keys && *keys; ++keys) {
        for (const auto& [stored, text] : stored_) {
            if (stored == *keys) AddTextElement(doc, element, stored, text.c_str());
        }
    }
}

void ParticleRenderer::CopyAttributesTo(ParticleRenderer* other) const {
    other->SetMaterialTexture(texture_name_.c_str());
    other->SetMaterialType(mat_type_);
    other->add_power_ratio_ = add_power_ratio_;
    other->stored_ = stored_;
    other->origin_ = origin_;
    other->UpdateMaterial();
}

void ParticleRenderer::NotifyParticleQuota(size_t quota) {
    quota_ = quota;
    if (!IsTemplate()) quads_.assign(quota, V3F_C4B_T2F_Quad{});
}

void ParticleRenderer::SetMaterialType(int type) {
    mat_type_ = type;
    UpdateMaterial();
}

void ParticleRenderer::SetMaterialTexture(const char* name) {
    texture_name_ = name;
    texture_path_ = texture_name_.empty() ? "" : (std::string(ParticleDataManager::TextureRoot()) + name).c_str();
    if (IsTemplate()) return;   // a template only stores the name
    uv_ratio_ = Vec2(1, 1);
    uv_origin_ = Vec2(0, 0);
    SetTexture(texture_path_.empty() ? nullptr : TextureCache::getInstance()->addImage(texture_path_.c_str()));
}

void ParticleRenderer::SetSpriteFrame(SpriteFrame* frame) {
    if (!frame || !frame->getTexture()) return;
    Texture2D* texture = frame->getTexture();
    const Rect& r = frame->getRect();
    const float w = static_cast<float>(texture->getPixelsWide());
    const float h = static_cast<float>(texture->getPixelsHigh());
    if (w <= 0 || h <= 0) return;
    uv_origin_ = Vec2(r.origin.x / w, r.origin.y / h);
    uv_ratio_ = Vec2(r.size.width / w, r.size.height / h);
    SetTexture(texture);
}

void ParticleRenderer::SetTexture(Texture2D* texture) {
    if (texture) texture->retain();
    if (texture_) texture_->release();
    texture_ = texture;
    UpdateMaterial();
}

// Material types 0 and 1 use the premultiplying program with the blend (ONE,
// ONE_MINUS_SRC_ALPHA); others draw with the texture's own program, alpha-blended.
void ParticleRenderer::UpdateMaterial() {
    if (!texture_) return;
    GLProgramState* state;
    if (mat_type_ == MT_ALPHA_BLEND || mat_type_ == MT_ADDITIVE) {
        state = program_ && program_->getGLProgram() == addBlendProgram() ? program_
                                                                          : GLProgramState::create(addBlendProgram());
        state->setUniformFloat("u_ratio", mat_type_ == MT_ALPHA_BLEND ? 1.f : add_power_ratio_);
        blend_ = BlendFunc::ALPHA_PREMULTIPLIED;
    } else {
        state = GLProgramState::getOrCreateWithGLProgramName(texture_->getDefaultProgramName());
        blend_ = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    }
    if (state != program_) {
        state->retain();
        if (program_) program_->release();
        program_ = state;
    }
}

// The billboard faces the camera: its axes are the camera's first two columns, negated (the
// camera of a 2D scene is the identity), turned by the particle's rotation.
void ParticleRenderer::WriteQuad(const Particle& p, const Mat4& transform, V3F_C4B_T2F_Quad& quad) const {
    Vec3 x(-1, 0, 0), y(0, -1, 0);
    if (p.rotation != 0) {
        const Quaternion q = glm::angleAxis(p.rotation * kDegreesToRadians, Vec3(0, 0, -1));
        x = q * x;
        y = q * y;
    }
    const float* o = kOrigins[origin_];
    const float x0 = o[0] * p.width, x1 = o[1] * p.width, y0 = o[2] * p.height, y1 = o[3] * p.height;
    const Vec3 k[4] = {x * x0 + y * y0, x * x1 + y * y0, x * x0 + y * y1, x * x1 + y * y1};
    const float ul = uv_origin_.x + p.tex_left * uv_ratio_.x, ur = uv_origin_.x + p.tex_right * uv_ratio_.x;
    const float vt = uv_origin_.y + p.tex_top * uv_ratio_.y, vb = uv_origin_.y + p.tex_bottom * uv_ratio_.y;
    const Color4B colour{toByte(p.colour.r), toByte(p.colour.g), toByte(p.colour.b), toByte(p.colour.a)};
    struct Corner {
        V3F_C4B_T2F* vertex;
        int k;
        float u, v;
    };
    // k0 (ur, vt), k1 (ul, vt), k2 (ur, vb), k3 (ul, vb); with the negated axes k1 is top left.
    const Corner corners[4] = {{&quad.tr, 0, ur, vt}, {&quad.tl, 1, ul, vt}, {&quad.br, 2, ur, vb}, {&quad.bl, 3, ul, vb}};
    for (const Corner& c : corners) {
        const Vec4 world = transform * Vec4(p.position + k[c.k], 1.f);
        c.vertex->vertices = Vec3(world);
        c.vertex->colors = colour;
        c.vertex->texCoords = Vec2(c.u, c.v);
    }
}

void ParticleRenderer::Draw(const ParticleList& active, const Mat4& transform) {
    last_quads_ = 0;
    if (!texture_ || !program_ || quads_.empty()) return;
    Renderer* renderer = technique_ ? technique_->GetDrawRenderer() : nullptr;
    for (const Particle* p : active) {
        if (last_quads_ == quads_.size()) break;
        if (p->IsVisual()) WriteQuad(*p, transform, quads_[last_quads_++]);
    }
    if (!renderer || last_quads_ == 0) return;
    DrawKey key;
    key.programState = program_;
    key.texture = texture_->getHandle();
    key.alphaTexture = texture_->getAlphaTexture() ? texture_->getAlphaTexture()->getHandle() : 0;
    key.blend = blend_;
    renderer->addQuads(key, quads_.data(), last_quads_);
}

}  // namespace gx
