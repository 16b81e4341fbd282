// Touch and key listeners for scripts: gx.EventListenerTouchOneByOne, gx.EventListenerKeyboard
// and gx.EventDispatcher (the director's, from gx.Director:getEventDispatcher()).
//
//   local listener = gx.EventListenerTouchOneByOne:create()
//   listener:registerScriptHandler(function(x, y, id) return true end,
//                                  gx.EventListenerTouchOneByOne.EVENT_TOUCH_BEGAN)
//   gx.Director:getInstance():getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, node)
//
// Touch handlers get the location in design points and the touch id; the began handler claims
// the touch by returning true. Key handlers get the key code.
#include "engine/core/touch_dispatcher.h"

#include <memory>

#include "engine/core/director.h"
#include "engine/nodes/node.h"
#include "engine/script/lua_binding.h"
#include "engine/script/lua_render_classes.h"
#include "engine/script/lua_stack.h"
#include "engine/script/script_handler_mgr.h"

namespace gx {
namespace {

// Lets Lua scripts build touch and key listeners and hand them to the director's dispatcher. A
// binding opens a lua::Call, chains its checks of self, argument count and arguments, and leaves
// through call.fail() at the first one that does not hold, so the engine object is touched only
// after the chain has passed. Registering a script function stores a lambda in the listener; when
// the event fires, the lambda pushes the event's values onto the handler's Lua stack and calls the
// function. Dispatcher calls also test that the dispatcher still belongs to the current director.
// Classes are registered before their constants are set.
constexpr const char* kTouchListener = "gx.EventListenerTouchOneByOne";
constexpr const char* kKeyListener = "gx.EventListenerKeyboard";
constexpr const char* kDispatcher = "gx.EventDispatcher";
constexpr const char* kListener = "gx.EventListener";

// Scripts see these values as the EVENT_TOUCH_ constants and pass them back as the kind. They have
// to stay contiguous from kBegan to kCancelled, because registerScriptHandler accepts a kind by
// testing that range.
enum TouchEvent { kBegan = 0, kMoved = 1, kEnded = 2, kCancelled = 3 };
enum KeyEvent { kPressed = 0, kReleased = 1 };

using Handler = std::shared_ptr<ScriptHandler>;

// Pushes x, y and the id in the order the script function receives them; the 3 given to call()
// must match the number of pushes. Without a stack nothing is pushed and the result is 0, which
// the began callback turns into false, so the touch is not claimed.
int callTouch(const Handler& handler, Touch* touch) {
    LuaStack* stack = handler->stack();
    if (!stack) return 0;
    stack->pushFloat(touch->getLocation().x);
    stack->pushFloat(touch->getLocation().y);
    stack->pushInt(touch->getId());
    return handler->call(3);
}

// registerScriptHandler(function, kind)
int w_TouchListener_registerScriptHandler(lua_State* L) {
    lua::Call call(L, "lua_engine_EventListenerTouchOneByOne_registerScriptHandler");
    EventListenerTouchOneByOne* self = nullptr;
    int handler = 0, kind = 0;
    // The kind is read and tested before the function, although it is the second argument.
    // getHandler comes last so that a call refused for another reason has not yet taken a handler
    // id that nobody would own.
    if (!call.self(kTouchListener, self) || !call.count(2) || !call.get(2, kind) ||
        !call.check(kind >= kBegan && kind <= kCancelled) || !call.getHandler(1, handler)) {
        return call.fail();
    }
    // The lambda and its copies share this one ScriptHandler, so the handler lasts until the last
    // copy is gone, for example when a later registration of the same kind replaces the callback.
    Handler owned = std::make_shared<ScriptHandler>(LuaStack::fromState(L), handler);
    switch (kind) {
        // Only the began callback uses the script's result: any nonzero value becomes true and
        // claims the touch. The other three kinds drop it.
        case kBegan: self->onTouchBegan = [owned](Touch* t) { return callTouch(owned, t) != 0; }; break;
        case kMoved: self->onTouchMoved = [owned](Touch* t) { callTouch(owned, t); }; break;
        case kEnded: self->onTouchEnded = [owned](Touch* t) { callTouch(owned, t); }; break;
        // The range test above leaves kCancelled as the only value that can get here.
        default: self->onTouchCancelled = [owned](Touch* t) { callTouch(owned, t); }; break;
    }
    return 0;
}

int w_TouchListener_create(lua_State* L) {
    lua::Call call(L, "lua_engine_EventListenerTouchOneByOne_create");
    // Called on the class itself, as in gx.EventListenerTouchOneByOne:create(), so there is no
    // instance to fetch. The count leaves out the value before the colon, hence 0 for a call with
    // empty brackets.
    if (!call.staticSelf(kTouchListener) || !call.count(0)) return call.fail();
    lua::pushObject(L, EventListenerTouchOneByOne::create(), kTouchListener);
    return 1;
}

int w_TouchListener_setSwallowTouches(lua_State* L) {
    lua::Call call(L, "lua_engine_EventListenerTouchOneByOne_setSwallowTouches");
    EventListenerTouchOneByOne* self = nullptr;
    bool swallow = false;
    if (!call.self(kTouchListener, self) || !call.count(1) || !call.get(1, swallow)) return call.fail();
    self->setSwallowTouches(swallow);
    return 0;
}

int w_TouchListener_isSwallowTouches(lua_State* L) {
    lua::Call call(L, "lua_engine_EventListenerTouchOneByOne_isSwallowTouches");
    EventListenerTouchOneByOne* self = nullptr;
    if (!call.self(kTouchListener, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, self->isSwallowTouches());
    return 1;
}

int w_KeyListener_create(lua_State* L) {
    lua::Call call(L, "lua_engine_EventListenerKeyboard_create");
    if (!call.staticSelf(kKeyListener) || !call.count(0)) return call.fail();
    lua::pushObject(L, EventListenerKeyboard::create(), kKeyListener);
    return 1;
}

int w_KeyListener_registerScriptHandler(lua_State* L) {
    lua::Call call(L, "lua_engine_EventListenerKeyboard_registerScriptHandler");
    EventListenerKeyboard* self = nullptr;
    int handler = 0, kind = 0;
    // The same order as for touch listeners: the kind is settled first and the function is taken
    // last. Here the kind has only two legal values, 0 and 1.
    if (!call.self(kKeyListener, self) || !call.count(2) || !call.get(2, kind) ||
        !call.check(kind == kPressed || kind == kReleased) || !call.getHandler(1, handler)) {
        return call.fail();
    }
    Handler owned = std::make_shared<ScriptHandler>(LuaStack::fromState(L), handler);
    // One lambda serves both kinds, since pressed and released handlers each take just the key
    // code. The stack is looked up at every event, and the event is dropped when there is none.
    // The script's return value is ignored.
    auto fire = [owned](int code) {
        if (LuaStack* stack = owned->stack()) {
            stack->pushInt(code);
            owned->call(1);
        }
    };
    (kind == kPressed ? self->onKeyPressed : self->onKeyReleased) = fire;
    return 0;
}

int w_Listener_setEnabled(lua_State* L) {
    lua::Call call(L, "lua_engine_EventListener_setEnabled");
    EventListener* self = nullptr;
    bool enabled = false;
    // Checked against the base type gx.EventListener, so this one binding serves touch and key
    // listeners alike; both are registered with that class as their base.
    if (!call.self(kListener, self) || !call.count(1) || !call.get(1, enabled)) return call.fail();
    self->setEnabled(enabled);
    return 0;
}

int w_Listener_isEnabled(lua_State* L) {
    lua::Call call(L, "lua_engine_EventListener_isEnabled");
    EventListener* self = nullptr;
    if (!call.self(kListener, self) || !call.count(0)) return call.fail();
    lua_pushboolean(L, self->isEnabled());
    return 1;
}

// The dispatcher lives as long as the director: a script object of an earlier director is dead.
bool selfDispatcher(lua::Call& call, EventDispatcher*& self) {
    // Existence is tested first, so getInstance() is reached only while there is a director. The
    // script's pointer is merely compared with the current dispatcher and not followed, which lets
    // a pointer from an earlier director be turned down here. The bindings below must pass this
    // test before they use self.
    return call.self(kDispatcher, self) &&
           call.alive(Director::exists() && Director::getInstance()->getEventDispatcher() == self);
}

int w_Dispatcher_addWithSceneGraphPriority(lua_State* L) {
    lua::Call call(L, "lua_engine_EventDispatcher_addEventListenerWithSceneGraphPriority");
    EventDispatcher* self = nullptr;
    EventListener* listener = nullptr;
    Node* node = nullptr;
    // The listener has to be fetched before isRegistered() can be asked, so the order of the chain
    // matters. A listener that is already registered is refused as a wrong argument; a script has
    // to remove it before adding it again, also when it only wants another node.
    if (!selfDispatcher(call, self) || !call.count(2) || !call.getObject(1, kListener, listener) ||
        !call.check(!listener->isRegistered()) || !call.getObject(2, "gx.Node", node)) {
        return call.fail();
    }
    self->addEventListenerWithSceneGraphPriority(listener, node);
    return 0;
}

int w_Dispatcher_addWithFixedPriority(lua_State* L) {
    lua::Call call(L, "lua_engine_EventDispatcher_addEventListenerWithFixedPriority");
    EventDispatcher* self = nullptr;
    EventListener* listener = nullptr;
    int priority = 0;
    // Zero is refused as a fixed priority, while values on either side of it, such as -1 or 1, go
    // through. As with the scene-graph variant, a listener that is already registered is turned
    // down.
    if (!selfDispatcher(call, self) || !call.count(2) || !call.getObject(1, kListener, listener) ||
        !call.check(!listener->isRegistered()) || !call.get(2, priority) || !call.check(priority != 0)) {
        return call.fail();
    }
    self->addEventListenerWithFixedPriority(listener, priority);
    return 0;
}

int w_Dispatcher_removeEventListener(lua_State* L) {
    lua::Call call(L, "lua_engine_EventDispatcher_removeEventListener");
    EventDispatcher* self = nullptr;
    EventListener* listener = nullptr;
    // Unlike the two add functions, this makes no test of isRegistered(), so a listener that was
    // not added is passed on to the dispatcher as well.
    if (!selfDispatcher(call, self) || !call.count(1) || !call.getObject(1, kListener, listener)) return call.fail();
    self->removeEventListener(listener);
    return 0;
}

int w_Dispatcher_removeEventListenersForTarget(lua_State* L) {
    lua::Call call(L, "lua_engine_EventDispatcher_removeEventListenersForTarget");
    EventDispatcher* self = nullptr;
    Node* node = nullptr;
    if (!selfDispatcher(call, self) || !call.count(1) || !call.getObject(1, "gx.Node", node)) return call.fail();
    self->removeEventListenersForTarget(node);
    return 0;
}

int w_Director_getEventDispatcher(lua_State* L) {
    lua::Call call(L, "lua_engine_Director_getEventDispatcher");
    Director* self = nullptr;
    // A director object kept by a script from before a restart fails here, because its pointer
    // must equal that of the current instance.
    if (!call.self("gx.Director", self) || !call.count(0) ||
        !call.alive(Director::exists() && self == Director::getInstance())) {
        return call.fail();
    }
    // The dispatcher belongs to the director and the script object only borrows it. A script may
    // therefore hold it longer than it lives, which is why the dispatcher bindings start with
    // selfDispatcher.
    lua::pushBorrowedObject(L, self->getEventDispatcher(), kDispatcher);
    return 1;
}

const luaL_Reg kListenerMethods[] = {
    {"setEnabled", w_Listener_setEnabled},
    {"isEnabled", w_Listener_isEnabled},
    {nullptr, nullptr},
};

const luaL_Reg kTouchListenerMethods[] = {
    {"create", w_TouchListener_create},
    {"registerScriptHandler", w_TouchListener_registerScriptHandler},
    {"setSwallowTouches", w_TouchListener_setSwallowTouches},
    {"isSwallowTouches", w_TouchListener_isSwallowTouches},
    {nullptr, nullptr},
};

const luaL_Reg kKeyListenerMethods[] = {
    {"create", w_KeyListener_create},
    {"registerScriptHandler", w_KeyListener_registerScriptHandler},
    {nullptr, nullptr},
};

const luaL_Reg kDispatcherMethods[] = {
    {"addEventListenerWithSceneGraphPriority", w_Dispatcher_addWithSceneGraphPriority},
    {"addEventListenerWithFixedPriority", w_Dispatcher_addWithFixedPriority},
    {"removeEventListener", w_Dispatcher_removeEventListener},
    {"removeEventListenersForTarget", w_Dispatcher_removeEventListenersForTarget},
    {nullptr, nullptr},
};

// Writes named numbers into a class that is already registered and leaves the Lua stack as it
// found it.
void setConstants(lua_State* L, const char* typeName, std::initializer_list<std::pair<const char*, int>> constants) {
    if (!lua::pushClass(L, typeName)) {
        // A failed lookup leaves one value on the stack too, so this path needs its own pop.
        lua_pop(L, 1);
        return;
    }
    for (const auto& [name, value] : constants) {
        // With the number on top, the class sits at -2. lua_setfield pops the number, so the class
        // is on top again for the next round.
        lua_pushnumber(L, value);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
}

}  // namespace

void registerEventListenerClasses(lua_State* L) {
    // The base goes in before the two listener classes that name it. The dispatcher has no base
    // class and is registered without type information.
    lua::registerClass(L, {kListener, "gx.Ref", kListenerMethods, &typeid(EventListener)});
    lua::registerClass(L, {kTouchListener, kListener, kTouchListenerMethods, &typeid(EventListenerTouchOneByOne)});
    lua::registerClass(L, {kKeyListener, kListener, kKeyListenerMethods, &typeid(EventListenerKeyboard)});
    lua::registerClass(L, {kDispatcher, nullptr, kDispatcherMethods});
    // Has to follow the registration above: for a class that cannot be found, setConstants returns
    // without setting anything or reporting it.
    setConstants(L, kTouchListener,
                 {{"EVENT_TOUCH_BEGAN", kBegan}, {"EVENT_TOUCH_MOVED", kMoved}, {"EVENT_TOUCH_ENDED", kEnded},
                  {"EVENT_TOUCH_CANCELLED", kCancelled}});
    setConstants(L, kKeyListener,
                 {{"EVENT_KEYBOARD_PRESSED", kPressed}, {"EVENT_KEYBOARD_RELEASED", kReleased},
                  {"KEY_BACK", EventListenerKeyboard::kKeyBack}, {"KEY_MENU", EventListenerKeyboard::kKeyMenu}});
    lua::setMethod(L, "gx.Director", "getEventDispatcher", w_Director_getEventDispatcher);
}

}  // namespace gx
