#include "engine/platform/application.h"

#include <cassert>

#include "engine/base/log.h"
#include "engine/base/ref.h"
#include "engine/core/director.h"

namespace gx {
namespace {
Application* g_application = nullptr;
std::function<void(long)> g_networkSpeedListener;
}  // namespace

Application* Application::getInstance() { return g_application; }

Application::Application() {
    assert(!g_application && "a second application");
    AutoreleasePool::getInstance();
    g_application = this;
}

Application::~Application() { g_application = nullptr; }

void Application::onLowMemory() {
    GXLOG("++++++++++++onLowMemory++++++++++++");
    Director::getInstance()->purgeCachedData();
}

void Application::onNetworkSpeedChange(long speed) {
    if (g_networkSpeedListener) g_networkSpeedListener(speed);
}

void Application::setNetworkSpeedListener(std::function<void(long)> listener) {
    g_networkSpeedListener = std::move(listener);
}

}  // namespace gx
