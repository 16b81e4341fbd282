#include "ui/ui_init.h"

#include "ui/control_factory.h"
#include "ui/control_property.h"
#include "ui/control_radio_button.h"
#include "ui/style_manager.h"

namespace gx {

bool startUILayer(std::function<void()> finished) {
    return StyleManager::sharePropManger()->loadStyleList(std::move(finished));
}

void releaseUILayer() {
    ControlRadioButtonManager::releaseInstance();
    StyleManager::releaseInstance();
    ControlPropertyManager::releaseInstance();
    ControlFactoryManager::releaseInstance();
}

}  // namespace gx
