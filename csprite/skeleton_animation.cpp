/*
 * Plays and draws a 2D skeleton whose data arrives asynchronously. Until setResource accepts the
 * data, calls are kept in fields and in pending_; start() replays them into the new
 * AnimationState, and from then on the same methods act on it directly. Each update advances the
 * state, applies it to the skeleton and recomputes the world transforms, which draw turns into one
 * coloured quad per visible slot. The skeleton and state point into data owned by the resource, so
 * update and draw first check that it is still the same data.
 */
#include "csprite/skeleton_animation.h"

#include <algorithm>

#include "csprite/res_2d_skeleton.h"
#include "engine/base/log.h"
#include "engine/render/gl_program.h"
#include "engine/render/renderer.h"
#include "engine/render/texture2d.h"
#include "skeleton2d/atlas.h"

namespace gx {
namespace {

// Two triangles sharing the diagonal from corner 0 to corner 2, so the corners must run around the
// quad's outline in order.
constexpr uint16_t kQuadIndices[6] = {0, 1, 2, 2, 3, 0};

// Premultiplied colours already carry their alpha, so additive blending takes the source at
// GL_ONE; otherwise the source is scaled by its alpha here. Multiply and Screen use the same
// factors for both kinds of texture.
BlendFunc blendFor(skel2d::BlendMode mode, bool premultiplied) {
    switch (mode) {
    case skel2d::BlendMode::Additive:
        return premultiplied ? BlendFunc{GL_ONE, GL_ONE} : BlendFunc{GL_SRC_ALPHA, GL_ONE};
    case skel2d::BlendMode::Multiply:
        return BlendFunc{GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA};
    case skel2d::BlendMode::Screen:
        return BlendFunc{GL_ONE, GL_ONE_MINUS_SRC_COLOR};
    case skel2d::BlendMode::Normal:
        break;
    }
    return premultiplied ? BlendFunc::ALPHA_PREMULTIPLIED : BlendFunc::ALPHA_NON_PREMULTIPLIED;
}

// Adding 0.5 rounds to the nearest step where the cast alone would cut off: 0.5 becomes 127.5 +
// 0.5 = 128. The clamp keeps the result within 0 to 255, as 1.0 gives 255.5, cut to 255.
uint8_t toByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); }

}  // namespace

SkeletonAnimation* SkeletonAnimation::createWithFile(const char* file, const char* animation, bool loop) {
    auto* node = new SkeletonAnimation();
    node->init();
    // A null name counts as empty, and a longer one is cut to kMaxAnimationName characters.
    // start() looks up the cut name.
    node->animationName_ = std::string(animation ? animation : "").substr(0, kMaxAnimationName);
    node->loop_ = loop;
    node->requestData(file);
    node->autorelease();
    return node;
}

SkeletonAnimation::~SkeletonAnimation() {
    if (programState_) programState_->release();
    // The state's listener captures this node, so the user's callback is dropped first and nothing
    // reaches it during the teardown.
    listener_ = Listener();
    state_.reset();   // before the data it plays goes
    skeleton_.reset();
    Res2DSkeleDataManager* manager = Res2DSkeleDataManager::getInstanceIfExists();
    if (!resource_ || !manager) return;
    manager->CancelAsyncLoad(resource_, requestId_);
    resource_->release();
}

void SkeletonAnimation::requestData(const char* file) {
    file_ = file ? file : "";
    // Without a file name nothing is requested, and the node stays in the scene without a
    // skeleton.
    if (file_.empty()) return;
    ResObj* resource = nullptr;
    requestId_ = Res2DSkeleDataManager::getInstance()->AsyncLoad(file_.c_str(), this, &resource, 2, 0xFFFFFFFFu, false);
    resource_ = resource;
    // The node's own reference, given back in the destructor. dataStillHere relies on it to read
    // the resource for as long as a skeleton exists.
    if (resource_) resource_->retain();
}

void SkeletonAnimation::setResource(ResObj* resource, void* userData) {
    (void)userData;
    requestId_ = 0;
    // Deliveries for another resource, failed loads and repeats while a skeleton exists are
    // ignored. Once dataStillHere has dropped the skeleton, a new delivery of the same resource
    // passes this check and builds it again from the stored animation name.
    if (!resource || resource != resource_ || !resource->IsOk() || skeleton_) return;
    const skel2d::SkeletonData* data = static_cast<Res2DSkeletonData*>(resource)->getSkeletonData();
    if (!data) return;
    skeleton_ = std::make_unique<skel2d::Skeleton>(data);
    state_ = std::make_unique<skel2d::AnimationState>(data);
    setContentSize(Size(data->width, data->height));
    // Needs both the skeleton and the state, so it comes after they are built.
    start();
}

// The stored calls, then the starting animation and its queue.
void SkeletonAnimation::start() {
    state_->setDefaultMix(defaultMix_);
    state_->setTimeScale(timeScale_);
    state_->setListener([this](const skel2d::StateEvent& event) {
        if (!listener_) return;
        Listener listener = listener_;   // the callback may replace it
        listener(this, event);
    });
    // Mixes go in before any animation is set or queued, so the blend times are known by the time
    // the transitions are made.
    for (const PendingCall& call : pending_) {
        if (call.kind == PendingCall::Mix) state_->setMix(call.a.c_str(), call.b.c_str(), call.value);
    }
    const skel2d::SkeletonData* data = skeleton_->getData();
    const skel2d::Animation* animation = animationName_.empty()
                                             ? (data->animations.empty() ? nullptr : &data->animations[0])
                                             : data->findAnimation(animationName_.c_str());
    // An empty name with no animations in the data also ends here. Stored addAnimation calls are
    // then dropped with the rest of pending_, having nothing to follow.
    if (!animation) {
        GXLOGE("Spine: Animation not found: %s", animationName_.c_str());
    } else {
        state_->setAnimation(0, animation, loop_);
        for (const PendingCall& call : pending_) {
            if (call.kind == PendingCall::Add) state_->addAnimation(call.track, call.a.c_str(), call.loop, call.value);
        }
    }
    pending_.clear();
    // Poses the skeleton at once, so a draw that comes before the first update already shows the
    // animation's start.
    pose();
}

// Before the data is here, just track 0 is accepted, and the name is stored unchecked; start()
// logs it if it is unknown. The stored queue is dropped as a new start replaces it, while mixes
// stay: adding "walk" and then setting "run" starts "run" with nothing behind it.
bool SkeletonAnimation::setAnimation(int track, const char* name, bool loop) {
    if (!name || track < 0 || track >= skel2d::AnimationState::kMaxTracks) return false;
    if (state_) return state_->setAnimation(track, name, loop) != nullptr;
    if (track != 0) return false;
    animationName_ = std::string(name).substr(0, kMaxAnimationName);
    loop_ = loop;
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [](const PendingCall& c) { return c.kind == PendingCall::Add; }),
                   pending_.end());
    return true;
}

bool SkeletonAnimation::addAnimation(int track, const char* name, bool loop, float delay) {
    if (!name || track < 0 || track >= skel2d::AnimationState::kMaxTracks) return false;
    if (state_) return state_->addAnimation(track, name, loop, delay) != nullptr;
    if (pending_.size() >= skel2d::AnimationState::kMaxQueued) return false;
    // True here means the call was kept: whether the name exists is found out in start().
    pending_.push_back(PendingCall{PendingCall::Add, track, name, "", loop, delay});
    return true;
}

bool SkeletonAnimation::setMix(const char* from, const char* to, float duration) {
    if (!from || !to) return false;
    if (state_) return state_->setMix(from, to, duration);
    if (pending_.size() >= 256) return false;
    pending_.push_back(PendingCall{PendingCall::Mix, 0, from, to, false, duration});
    return true;
}

void SkeletonAnimation::setDefaultMix(float duration) {
    // Negative times become 0. The value is kept even when a state exists, because start() hands
    // it to each newly built state.
    defaultMix_ = std::max(0.f, duration);
    if (state_) state_->setDefaultMix(defaultMix_);
}

void SkeletonAnimation::clearTracks() {
    if (state_) state_->clearTracks();
    pending_.clear();
}

void SkeletonAnimation::setTimeScale(float scale) {
    timeScale_ = scale;
    if (state_) state_->setTimeScale(scale);
}

void SkeletonAnimation::onEnter() {
    Node::onEnter();
    // Updates run between onEnter and onExit, so the animation stands still while the node is out
    // of the scene.
    scheduleUpdate();
}

void SkeletonAnimation::onExit() {
    unscheduleUpdate();
    Node::onExit();
}

// The data belongs to the resource: should it be unloaded under the node (a reload), the node
// lets its skeleton go rather than pose freed data.
bool SkeletonAnimation::dataStillHere() {
    if (!skeleton_) return false;
    auto* resource = static_cast<Res2DSkeletonData*>(resource_);
    // Compares the data's address with the one the skeleton was built from. resource_ cannot be
    // null here, since setResource builds a skeleton just for a resource equal to resource_.
    if (resource->getSkeletonData() == skeleton_->getData()) return true;
    state_.reset();
    skeleton_.reset();
    return false;
}

void SkeletonAnimation::update(float dt) {
    if (!dataStillHere()) return;
    retain();   // a callback may remove the node from the scene
    state_->update(dt);
    // Posed after the time step, so the coming draw shows the new time. The retain around both
    // calls keeps the node's members valid if an event callback removes it.
    pose();
    release();
}

void SkeletonAnimation::pose() {
    if (!state_) return;
    state_->apply(*skeleton_);
    skeleton_->updateWorldTransform();
}

// Pages of one skeleton almost always share one program: it is looked up when the name changes.
GLProgramState* SkeletonAnimation::programFor(const char* name) {
    if (!programState_ || programName_ != name) {
        assignRetained(programState_, GLProgramState::getOrCreateWithGLProgramName(name));
        programName_ = name;
    }
    return programState_;
}

void SkeletonAnimation::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
    (void)flags;
    if (!dataStillHere()) return;
    const skel2d::Color& sc = skeleton_->color;
    const float nodeR = color_.r / 255.f, nodeG = color_.g / 255.f, nodeB = color_.b / 255.f, nodeA = opacity_ / 255.f;
    for (int index : skeleton_->drawOrder()) {
        const skel2d::Slot& slot = skeleton_->slots()[index];
        const skel2d::RegionAttachment* attachment = slot.attachment;
        if (!attachment) continue;
        const auto* pageTexture = static_cast<const ResRendererObj*>(attachment->region->page->rendererObject);
        Texture2D* texture = pageTexture ? pageTexture->GetTexture() : nullptr;
        // Skips this slot alone: the others are drawn, and this one appears once its page texture
        // is there.
        if (!texture) continue;
        const bool premultiplied = texture->drawsPremultiplied();
        const skel2d::Color& ac = attachment->color;
        const float a = nodeA * sc.a * slot.color.a * ac.a;
        // Premultiplied textures need the vertex colour scaled by alpha too. With white colours
        // and a total alpha of 0.5, the vertex is (128, 128, 128, 128) for them and (255, 255,
        // 255, 128) otherwise.
        const float m = premultiplied ? a : 1.f;
        const Color4B color{toByte(nodeR * sc.r * slot.color.r * ac.r * m), toByte(nodeG * sc.g * slot.color.g * ac.g * m),
                            toByte(nodeB * sc.b * slot.color.b * ac.b * m), toByte(a)};
        // Four x, y pairs: corner 2, for example, is at world[4] and world[5], with its texture
        // coordinates at the same places in uvs.
        float world[8];
        skel2d::computeWorldVertices(*attachment, skeleton_->bones()[slot.data->bone], world);
        V3F_C4B_T2F quad[4];
        for (int i = 0; i < 4; ++i) {
            // The bones place corners in the node's own space; the node's transform is applied
            // here, on the CPU, before the vertices go to the renderer.
            Vec4 p = transform * Vec4(world[i * 2], world[i * 2 + 1], 0, 1);
            quad[i].vertices = Vec3(p.x, p.y, p.z);
            quad[i].colors = color;
            quad[i].texCoords = Vec2(attachment->uvs[i * 2], attachment->uvs[i * 2 + 1]);
        }
        DrawKey key;
        key.programState = programFor(texture->getDefaultProgramName());
        key.texture = texture->getHandle();
        key.alphaTexture = texture->getAlphaTexture() ? texture->getAlphaTexture()->getHandle() : 0;
        key.blend = blendFor(slot.data->blend, premultiplied);
        renderer->addTriangles(key, quad, 4, kQuadIndices, 6);
    }
}

}  // namespace gx
