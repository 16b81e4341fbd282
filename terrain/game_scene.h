// The scene the world is shown in. Its children are render groups only, drawn in increasing
// group number, each with the world camera or the UI camera; nodes go into groups
// (addToRenderGroup), never into the scene itself. The scene keeps the world rectangle the world
// camera shows (which drives the map around the camera), converts between screen, world and UI
// coordinates, and answers which nodes lie under a screen point.
//
// Coordinates: screen = design points, origin top left, y down; world and UI = the spaces of the
// world and UI cameras, y up, the camera's centre at the screen centre. Every conversion goes
// through one camera's screenToSpace / spaceToScreen pair, so each pair is exactly inverse at
// any camera position and scale.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "engine/nodes/scene.h"
#include "terrain/render_group.h"
#include "terrain/scene_camera.h"

namespace gx {

class GameScene : public Scene {
public:
    // Groups made with the scene.
    static constexpr int kTerrainGroup = 30;
    static constexpr int kUIGroup = 100;   // its camera defines the UI space

    // What an asynchronous pick found: the held node's pick type and info, or no hit.
    struct PickResult {
        bool hit = false;
        uint32_t pickType = 0;
        uint32_t pickInfo = 0;
    };
    using PickHandler = std::function<void(const PickResult&)>;

    static GameScene* create();   // autoreleased
    bool init() override;
    ~GameScene() override;

    RenderGroup* getRenderGroup(int id) const;
    RenderGroup* ensureRenderGroup(int id);   // made on first use, drawn with the world camera
    void addToRenderGroup(Node* node, int group);
    void addToRenderGroup(Node* node, int group, int z);
    // The same as a free function, for code that holds only a GameScene* (the particle systems'
    // render-group hook).
    static void addNodeToRenderGroup(GameScene* scene, Node* node, int group);

    // Not available: nodes go into render groups. Logs and adds nothing.
    void addChild(Node* child, int localZOrder = 0, int tag = kInvalidTag) override;
    void addChild(Node* child, int localZOrder, const std::string& name);

    SceneCamera* getCamera() const { return camera_; }
    SceneCamera* getUICamera() const { return uiCamera_; }

    // The last drawn world rectangle moved to the world camera's eye (size kept): what the map
    // streams around, every frame.
    const Rect& GetNewVisibleRect();
    const Rect& GetVisibleWorldRect() const { return visibleRect_; }
    // Whether the last drawn frame showed another world rectangle than the frame before.
    bool isCullDirty() const { return cullDirty_; }
    // Whether a frame was drawn: before that the visible rectangle is the placeholder covering
    // every map, not what the camera shows.
    bool hasDrawnFrame() const { return drawnOnce_; }

    Vec2 screenToWorld(float x, float y) const;
    Vec2 worldToScreen(float x, float y) const;
    Vec2 screenToUI(float x, float y) const;   // (0, 0) without group 100
    Vec2 uiToScreen(float x, float y) const;   // (0, 0) without group 100
    Vec2 worldToUI(float x, float y) const;
    Vec2 uiToWorld(float x, float y) const;
    const Size& getHalfScreenSize() const { return halfScreen_; }

    // The nodes under screen point (x, y) that order dynamically in their group and whose pick
    // type shares a bit with `mask`, appended to `out` and sorted by z order, lowest first.
    void intersectQuery(float x, float y, std::vector<Node*>& out, uint32_t mask) const;
    // Picks during the next drawn frame (mask 0 does nothing); afterDraw reports to the handler.
    void asyncIntersectQuery(float x, float y, uint32_t mask);
    void setPickHandler(PickHandler handler) { pickHandler_ = std::move(handler); }
    bool hasPickHandler() const { return static_cast<bool>(pickHandler_); }
    void pushIntersect(Node* node);
    // The hits of the running query without a pick handler, topmost first (empty after afterDraw).
    std::vector<Node*> getPickedNodes() const;
    bool isInQuery() const { return inQuery_; }
    Vec2 getQueryPoint() const { return queryPoint_; }
    void preDraw() {}
    void afterDraw();

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

private:
    GameScene() = default;
    RenderGroup* makeGroup(int id, SceneCamera* camera, bool needSort);
    SceneCamera* cameraOf(const RenderGroup* group) const;
    void refreshHalfScreen();
    void clearHits();

    SceneCamera* camera_ = nullptr;     // owned
    SceneCamera* uiCamera_ = nullptr;   // owned
    std::map<int, RenderGroup*> groups_;   // children of the scene
    Rect visibleRect_{0, 0, 16383, 16383};
    Rect drawnRect_{0, 0, 16383, 16383};   // as measured by the last draw
    bool cullDirty_ = false;
    bool drawnOnce_ = false;
    Size halfScreen_;
    Vec2 queryScreenPoint_{0, 0};
    Vec2 queryPoint_{0, 0};   // in the world
    uint32_t queryMask_ = 0;
    bool inQuery_ = false;
    std::vector<Node*> hits_;   // retained; a heap by z order without a handler, else one node
    PickHandler pickHandler_;
};

}  // namespace gx
