// Script classes of sprite animation, the resource-backed UI sprites and the art-font labels:
// gx.ResSpriteAnimate, gx.Scale9SpriteUI, gx.PolySpriteUI, gx.LabelArtFont, gx.ArtFontBatchNode
// (registered in the start-up's order, script/startup_classes.cpp).
#pragma once

struct lua_State;

namespace gx {

void registerResSpriteAnimateClass(lua_State* L);
void registerScale9SpriteUIClass(lua_State* L);
void registerPolySpriteUIClass(lua_State* L);
void registerLabelArtFontClass(lua_State* L);
void registerArtFontBatchNodeClass(lua_State* L);

}  // namespace gx
