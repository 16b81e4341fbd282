#include "ui/ui_init.h"

#include "csprite/ui_res_user.h"
#include "engine/ui/control.h"
#include "ui/control_factory.h"
#include "ui/control_property.h"
#include "ui/control_radio_button.h"
#include "ui/style_manager.h"

namespace gx {

bool startUILayer(std::function<void()> finished) {
    // A control showing a UI sprite whose sheet has not arrived lays itself out again when it does.
    Control::setPendingChildHook([](Node* child, std::function<void()> relayout) {
        auto* user = dynamic_cast<UIResUser*>(child);
        if (user && !user->IsResOk()) user->registerUserCallback(relayout);
    });
    return StyleManager::sharePropManger()->loadStyleList(std::move(finished));
}

void releaseUILayer() {
    Control::setPendingChildHook(nullptr);
    ControlRadioButtonManager::releaseInstance();
    StyleManager::releaseInstance();
    ControlPropertyManager::releaseInstance();
    ControlFactoryManager::releaseInstance();
}

}  // namespace gx
