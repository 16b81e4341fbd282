// Control factories: each GUI type has a factory that creates its control, and each layout type
// name (the "Type" of a layout window) maps to a GUI type. The rich label registers its factory
// when it exists (AddTypeFactory / AddNameType).
#pragma once

#include <unordered_map>
#include <vector>

#include "foundation/cry_stack_string.h"
#include "foundation/string_hash.h"

namespace gx {

class Node;

enum GUIType {
    kGUINone = 0,
    kGUIControl = 1,
    kGUISprite = 2,
    kGUILabelTTF = 3,
    kGUIScale9Sprite = 4,
    kGUIButton = 5,
    kGUICheckButton = 6,
    kGUIRadioButton = 7,
    kGUIRadioButtonEx = 8,
    kGUIEditBox = 9,
    kGUISwitch = 10,
    kGUISlider = 11,
    kGUIScrollView = 12,
    kGUIContainer = 13,   // its layout children are not attached
    kGUIRichLabel = 15,
    kGUINode = 16,
};

class UIBaseFactory {
public:
    explicit UIBaseFactory(const char* typeName) : typeName_(typeName) {}
    virtual ~UIBaseFactory() = default;
    virtual Node* CreateControl() = 0;   // autoreleased, its GUI type set
    virtual void DestroyControl(Node* node);   // removes the node from its parent
    const char* getTypeName() const { return typeName_; }

private:
    const char* typeName_;
};

class ControlFactoryManager {
public:
    static ControlFactoryManager* shareControlFactoryMgr();
    static void releaseInstance();
    ~ControlFactoryManager();

    void AddTypeFactory(int type, UIBaseFactory* factory);   // takes ownership; an existing entry stays
    void AddNameType(const char* name, int type);
    void RemoveFactory(int type);
    UIBaseFactory* getFactory(int type) const;
    int getTypeByName(const char* name) const;   // 0 when not registered
    const char* getNameByType(int type) const;   // the factory's own type name, "" without one
    std::vector<int> getRegisterTypeArray() const;

private:
    ControlFactoryManager();
    void LoadAllFacotry();
    void InitTypeFactoryMap();
    void InitNameTypeMap();

    std::unordered_map<int, UIBaseFactory*> factories_;   // owned
    std::unordered_map<CryStackStringT<char, 64>, int, StrKeyHash> names_;
};

}  // namespace gx
