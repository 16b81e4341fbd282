// The 2D skeleton animation node: made from a skeleton file name, it asks Res2DSkeleDataManager for
// the data (priority 2), and when the data arrives it builds its skeleton and animation state and
// starts its animation (the stored name, or the data's first animation) on track 0. It draws the
// slots' region attachments in draw order with the textures of the atlas pages; pages whose
// texture has not arrived yet are not drawn.
//
// Animation calls made before the data arrives are kept: the last setAnimation names the starting
// animation, addAnimation calls queue behind it, mixes and the time scale apply on arrival.
// Should the data be unloaded under the node (a reload of the resource), the node lets its
// skeleton go and shows nothing.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/nodes/node.h"
#include "resource/res_obj.h"
#include "skeleton2d/animation_state.h"

namespace gx {

class GLProgramState;

class SkeletonAnimation : public Node, public ResourceProtocol {
public:
    using Listener = std::function<void(SkeletonAnimation* node, const skel2d::StateEvent& event)>;
    static constexpr size_t kMaxAnimationName = 64;

    // Autoreleased. An empty animation name plays the data's first animation.
    static SkeletonAnimation* createWithFile(const char* file, const char* animation = "", bool loop = true);
    ~SkeletonAnimation() override;

    // False (nothing changes) for an unknown animation once the data is here, or a bad track.
    bool setAnimation(int track, const char* name, bool loop);
    bool addAnimation(int track, const char* name, bool loop, float delay);
    bool setMix(const char* from, const char* to, float duration);
    void setDefaultMix(float duration);
    void clearTracks();
    void setTimeScale(float scale);
    float getTimeScale() const { return timeScale_; }
    void setListener(Listener listener) { listener_ = std::move(listener); }

    bool isDataReady() const { return skeleton_ != nullptr; }
    const char* getFile() const { return file_.c_str(); }
    const std::string& getAnimationName() const { return animationName_; }   // the starting animation
    skel2d::Skeleton* getSkeleton() const { return skeleton_.get(); }
    skel2d::AnimationState* getState() const { return state_.get(); }
    ResObj* getResource() const { return resource_; }

    void setResource(ResObj* resource, void* userData) override;
    void onEnter() override;
    void onExit() override;
    void update(float dt) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

protected:
    SkeletonAnimation() = default;

private:
    struct PendingCall {
        enum Kind { Add, Mix } kind;
        int track;
        std::string a, b;
        bool loop;
        float value;
    };
    void requestData(const char* file);
    bool dataStillHere();
    GLProgramState* programFor(const char* name);
    void start();
    void pose();

    std::string file_;
    std::string animationName_;
    bool loop_ = true;
    ResObj* resource_ = nullptr;   // retained
    unsigned int requestId_ = 0;
    std::unique_ptr<skel2d::Skeleton> skeleton_;
    std::unique_ptr<skel2d::AnimationState> state_;
    std::vector<PendingCall> pending_;
    float defaultMix_ = 0;
    float timeScale_ = 1;
    Listener listener_;
    GLProgramState* programState_ = nullptr;   // retained
    std::string programName_;
};

}  // namespace gx
