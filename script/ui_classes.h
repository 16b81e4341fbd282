// Script classes of the UI: the engine controls (gx.Control, gx.ControlButton, gx.EditBox,
// gx.ControlSlider, gx.ControlSwitch, gx.ScrollView, gx.TableView), the label effects, the game's
// check and radio buttons, gx.Scale9SpriteUI and gx.ControlLayoutAuxiliary. Each wrap_<class>.cpp
// registers its class; registerUIClasses runs them in parent-first order.
#pragma once

struct lua_State;

namespace gx {

void registerUIClasses(lua_State* L);

void registerControlClass(lua_State* L);
void registerControlButtonClass(lua_State* L);
void registerEditBoxClass(lua_State* L);
void registerControlSliderClass(lua_State* L);
void registerControlSwitchClass(lua_State* L);
void registerScrollViewClasses(lua_State* L);
void registerLabelEffects(lua_State* L);
void registerControlCheckButtonClass(lua_State* L);
void registerControlRadioProtocalClass(lua_State* L);
void registerControlRadioButtonClass(lua_State* L);
void registerControlRadioButtonExListenerClass(lua_State* L);
void registerControlRadioButtonExClass(lua_State* L);
void registerControlLayoutAuxiliaryClass(lua_State* L);

}  // namespace gx
