/*
 * Runs the register functions of the rendering layer's script classes on one state in a fixed
 * order, the gx.Node additions first.
 */
#include "engine/script/lua_render_classes.h"

namespace gx {

void registerRenderClasses(lua_State* L) {
    registerNodeRenderAdditions(L);
    registerTexture2DClass(L);
    registerSpriteFrameClass(L);
    registerSpriteClass(L);
    registerLabelClass(L);
    registerScale9SpriteClass(L);
    registerRenderTextureClass(L);
    registerAnimationClass(L);
    registerIntervalActionClasses(L);
    registerEventListenerClasses(L);
}

}  // namespace gx
