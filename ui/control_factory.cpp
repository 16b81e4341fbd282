/*
 * Creates UI controls from a numeric type or a layout name. A name goes through getTypeByName() to
 * a type, getFactory() turns the type into a factory object, and its CreateControl() builds the
 * node. The shared manager is built on the first shareControlFactoryMgr() call, and its
 * constructor fills both tables, so lookups work at once. It owns the factories; callers only
 * borrow them, until RemoveFactory() or releaseInstance() deletes them.
 */
#include "ui/control_factory.h"

#include "csprite/sprite_ui.h"
#include "engine/nodes/label.h"
#include "engine/nodes/scale9_sprite.h"
#include "engine/nodes/sprite.h"
#include "engine/ui/control_slider.h"
#include "engine/ui/control_switch.h"
#include "engine/ui/edit_box.h"
#include "engine/ui/scroll_view.h"
#include "ui/control_radio_button.h"

namespace gx {
namespace {

constexpr float kLabelFontSize = 24;

ControlFactoryManager* g_factoryManager = nullptr;

// Defines one factory class. `Expr` is evaluated inside CreateControl(), so it runs anew on each
// call, and a null result is passed on. Commas in `Expr` must sit inside parentheses, or the
// preprocessor takes them as argument separators.
#define GX_FACTORY(Class, Name, Type, Expr)                                               \
    class Class final : public UIBaseFactory {                                            \
    public:                                                                               \
        Class() : UIBaseFactory(Name) {}                                                  \
        Node* CreateControl() override {                                                  \
            Node* node = Expr;                                                            \
            if (node) node->setGUIType(Type);                                             \
            return node;                                                                  \
        }                                                                                 \
    };

// An image that could not be read still gives the switch its part, empty.
Sprite* spriteOrEmpty(const char* file) {
    Sprite* sprite = Sprite::create(file);
    return sprite ? sprite : Sprite::create();
}

GX_FACTORY(ControlFactory, "UIControl", kGUIControl, Control::create())
GX_FACTORY(NodeFactory, "UINode", kGUINode, Node::create())
GX_FACTORY(SpriteFactory, "UISprite", kGUISprite, SpriteUI::create())
GX_FACTORY(LabelTTFFactory, "UILabelTTF", kGUILabelTTF, Label::createWithTTF("", "", kLabelFontSize))
GX_FACTORY(Scale9SpriteFactory, "UIScale9Sprite", kGUIScale9Sprite, Scale9Sprite::create())
GX_FACTORY(ButtonFactory, "UIButton", kGUIButton, ControlButton::create())
GX_FACTORY(CheckButtonFactory, "UICheckButton", kGUICheckButton, ControlCheckButton::create())
GX_FACTORY(RadioButtonFactory, "UIRadioButton", kGUIRadioButton, ControlRadioButton::create())
GX_FACTORY(RadioButtonExFactory, "UIRadioButtonEx", kGUIRadioButtonEx, ControlRadioButtonEx::create())
GX_FACTORY(EditboxFactory, "UIEditBox", kGUIEditBox, EditBox::create(Size(), Scale9Sprite::create()))
GX_FACTORY(SliderFactory, "UISlider", kGUISlider, ControlSlider::create(Sprite::create(), Sprite::create(), Sprite::create()))
GX_FACTORY(SwitchFactory, "UISwitch", kGUISwitch,
           ControlSwitch::create(spriteOrEmpty("extensions/switch-mask.png"), spriteOrEmpty("extensions/switch-on.png"),
                                 spriteOrEmpty("extensions/switch-off.png"), spriteOrEmpty("extensions/switch-thumb.png")))
GX_FACTORY(ScrollViewFactroy, "UITableView", kGUIScrollView, TableView::create(Size()))

}  // namespace

// Only detaches the node from its parent; one that is retained elsewhere lives on.
void UIBaseFactory::DestroyControl(Node* node) {
    if (node) node->removeFromParent();
}

ControlFactoryManager* ControlFactoryManager::shareControlFactoryMgr() {
    if (!g_factoryManager) g_factoryManager = new ControlFactoryManager();
    return g_factoryManager;
}

// The next shareControlFactoryMgr() call builds a new manager with the built-in types only;
// factories added by hand have to be added again.
void ControlFactoryManager::releaseInstance() {
    delete g_factoryManager;
    g_factoryManager = nullptr;
}

ControlFactoryManager::ControlFactoryManager() {
    factories_.max_load_factor(1.0f);
    names_.max_load_factor(1.0f);
    LoadAllFacotry();
}

ControlFactoryManager::~ControlFactoryManager() {
    for (auto& [type, factory] : factories_) delete factory;
}

void ControlFactoryManager::LoadAllFacotry() {
    InitTypeFactoryMap();
    InitNameTypeMap();
}

// A new control needs its GX_FACTORY class and an entry here, plus one in InitNameTypeMap() if it
// is to be found by name.
void ControlFactoryManager::InitTypeFactoryMap() {
    AddTypeFactory(kGUIControl, new ControlFactory());
    AddTypeFactory(kGUINode, new NodeFactory());
    AddTypeFactory(kGUISprite, new SpriteFactory());
    AddTypeFactory(kGUILabelTTF, new LabelTTFFactory());
    AddTypeFactory(kGUIScale9Sprite, new Scale9SpriteFactory());
    AddTypeFactory(kGUIButton, new ButtonFactory());
    AddTypeFactory(kGUICheckButton, new CheckButtonFactory());
    AddTypeFactory(kGUIRadioButton, new RadioButtonFactory());
    AddTypeFactory(kGUIRadioButtonEx, new RadioButtonExFactory());
    AddTypeFactory(kGUIEditBox, new EditboxFactory());
    AddTypeFactory(kGUISlider, new SliderFactory());
    AddTypeFactory(kGUISwitch, new SwitchFactory());
    AddTypeFactory(kGUIScrollView, new ScrollViewFactroy());
}

// The switch has a factory but no layout name; the table view's layout name is UIScrollView.
// The rich label brings its name with its factory.
void ControlFactoryManager::InitNameTypeMap() {
    static const std::pair<const char*, int> kNames[] = {
        {"UIControl", kGUIControl},   {"UINode", kGUINode},         {"UISprite", kGUISprite},
        {"UILabelTTF", kGUILabelTTF}, {"UIScale9Sprite", kGUIScale9Sprite}, {"UIButton", kGUIButton},
        {"UIEditBox", kGUIEditBox},   {"UISlider", kGUISlider},     {"UIScrollView", kGUIScrollView},
        {"UICheckButton", kGUICheckButton}, {"UIRadioButton", kGUIRadioButton}, {"UIRadioButtonEx", kGUIRadioButtonEx},
    };
    for (const auto& [name, type] : kNames) AddNameType(name, type);
}

// Takes ownership in either case: the first factory for a type stays, and a second one is deleted
// at once, so the caller must not use its pointer afterwards. To replace a factory, call
// RemoveFactory() first.
void ControlFactoryManager::AddTypeFactory(int type, UIBaseFactory* factory) {
    if (!factory) return;
    if (!factories_.emplace(type, factory).second) delete factory;
}

// A name that is already present keeps its first type.
void ControlFactoryManager::AddNameType(const char* name, int type) {
    if (name) names_.emplace(CryStackStringT<char, 64>(name), type);
}

// The name table is left as it is, so getTypeByName() still gives the type while getFactory() now
// answers null for it.
void ControlFactoryManager::RemoveFactory(int type) {
    auto it = factories_.find(type);
    if (it == factories_.end()) return;
    delete it->second;
    factories_.erase(it);
}

UIBaseFactory* ControlFactoryManager::getFactory(int type) const {
    auto it = factories_.find(type);
    return it == factories_.end() ? nullptr : it->second;
}

// Null is looked up as an empty name; a name that is not found gives 0.
int ControlFactoryManager::getTypeByName(const char* name) const {
    auto it = names_.find(CryStackStringT<char, 64>(name ? name : ""));
    return it == names_.end() ? 0 : it->second;
}

// The name comes from the factory, not from `names_`, so the two directions can differ: the
// factory for kGUIScrollView is built with "UITableView", while the name table lists
// "UIScrollView".
const char* ControlFactoryManager::getNameByType(int type) const {
    UIBaseFactory* factory = getFactory(type);
    return factory ? factory->getTypeName() : "";
}

// Lists the types that have a factory, named or not, in the table's iteration order; sort the
// result if order matters.
std::vector<int> ControlFactoryManager::getRegisterTypeArray() const {
    std::vector<int> types;
    for (const auto& [type, factory] : factories_) types.push_back(type);
    return types;
}

}  // namespace gx
