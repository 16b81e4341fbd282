#include "terrain/game_scene.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/base/log.h"
#include "engine/core/director.h"
#include "engine/render/renderer.h"

namespace gx {
namespace {

enum class Camera { World, UI };

struct GroupSetup {
    int id;
    Camera camera;
    bool needSort;
};

// The groups every scene has; group 30 holds the terrain.
const GroupSetup kInitialGroups[] = {
    {GameScene::kTerrainGroup, Camera::World, false},
    {GameScene::kUIGroup, Camera::UI, true},
    {101, Camera::UI, true},
    {110, Camera::UI, true},
    {31, Camera::UI, true},
    {29, Camera::UI, true},
    {91, Camera::World, false},
    {40, Camera::World, false},
};

bool byZOrder(const Node* a, const Node* b) { return a->getLocalZOrder() < b->getLocalZOrder(); }

}  // namespace

GameScene* GameScene::create() {
    auto* scene = new GameScene();
    if (!scene->init()) {
        delete scene;
        return nullptr;
    }
    scene->autorelease();
    return scene;
}

// Once: a second call (the script "init") keeps the cameras and groups it has.
bool GameScene::init() {
    if (camera_) return true;
    if (!Scene::init()) return false;
    camera_ = new SceneCamera();
    uiCamera_ = new SceneCamera();
    refreshHalfScreen();
    for (const GroupSetup& setup : kInitialGroups) {
        makeGroup(setup.id, setup.camera == Camera::World ? camera_ : uiCamera_, setup.needSort);
    }
    return true;
}

GameScene::~GameScene() {
    clearHits();
    if (camera_) camera_->release();
    if (uiCamera_) uiCamera_->release();
}

RenderGroup* GameScene::makeGroup(int id, SceneCamera* camera, bool needSort) {
    RenderGroup* group = RenderGroup::create(id);
    group->setCamera(camera);
    group->setNeedSort(needSort);
    Node::addChild(group, id, id);
    groups_[id] = group;
    return group;
}

RenderGroup* GameScene::getRenderGroup(int id) const {
    auto found = groups_.find(id);
    return found == groups_.end() ? nullptr : found->second;
}

RenderGroup* GameScene::ensureRenderGroup(int id) {
    RenderGroup* group = getRenderGroup(id);
    return group ? group : makeGroup(id, camera_, true);
}

void GameScene::addToRenderGroup(Node* node, int group) { ensureRenderGroup(group)->addChild(node); }

void GameScene::addToRenderGroup(Node* node, int group, int z) { ensureRenderGroup(group)->addChild(node, z); }

void GameScene::addNodeToRenderGroup(GameScene* scene, Node* node, int group) {
    if (scene && node) scene->addToRenderGroup(node, group);
}

void GameScene::addChild(Node*, int, int) {
    GXLOGW("GameScene::addChild is not available, use addToRenderGroup");
}

void GameScene::addChild(Node* child, int localZOrder, const std::string&) { addChild(child, localZOrder, kInvalidTag); }

SceneCamera* GameScene::cameraOf(const RenderGroup* group) const { return group ? group->getCamera() : nullptr; }

void GameScene::refreshHalfScreen() {
    const Size size = Director::exists() ? Director::getInstance()->getWinSize() : getContentSize();
    halfScreen_ = Size(size.width / 2, size.height / 2);
}

const Rect& GameScene::GetNewVisibleRect() {
    const Vec3& eye = camera_->getEye();
    visibleRect_.origin = Vec2(eye.x - visibleRect_.size.width / 2, eye.y - visibleRect_.size.height / 2);
    return visibleRect_;
}

Vec2 GameScene::screenToWorld(float x, float y) const { return camera_->screenToSpace(halfScreen_, x, y); }

Vec2 GameScene::worldToScreen(float x, float y) const { return camera_->spaceToScreen(halfScreen_, x, y); }

// Both directions use the half screen size and the UI camera's scale, so they are inverse at any
// world camera scale (the UI does not zoom with the world).
Vec2 GameScene::screenToUI(float x, float y) const {
    SceneCamera* ui = cameraOf(getRenderGroup(kUIGroup));
    return ui ? ui->screenToSpace(halfScreen_, x, y) : Vec2(0, 0);
}

Vec2 GameScene::uiToScreen(float x, float y) const {
    SceneCamera* ui = cameraOf(getRenderGroup(kUIGroup));
    return ui ? ui->spaceToScreen(halfScreen_, x, y) : Vec2(0, 0);
}

Vec2 GameScene::worldToUI(float x, float y) const {
    const Vec2 screen = worldToScreen(x, y);
    return screenToUI(screen.x, screen.y);
}

Vec2 GameScene::uiToWorld(float x, float y) const {
    const Vec2 screen = uiToScreen(x, y);
    return screenToWorld(screen.x, screen.y);
}

// Each group is asked in its own camera's space (world groups with the world point).
void GameScene::intersectQuery(float x, float y, std::vector<Node*>& out, uint32_t mask) const {
    const size_t first = out.size();
    for (const auto& [id, group] : groups_) {
        SceneCamera* camera = group->getCamera() ? group->getCamera() : camera_;
        group->IntersectQuery(camera->screenToSpace(halfScreen_, x, y), out, mask);
    }
    std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), byZOrder);
}

void GameScene::asyncIntersectQuery(float x, float y, uint32_t mask) {
    if (mask == 0) return;
    inQuery_ = true;
    queryMask_ = mask;
    queryScreenPoint_ = Vec2(x, y);
    queryPoint_ = screenToWorld(x, y);
}

// With a handler one candidate is held: a later hit of the same pick type drawn with a higher z
// order replaces it. Without one every hit is kept, as a heap with the highest z order on top.
void GameScene::pushIntersect(Node* node) {
    if (!node) return;
    if (pickHandler_) {
        if (!hits_.empty()) {
            Node* held = hits_.front();
            if (node->getPickType() != held->getPickType() || node->getLocalZOrder() <= held->getLocalZOrder()) return;
            held->release();
            hits_.clear();
        }
        node->retain();
        hits_.push_back(node);
        return;
    }
    node->retain();
    hits_.push_back(node);
    std::push_heap(hits_.begin(), hits_.end(), byZOrder);
}

std::vector<Node*> GameScene::getPickedNodes() const {
    std::vector<Node*> nodes = hits_;
    if (!pickHandler_) std::sort_heap(nodes.begin(), nodes.end(), byZOrder);
    std::reverse(nodes.begin(), nodes.end());
    return nodes;
}

void GameScene::clearHits() {
    for (Node* node : hits_) node->release();
    hits_.clear();
}

void GameScene::afterDraw() {
    if (!inQuery_) {
        clearHits();   // pushed by hand outside a query: nobody is told
        return;
    }
    inQuery_ = false;
    PickResult result;
    if (!hits_.empty()) result = PickResult{true, hits_.front()->getPickType(), hits_.front()->getPickInfo()};
    clearHits();
    if (pickHandler_) {
        PickHandler handler = pickHandler_;   // the handler may replace itself
        handler(result);
    }
}

void GameScene::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
    if (!visible_) return;
    refreshHalfScreen();
    // The director's projection has its origin at the bottom left; the cameras want the screen
    // centre on their centre and the plane z = 0 at their eye distance.
    RenderGroup::Frame frame;
    frame.projection = renderer->getProjection() *
                       glm::translate(Mat4(1.f), Vec3(halfScreen_.width, halfScreen_.height, SceneCamera::directorZEye()));
    frame.halfScreen = halfScreen_;
    frame.query = inQuery_;
    frame.queryScreenPoint = queryScreenPoint_;
    frame.queryMask = queryMask_;

    const float s = camera_->getScale();
    const Rect rect = visibleRectOf(frame.projection * glm::scale(Mat4(1.f), Vec3(1.f / s, 1.f / s, 1.f)),
                                    camera_->getViewMatrix());
    cullDirty_ = !(rect == drawnRect_);
    visibleRect_ = drawnRect_ = rect;
    drawnOnce_ = true;

    if (inQuery_) renderer->setQueryHook([this](Ref* drawn) { pushIntersect(static_cast<Node*>(drawn)); });
    sortAllChildren();
    (void)parentTransform;   // groups are drawn with their cameras alone
    for (Node* child : children_) {
        auto* group = static_cast<RenderGroup*>(child);   // the scene holds groups only
        group->setFrame(frame);
        group->visit(renderer, Mat4(1.f), parentFlags);
    }
    renderer->setQueryHook(nullptr);
    camera_->setDirty(false);
    afterDraw();
}

}  // namespace gx
