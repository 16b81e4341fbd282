// A particle effect on screen: a scene node made of techniques, copied from a template that the
// data manager read from an effect file. An instance made by Create is one-shot: it stops by
// itself after its time out (scaled seconds), hides itself and tells its play-end listener once.
//
// The game scene is not part of this library. A system placed in a scene joins a render group
// through the hook the scene installs (SetRenderGroupHook), and is culled by its local bounding
// rectangle (`bound` in the file) against the renderer's culling rectangle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/nodes/node.h"
#include "foundation/cry_stack_string.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace gx {

class GameScene;
class ParticleTechnique;

class MyParticleSystem : public Node {
public:
    static constexpr float DEFAULT_CYCLETIME = 3.0f;
    using Name = CryStackStringT<char, 64>;
    // Places a node in a render group of a game scene (the scene's addToRenderGroup).
    using RenderGroupHook = void (*)(GameScene* scene, Node* node, int group);
    static void SetRenderGroupHook(RenderGroupHook hook);

    // A new autoreleased instance of the template `name`, reading the effect file (script root +
    // name + ".xml") the first time. A missing or broken file gives an empty instance.
    static MyParticleSystem* Create(const char* name, GameScene* scene, int group);
    static MyParticleSystem* Create(const char* name) { return Create(name, nullptr, 0); }
    static MyParticleSystem* ParticleWithFile(const char* path, GameScene* scene, int group, const char* name);
    static MyParticleSystem* CopyData(MyParticleSystem* source, GameScene* scene, int group);
    // An empty system under that template name, copied from nothing (autoreleased).
    static MyParticleSystem* createEmpty(const char* name);

    explicit MyParticleSystem(const char* templateName);
    ~MyParticleSystem() override;
    // Copies techniques and settings from a template (or another system).
    MyParticleSystem& operator=(const MyParticleSystem& source);

    void setPosition(Vec2 position) override;
    void setPosition(float x, float y, float z);
    void setVisible(bool visible) override;
    void onEnter() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void update(float dt) override;
    // Scale (x, y, z), own rotation and position (x, y, z); built when dirty.
    const Mat4& GetNodeToParentTransform() const;
    void SetNodeToParentTransform(const Mat4& m);

    void SetEnabled(bool enabled);
    bool IsEnabled() const { return enabled_; }
    void SetCycle(bool cycle);
    bool IsCycle() const { return is_cycle_; }
    void SetTimeOut(float seconds) { time_out_ = seconds; }
    float GetTimeOut() const { return time_out_; }
    void SetLoopTime(float loops) { time_out_ = loops * cycle_total_time_; }
    void SetCycleTotalTime(float seconds);
    float GetCycleTotalTime() const { return cycle_total_time_; }
    void SetScaleTime(float scale);
    float GetScaleTime() const { return scale_time_; }
    void SetScaleSpeed(float scale);
    float GetScaleSpeed() const { return scale_speed_; }
    void SetParticleSystemScale(float x, float y, float z);
    Vec3 GetParticleSystemScale() const { return Vec3(scaleX_, scaleY_, scale_z_); }
    // Called once when a non-cycling system times out; replacing it drops the previous one.
    void SetPlayEndListener(std::function<void()> listener);
    bool HasPlayEndListener() const { return static_cast<bool>(play_end_); }
    void SetStopEmitted(bool stop);
    void SetLocalSpace(int local);
    void SetRotation(const Quaternion& rotation);
    void SetZRotation(float radians);
    void ResetData();
    void SetRenderGroupID(int group) { render_group_id_ = static_cast<uint8_t>(group); }
    int GetRenderGroupID() const { return render_group_id_; }
    void SetGameScene(GameScene* scene) { game_scene_ = scene; }
    GameScene* GetGameScene() const { return game_scene_; }
    void SetWorldTransform(const Mat4& m);
    const Mat4& GetWorldMatrix() const { return world_matrix_; }
    void setEmittedPS(bool emitted) { emitted_ps_ = emitted; }
    bool isEmittedPS() const { return emitted_ps_; }
    void SetIsTemplate(bool is) { is_template_ = is; }
    bool IsTemplate() const { return is_template_; }
    const char* GetTemplateName() const { return template_name_.c_str(); }

    // The node's local bounding rectangle, used for culling.
    void SetBound(const Rect& bound) { bound_ = bound; }
    const Rect& GetBound() const { return bound_; }
    // Whether the last visit drew (false when culled or hidden).
    bool WasDrawn() const { return drawn_; }

    size_t GetNumTechniques() const { return techniques_.size(); }
    ParticleTechnique* GetTechnique(size_t index) const;
    ParticleTechnique* CreateTechnique();
    ParticleTechnique* CreateTechnique(ParticleTechnique* source);
    bool DestoryTechnique(size_t index);
    void DestroyAllTechniques();
    void InsertTechnique(unsigned from, unsigned to);
    int GetIndexTechnique(const char* name) const;
    size_t GetTotalNum() const;
    size_t GetTotalActiveNum() const;
    // Every technique's renderer has what it draws with (textures, models, child effects).
    bool IsReady() const;
    void ChangeTexExtension(const char* ext);

    bool SetAttribute(unsigned key, const char* value);
    bool GetAttribute(const char* key, char* out, size_t size) const;
    void SaveScript(tinyxml2::XMLDocument* doc, tinyxml2::XMLElement* root) const;

    float GetSinceStartTime() const { return since_start_time_; }
    // frac(since_start_time / cycle_total_time); 0 for a cycle of (almost) zero length.
    float GetCyclePhase() const;
    Mat4 GetCurCameraTransform() const { return Mat4(1.f); }

private:
    friend struct SystemKeys;
    void ScheduleIfInstance();

    Name template_name_;
    std::function<void()> play_end_;
    Mat4 world_matrix_{1.f};
    Quaternion rotation_{1, 0, 0, 0};
    std::vector<ParticleTechnique*> techniques_;   // retained
    float time_out_ = 3.0f;
    float cycle_total_time_ = DEFAULT_CYCLETIME;
    float scale_time_ = 1.0f;
    float scale_speed_ = 1.0f;
    float since_start_time_ = 0;
    uint8_t render_group_id_ = 60;
    bool enabled_ = true;
    bool is_template_ = false;
    bool is_cycle_ = true;
    GameScene* game_scene_ = nullptr;
    bool emitted_ps_ = false;
    float position_z_ = 0;
    float scale_z_ = 1;
    Rect bound_{-32, -32, 64, 64};
    mutable Mat4 node_transform_{1.f};
    mutable bool node_dirty_ = true;
    bool drawn_ = false;
};

}  // namespace gx
