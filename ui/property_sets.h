// The property set of each GUI type. Each set's Init runs its base's first, then adds its own
// properties in a fixed order (the control set adds "Style" before its base's). The rich label
// brings its set with its control.
#pragma once

#include "ui/control_property.h"

namespace gx {

class NodePropertySet : public PropertySet {
public:
    void Init() override;
};

class ControlPropertySet : public NodePropertySet {
public:
    void Init() override;
};

class SpritePropertySet : public NodePropertySet {
public:
    void Init() override;
};

class LabelTTFPropertySet : public NodePropertySet {
public:
    void Init() override;
};

class Scale9SpritePropertySet : public NodePropertySet {
public:
    void Init() override;
};

class ButtonPropertySet : public ControlPropertySet {
public:
    void Init() override;
};

class CheckButtonPropertySet : public ControlPropertySet {
public:
    void Init() override;
};

class RadioButtonPropertySet : public CheckButtonPropertySet {
public:
    void Init() override;
};

class RadioButtonExPropertySet : public ButtonPropertySet {
public:
    void Init() override;
};

class EditboxPropertySet : public ButtonPropertySet {
public:
    void Init() override;
};

class SwitchPropertySet : public ControlPropertySet {
public:
    void Init() override;
};

class SliderPropertySet : public ControlPropertySet {
public:
    void Init() override;
};

class ScrollViewPropertySet : public ControlPropertySet {
public:
    void Init() override;
};

}  // namespace gx
