/*
 * Creates effect instances from templates, runs their clock and passes scene events on to their
 * techniques. Create finds a template or has its file parsed, and CopyData clones it through the
 * assignment operator before turning the clone into a one-shot effect. From then on update
 * advances scaled time and either ends the effect or steps the techniques and child nodes, while
 * visit builds the world matrix, culls and draws. The techniques are reference counted and
 * released when dropped. A key table ties text attributes to the settings, for reading, querying
 * and saving.
 */
#include "particle_system/my_particle_system.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/base/log.h"
#include "engine/render/renderer.h"
#include "particle_system/particle_attribute.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_renderer.h"
#include "particle_system/particle_technique.h"

namespace gx {

namespace {

using PH = ParticleHelper;

// Shared by all systems. While it is null, CopyData makes instances without placing them in a
// render group.
MyParticleSystem::RenderGroupHook g_renderGroupHook = nullptr;

}  // namespace

void MyParticleSystem::SetRenderGroupHook(RenderGroupHook hook) { g_renderGroupHook = hook; }

// ---- creation ----

MyParticleSystem* MyParticleSystem::Create(const char* name, GameScene* scene, int group) {
    ParticleDataManager* manager = ParticleDataManager::SharedParticleDataMgr();
    // A template that is already known is copied directly, so its file is not parsed again.
    if (MyParticleSystem* found = manager->GetTemplate(name)) return CopyData(found, scene, group);
    char path[512];
    // A root of "effects/" and the name "fire" give "effects/fire.xml". snprintf cuts a path that
    // exceeds the buffer and still terminates it.
    std::snprintf(path, sizeof path, "%s%s.xml", manager->GetScriptRootPath(), name ? name : "");
    return ParticleWithFile(path, scene, group, name);
}

MyParticleSystem* MyParticleSystem::ParticleWithFile(const char* path, GameScene* scene, int group, const char* name) {
    ParticleDataManager* manager = ParticleDataManager::SharedParticleDataMgr();
    MyParticleSystem* source = manager->ParseScript(path, name);
    if (!source) {
        std::printf("Create MyParticleSystem Error %s\n", path);
        std::fflush(stdout);
        logFormat(LogLevel::Error, "particle", "Create MyParticleSystem Error %s", path);
        // A failed parse falls back to the empty template, so the caller still gets a system as
        // long as that template is registered; otherwise CopyData returns null.
        source = manager->GetTemplate(ParticleDataManager::EMPTY_PS_NAME);
    }
    return CopyData(source, scene, group);
}

// Order matters: the assignment copies the source's render group and cycle flag, so both are set
// again after it. The result is autoreleased, so it must be retained, by the scene or by the
// caller, to outlive the pool.
MyParticleSystem* MyParticleSystem::CopyData(MyParticleSystem* source, GameScene* scene, int group) {
    if (!source) return nullptr;
    auto* system = new MyParticleSystem(source->GetTemplateName());
    system->SetGameScene(scene);
    *system = *source;
    system->autorelease();
    if (scene && g_renderGroupHook) g_renderGroupHook(scene, system, group);
    // Kept in a uint8_t, so the group must lie in 0 to 255.
    system->SetRenderGroupID(group);
    system->SetCycle(false);   // every instance made by Create is one-shot
    return system;
}

MyParticleSystem* MyParticleSystem::createEmpty(const char* name) {
    auto* system = new MyParticleSystem(name);
    system->autorelease();
    return system;
}

MyParticleSystem::MyParticleSystem(const char* templateName) : template_name_(templateName) { Node::init(); }

MyParticleSystem::~MyParticleSystem() {
    play_end_ = nullptr;
    DestroyAllTechniques();
}

// Replaces the techniques and settings. Position, rotation, listener, scene, enabled state and the
// template flag stay those of the target.
MyParticleSystem& MyParticleSystem::operator=(const MyParticleSystem& source) {
    // Without this check the source's techniques would be destroyed before they could be copied.
    if (this == &source) return *this;
    DestroyAllTechniques();
    render_group_id_ = source.render_group_id_;
    for (ParticleTechnique* technique : source.techniques_) technique->CopyAttributesTo(CreateTechnique());
    template_name_ = source.template_name_;
    since_start_time_ = 0;
    time_out_ = source.time_out_;
    // For a source that does not cycle, the time out ends up as its cycle length. With a source
    // time out of 10 and cycle of 5, copied to a new system, time_out_ goes from 10 to 3 here and
    // to 5 in SetCycleTotalTime. For a cycling source the copied time out stays.
    SetCycle(source.is_cycle_);
    SetParticleSystemScale(source.scaleX_, source.scaleY_, source.scale_z_);
    SetCycleTotalTime(source.cycle_total_time_);
    bound_ = source.bound_;
    scale_speed_ = source.scale_speed_;
    scale_time_ = source.scale_time_;
    ScheduleIfInstance();
    return *this;
}

// Templates are never played, and an emitted system is left for something else to update. Both
// flags must be set before the call to have any effect.
void MyParticleSystem::ScheduleIfInstance() {
    if (!is_template_ && !emitted_ps_) scheduleUpdate();
}

// ---- techniques ----

ParticleTechnique* MyParticleSystem::GetTechnique(size_t index) const {
    if (index >= techniques_.size()) {
        logWrite(LogLevel::Error, "particle", "Technique index out of bounds!");
        return nullptr;
    }
    return techniques_[index];
}

ParticleTechnique* MyParticleSystem::CreateTechnique() {
    // The reference from new belongs to techniques_; DestoryTechnique and DestroyAllTechniques
    // give it up.
    auto* technique = new ParticleTechnique(this);
    techniques_.push_back(technique);
    return technique;
}

ParticleTechnique* MyParticleSystem::CreateTechnique(ParticleTechnique* source) {
    ParticleTechnique* technique = CreateTechnique();
    if (source) source->CopyAttributesTo(technique);
    return technique;
}

bool MyParticleSystem::DestoryTechnique(size_t index) {
    if (index >= techniques_.size()) return false;
    techniques_[index]->release();
    techniques_.erase(techniques_.begin() + static_cast<long>(index));
    return true;
}

void MyParticleSystem::DestroyAllTechniques() {
    for (ParticleTechnique* technique : techniques_) technique->release();
    techniques_.clear();
}

// Moves a technique to just before the one now at `to`. Out of range, equal and neighbouring
// indices leave the order as it is.
void MyParticleSystem::InsertTechnique(unsigned from, unsigned to) {
    const unsigned count = static_cast<unsigned>(techniques_.size());
    if (from >= count || to >= count || from == to || from + 1 == to || to + 1 == from) return;
    ParticleTechnique* moving = techniques_[from];
    techniques_.erase(techniques_.begin() + from);
    // Erasing shifts later entries down by one, hence the correction. Moving 1 to 4 in A B C D E
    // first leaves A C D E, then inserts at 3 for A C D B E.
    techniques_.insert(techniques_.begin() + (to > from ? to - 1 : to), moving);
}

// The first match wins; a null name or no match gives -1.
int MyParticleSystem::GetIndexTechnique(const char* name) const {
    for (size_t i = 0; i < techniques_.size(); ++i) {
        if (name && std::strcmp(techniques_[i]->GetName(), name) == 0) return static_cast<int>(i);
    }
    return -1;
}

size_t MyParticleSystem::GetTotalNum() const {
    size_t total = 0;
    for (const ParticleTechnique* t : techniques_) total += t->GetVisualParticleQuota();
    return total;
}

size_t MyParticleSystem::GetTotalActiveNum() const {
    size_t total = 0;
    for (const ParticleTechnique* t : techniques_) total += t->GetActiveNum();
    return total;
}

// A technique without a renderer does not hold the system back, so a system with no techniques is
// ready.
bool MyParticleSystem::IsReady() const {
    for (const ParticleTechnique* t : techniques_) {
        if (t->GetRender() && !t->GetRender()->IsReady()) return false;
    }
    return true;
}

// The extension is passed without its dot: "fire.png" with "ktx" becomes "fire.ktx". Names with no
// dot, or with only a leading one, are left alone.
void MyParticleSystem::ChangeTexExtension(const char* ext) {
    for (ParticleTechnique* t : techniques_) {
        ParticleRenderer* renderer = t->GetRender();
        if (!renderer) continue;
        const std::string name = renderer->GetTextureName();
        const size_t dot = name.rfind('.');
        if (name.empty() || dot == std::string::npos || dot == 0) continue;
        renderer->SetMaterialTexture((name.substr(0, dot + 1) + (ext ? ext : "")).c_str());
    }
}

// ---- settings ----

void MyParticleSystem::SetEnabled(bool enabled) {
    enabled_ = enabled;
    setVisible(enabled);
    // Enabling restarts the clock; disabling keeps the time reached, so it can still be read
    // afterwards.
    if (enabled) since_start_time_ = 0;
}

void MyParticleSystem::SetCycle(bool cycle) {
    is_cycle_ = cycle;
    // Turning cycling off replaces the time out with the cycle length, so a different one must be
    // set with SetTimeOut after this call.
    if (!cycle) time_out_ = cycle_total_time_;
}

void MyParticleSystem::SetCycleTotalTime(float seconds) {
    cycle_total_time_ = seconds;
    if (!is_cycle_) time_out_ = seconds;
}

// The lower limit keeps the clock moving forward: a scale of zero or less becomes 0.00001.
void MyParticleSystem::SetScaleTime(float scale) { scale_time_ = std::max(scale, 0.00001f); }

void MyParticleSystem::SetScaleSpeed(float scale) { scale_speed_ = std::max(scale, 0.0001f); }

// x and y belong to Node, z is kept here, so the cached matrix has to be marked as stale for a
// change in z.
void MyParticleSystem::SetParticleSystemScale(float x, float y, float z) {
    setScaleX(x);
    setScaleY(y);
    scale_z_ = z;
    markTransformDirty();
}

void MyParticleSystem::SetPlayEndListener(std::function<void()> listener) { play_end_ = std::move(listener); }

// Reaches only the techniques present now; one created later does not get the setting.
void MyParticleSystem::SetStopEmitted(bool stop) {
    for (ParticleTechnique* t : techniques_) t->SetStopEmitted(stop);
}

void MyParticleSystem::SetLocalSpace(int local) {
    for (ParticleTechnique* t : techniques_) t->NotityLocalSpace(local);
}

void MyParticleSystem::SetRotation(const Quaternion& rotation) {
    rotation_ = rotation;
    markTransformDirty();
}

void MyParticleSystem::SetZRotation(float radians) { SetRotation(glm::angleAxis(radians, Vec3(0, 0, 1))); }

void MyParticleSystem::setPosition(Vec2 position) { Node::setPosition(position); }

// Node positions have two components, so z is kept here. The overload taking a Vec2 leaves z
// unchanged.
void MyParticleSystem::setPosition(float x, float y, float z) {
    position_z_ = z;
    Node::setPosition(Vec2(x, y));
}

void MyParticleSystem::onEnter() {
    Node::onEnter();
    // Renderers that dropped their resources in onExit can build them again here, as the entity
    // renderer does with its models.
    for (ParticleTechnique* t : techniques_) {
        if (t->GetRender()) t->GetRender()->EnterScene();
    }
}

// Before the children are told: child effects leave the node here.
void MyParticleSystem::onExit() {
    for (ParticleTechnique* t : techniques_) {
        if (t->GetRender()) t->GetRender()->LeaveScene();
    }
    Node::onExit();
}

// Hiding also stops the techniques from being stepped, because update returns early while visible_
// is false.
void MyParticleSystem::setVisible(bool visible) {
    Node::setVisible(visible);
    for (ParticleTechnique* t : techniques_) t->setVisible(visible);
}

// Restarting also shows the system again: a one-shot effect that timed out hid itself.
void MyParticleSystem::ResetData() {
    for (ParticleTechnique* t : techniques_) t->ResetData();
    since_start_time_ = 0;
    enabled_ = true;
    setVisible(true);
    // Drops any mirroring in x and y: a scale of -2 becomes 2. The z scale is not touched.
    setScaleX(std::fabs(scaleX_));
    setScaleY(std::fabs(scaleY_));
    markTransformDirty();
    ScheduleIfInstance();
}

float MyParticleSystem::GetCyclePhase() const {
    // Written as a negated comparison so that NaN also returns 0. Otherwise 7.5 s in a 3 s cycle
    // is 2.5 cycles, a phase of 0.5.
    if (!(cycle_total_time_ >= 0.00001f)) return 0.f;
    const float t = since_start_time_ / cycle_total_time_;
    return t - std::trunc(t);
}

// ---- transforms, update and drawing ----

const Mat4& MyParticleSystem::GetNodeToParentTransform() const {
    // Either flag forces a rebuild, and both are cleared once the cached matrix is current. The
    // product scales first, then rotates, then moves.
    if (node_dirty_ || transformDirty_) {
        node_transform_ = glm::translate(Mat4(1.f), Vec3(position_, position_z_)) * glm::mat4_cast(rotation_) *
                          glm::scale(Mat4(1.f), Vec3(scaleX_, scaleY_, scale_z_));
        node_dirty_ = false;
        transformDirty_ = false;
    }
    return node_transform_;
}

// Clearing the flags keeps the given matrix in use until a later change marks the transform dirty
// and it is rebuilt from position, rotation and scale.
void MyParticleSystem::SetNodeToParentTransform(const Mat4& m) {
    node_transform_ = m;
    node_dirty_ = false;
    transformDirty_ = false;
}

// Holds until the next visit of the visible system, which computes the world matrix anew.
void MyParticleSystem::SetWorldTransform(const Mat4& m) {
    world_matrix_ = m;
    node_dirty_ = false;
    transformDirty_ = false;
}

void MyParticleSystem::update(float dt) {
    if (!enabled_) return;
    // Scaled before it is added, so the time out counts scaled seconds. At a scale of 2, a 3 s
    // effect ends after 1.5 s of real time, and the techniques receive the same scaled step.
    dt *= scale_time_;
    since_start_time_ += dt;
    if (!is_cycle_ && since_start_time_ >= time_out_) {
        // Disabled before the listener runs, so a listener that calls ResetData restarts the
        // effect without being undone. It also keeps the listener from being called again on later
        // updates.
        SetEnabled(false);
        if (play_end_) {
            retain();   // the listener may remove the system from the scene
            // Calling a copy lets the listener replace play_end_ without destroying the function
            // that is running.
            std::function<void()> listener = play_end_;
            listener();
            release();
        }
        return;
    }
    // Comes after the clock, so a hidden system that is still enabled goes on counting and can
    // time out.
    if (!visible_) return;
    for (ParticleTechnique* t : techniques_) t->Update(dt);
    for (Node* child : children_) child->update(dt);
}

void MyParticleSystem::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
    drawn_ = false;
    if (!visible_) return;
    const Mat4& local = GetNodeToParentTransform();
    // An emitted system's own matrix is already taken as its world matrix, so the parent's is left
    // out.
    world_matrix_ = emitted_ps_ ? local : parentTransform * local;
    // The offset is applied in local space, so the rectangle turns and scales with the node. The
    // default origin (-32, -32) with size 64 by 64 is centred on it.
    const Mat4 boundTransform = glm::translate(world_matrix_, Vec3(bound_.origin, 0.f));
    // Culling skips the child nodes as well. Without a renderer there is no test and the visit
    // goes on.
    if (renderer && !renderer->checkVisibility(boundTransform, bound_.size)) return;
    drawn_ = true;
    for (ParticleTechnique* t : techniques_) t->visit(renderer, world_matrix_, parentFlags);
    for (Node* child : children_) child->visit(renderer, world_matrix_, parentFlags);
}

// ---- keys ----

struct SystemKeys {
    using S = MyParticleSystem;
    // Built once on first use and shared by all systems. Each entry holds a name, a setter, a
    // getter and a test for the default value. The test for is_cycle is always true, and
    // SaveScript writes that attribute itself.
    static const KeyTable<S>& table() {
        static const KeyTable<S> keys{
            {"ps_scale",
             [](S& s, const char* t) {
                 Vec3 v(1, 1, 1);
                 PH::ParseVec3(t, v);
                 s.SetParticleSystemScale(v.x, v.y, v.z);
             },
             [](const S& s) { return PH::ToString(s.GetParticleSystemScale()); },
             [](const S& s) { return PH::IsEqual(s.GetParticleSystemScale(), Vec3(1, 1, 1)); }},
            {"scale_time", [](S& s, const char* t) { s.SetScaleTime(PH::ParseFloat(t)); },
             [](const S& s) { return PH::ToString(s.scale_time_); }, [](const S& s) { return PH::IsEqual(s.scale_time_, 1.f); }},
            {"scale_speed", [](S& s, const char* t) { s.SetScaleSpeed(PH::ParseFloat(t)); },
             [](const S& s) { return PH::ToString(s.scale_speed_); },
             [](const S& s) { return PH::IsEqual(s.scale_speed_, 1.f); }},
            {"bound", [](S& s, const char* t) { s.bound_ = PH::ParseRect(t); },
             [](const S& s) { return PH::ToString(s.bound_); }, nullptr},
            {"cycle_total_time", [](S& s, const char* t) { s.SetCycleTotalTime(PH::ParseFloat(t)); },
             [](const S& s) { return PH::ToString(s.cycle_total_time_); },
             [](const S& s) { return PH::IsEqual(s.cycle_total_time_, MyParticleSystem::DEFAULT_CYCLETIME); }},
            {"is_cycle", [](S& s, const char* t) { s.SetCycle(PH::ParseBool(t)); },
             [](const S& s) { return PH::ToString(s.is_cycle_); }, [](const S&) { return true; }},
            {"template_name", [](S& s, const char* t) { s.template_name_ = t; },
             [](const S& s) { return ValueText(s.template_name_.c_str()); }, [](const S&) { return true; }},
        };
        return keys;
    }
};

bool MyParticleSystem::SetAttribute(unsigned key, const char* value) { return SystemKeys::table().Set(*this, key, value); }

// Four list keys are gathered from the techniques here; other keys go to the table.
bool MyParticleSystem::GetAttribute(const char* key, char* out, size_t size) const {
    const uint32_t k = hashString(key, 0);
    std::string list;
    auto each = [&](auto itemOf) {
        for (const ParticleTechnique* t : techniques_) {
            const std::string item = itemOf(t);
            // Each item is followed by a bar and empty ones are dropped, so textures "a.png", ""
            // and "b.png" give "a.png|b.png|". An item's place in the list is therefore not a
            // technique index.
            if (!item.empty()) list += item + "|";
        }
        CopyText(list.c_str(), out, size);
        return true;
    };
    // Asks only a renderer of the matching type; the others yield an empty string, which the list
    // leaves out.
    auto stored = [](const ParticleTechnique* t, const char* type, const char* name) {
        const ParticleRenderer* r = t->GetRender();
        char text[256] = "";
        if (r && std::strcmp(r->GetRendererType(), type) == 0) r->GetAttribute(name, text, sizeof text);
        return std::string(text);
    };
    if (k == hashString("texture_list", 0)) {
        return each([](const ParticleTechnique* t) { return std::string(t->GetRender() ? t->GetRender()->GetTextureName() : ""); });
    }
    if (k == hashString("mesh_list", 0)) return each([&](const ParticleTechnique* t) { return stored(t, "Entity", "mesh_name"); });
    if (k == hashString("emitted_ps_list", 0)) {
        return each([&](const ParticleTechnique* t) { return stored(t, "EmittedPS", "ps_template"); });
    }
    if (k == hashString("tech_name_list", 0)) return each([](const ParticleTechnique* t) { return std::string(t->GetName()); });
    return SystemKeys::table().Get(*this, key, out, size);
}

// Techniques are written as child elements in list order, so that order is kept in the file. The
// document owns the elements it creates, so nothing is freed here.
void MyParticleSystem::SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* root) const {
    root->SetAttribute("is_cycle", is_cycle_ ? "true" : "false");
    SystemKeys::table().Save(*this, doc, root);
    for (const ParticleTechnique* t : techniques_) {
        tinyxml2::XMLElement* element = doc->NewElement("Technique");
        root->InsertEndChild(element);
        t->SaveScript(doc, element);
    }
}

}  // namespace gx
