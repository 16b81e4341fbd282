// The script classes of the rendering layer (one wrap_<class>.cpp each), registered together by
// registerRenderClasses at the engine-classes stage, after gx.Node and the actions.
#pragma once

struct lua_State;

namespace gx {

void registerRenderClasses(lua_State* L);

void registerNodeRenderAdditions(lua_State* L);   // gx.Node: colour, opacity, scale, rotation, ...
void registerTexture2DClass(lua_State* L);        // gx.Texture2D
void registerSpriteFrameClass(lua_State* L);      // gx.SpriteFrame
void registerSpriteClass(lua_State* L);           // gx.Sprite, gx.BlendFunc
void registerLabelClass(lua_State* L);            // gx.Label
void registerScale9SpriteClass(lua_State* L);     // gx.Scale9Sprite
void registerRenderTextureClass(lua_State* L);    // gx.RenderTexture
void registerAnimationClass(lua_State* L);        // gx.Animation
void registerIntervalActionClasses(lua_State* L); // gx.ScaleTo ... gx.Animate, gx.RepeatForever
void registerEventListenerClasses(lua_State* L);  // gx.EventListenerTouchOneByOne, ..., gx.EventDispatcher

}  // namespace gx
