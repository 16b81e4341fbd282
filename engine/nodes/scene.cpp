/*
 * Creates a scene node whose content size is the window size reported by the node services, or a
 * default Size when services(true) returns null.
 */
#include "engine/nodes/scene.h"

#include "engine/nodes/node_services.h"

namespace gx {

Scene* Scene::create() {
    auto* scene = new Scene();
    if (!scene->init()) {
        delete scene;
        return nullptr;
    }
    scene->autorelease();
    return scene;
}

bool Scene::init() {
    setIgnoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    NodeServices* loop = services(true);
    setContentSize(loop ? loop->winSize() : Size());
    return true;
}

}  // namespace gx
