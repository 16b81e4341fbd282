/*
 * Records the single application object and passes low-memory and network-speed events on to
 * listeners. The listeners live in file-level variables, so they are not tied to the lifetime of
 * that object.
 */
#include "engine/platform/application.h"

#include <cassert>

#include "engine/base/log.h"
#include "engine/base/ref.h"

namespace gx {
namespace {
Application* g_application = nullptr;
std::function<void(long)> g_networkSpeedListener;
Application::LowMemoryListener g_lowMemoryListener = nullptr;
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
    // Without a listener the event is only logged.
    if (g_lowMemoryListener) g_lowMemoryListener();
}

void Application::setLowMemoryListener(LowMemoryListener listener) { g_lowMemoryListener = listener; }

void Application::onNetworkSpeedChange(long speed) {
    if (g_networkSpeedListener) g_networkSpeedListener(speed);
}

void Application::setNetworkSpeedListener(std::function<void(long)> listener) {
    // Passing an empty function removes the listener, since onNetworkSpeedChange() tests it before
    // the call.
    g_networkSpeedListener = std::move(listener);
}

}  // namespace gx
