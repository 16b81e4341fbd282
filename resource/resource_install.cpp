/*
 * Ties the resource service, the texture decoder and the resource managers to the director's
 * startup and shutdown. Installation only registers start and stop functions and the log and
 * network-speed callbacks; the objects appear when the director runs the start functions. Manager
 * factories sit in one static state shared by registration, startup and shutdown, so a factory can
 * arrive before startup and wait there, or during the live phase and run at once.
 */
#include "resource/resource_install.h"

#include "engine/base/log.h"
#include "engine/core/director.h"
#include "engine/core/scheduler.h"
#include "engine/platform/application.h"
#include "foundation/byte_buffer.h"
#include "foundation/path_tool.h"
#include "resource/res_obj_manager.h"
#include "resource/res_service.h"
#include "resource/tex_decoder.h"

namespace gx {
namespace {

// A filled manager slot owns one reference and is scheduled for updates. Shutdown empties the
// managers but keeps the factories, so a later start can build them again.
struct StandardManagers {
    ResManagerFactory factories[kStandardResManagerCount];
    ResObjManager* managers[kStandardResManagerCount] = {};
    bool live = false;   // between the director's initialisation and its purge
};

// A function-local static is built on first use, so factories can be registered even during
// another file's static initialisation.
StandardManagers& standard() {
    static StandardManagers state;
    return state;
}

void logByteBufferLine(const char* line) { logWrite(LogLevel::Error, kDefaultLogTag, line); }

void logPathToolLine(bool error, const char* line) {
    logWrite(error ? LogLevel::Error : LogLevel::Info, kDefaultLogTag, line);
}

void startResService() {
    Director* director = Director::getInstance();
    ResService* service = ResService::getInstance();
    director->getScheduler()->scheduleUpdate(service, kPrioritySystem, false);
    // The view's creation starts the workers (the service object may have been replaced since).
    director->addViewSetHook([] {
        if (ResService* current = ResService::getInstanceIfExists()) current->Start();
    });
    // Covers a view that was set before this function ran.
    if (director->getOpenGLView()) service->Start();
}

void stopResService() {
    if (ResService* service = ResService::getInstanceIfExists()) {
        if (Director::exists()) Director::getInstance()->getScheduler()->unscheduleUpdate(service);
    }
    ResService::destroyInstance();
}

// Does nothing for a filled slot or an empty factory, so repeated calls are harmless. A factory
// that returns null leaves the slot open for a later attempt.
void createManager(int slot) {
    StandardManagers& state = standard();
    if (state.managers[slot] || !state.factories[slot]) return;
    ResObjManager* manager = state.factories[slot]();
    if (!manager) return;
    state.managers[slot] = manager;
    Director::getInstance()->getScheduler()->scheduleUpdate(manager, kPrioritySystem, false);
}

// RecycleCache and cleanErrorResObj go third, second, first; dump asks the first.
void forEachManagerBackwards(void (ResObjManager::*action)()) {
    for (int slot = kStandardResManagerCount - 1; slot >= 0; --slot) {
        if (ResObjManager* manager = standard().managers[slot]) (manager->*action)();
    }
}

void startManagers() {
    // Set before the loop so that a factory registered from within another factory runs at once;
    // the loop then skips the slot it filled.
    standard().live = true;
    for (int slot = 0; slot < kStandardResManagerCount; ++slot) createManager(slot);
    // The hooks read the slots when they are called, so after shutdown they find null and do
    // nothing.
    Director::getInstance()->setResourceHooks([] { forEachManagerBackwards(&ResObjManager::RecycleRes); },
                                              [] { forEachManagerBackwards(&ResObjManager::cleanErrorResObj); },
                                              [] {
                                                  if (ResObjManager* first = standard().managers[0]) first->dumpRes();
                                              });
}

void stopManagers() {
    StandardManagers& state = standard();
    state.live = false;
    for (int slot = kStandardResManagerCount - 1; slot >= 0; --slot) {
        ResObjManager* manager = state.managers[slot];
        if (!manager) continue;
        // The slot is cleared before the teardown calls, so a lookup made during them gets null,
        // not a half-destroyed manager.
        state.managers[slot] = nullptr;
        if (Director::exists()) Director::getInstance()->getScheduler()->unscheduleUpdate(manager);
        manager->DestroyAll();
        manager->release();
    }
}

}  // namespace

void installResourceService() {
    ByteBuffer::setLogSink(&logByteBufferLine);
    PathTool::setLogSink(&logPathToolLine);
    Application::setNetworkSpeedListener([](long speed) {
        if (ResService* service = ResService::getInstanceIfExists()) service->setDownloadSpeedLimit(speed);
    });
    Director::registerService({"ResService", kResServiceOrder, &startResService, &stopResService});
    Director::registerService({"ResObjManagers", kResManagersOrder, &startManagers, &stopManagers});
    installTexDecoder();   // stops before the service, after the managers
}

// The slot is used as an array index without a range check, so it must be one of the enum's three
// values.
void setStandardResManagerFactory(StandardResManager slot, ResManagerFactory factory) {
    int index = static_cast<int>(slot);
    standard().factories[index] = std::move(factory);
    if (standard().live) createManager(index);
}

ResObjManager* getStandardResManager(StandardResManager slot) { return standard().managers[static_cast<int>(slot)]; }

}  // namespace gx
