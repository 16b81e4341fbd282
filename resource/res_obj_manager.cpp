/*
 * Keeps one object per name hash, tells users when an object they asked for has settled, and
 * deletes objects that nobody holds. A request finds or creates the object; an unsettled one takes
 * the user on its own list, while a settled one is reported through pending_ at the next update().
 * Released objects wait in the fast queue (by handle) or the timed queue (by pointer) and are
 * freed in update() after the notifications. Callbacks and frees may re-enter these methods, so
 * lists in use are edited in place or emptied first.
 */
#include "resource/res_obj_manager.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/base/log.h"
#include "engine/core/director.h"
#include "foundation/string_hash.h"

namespace gx {

// Virtual dispatch has already dropped to this class here, so an override of DestroyAll in a
// derived manager does not run from this destructor.
ResObjManager::~ResObjManager() { ResObjManager::DestroyAll(); }

uint32_t ResObjManager::EngineClockMs() { return Director::exists() ? Director::getInstance()->getEngTimeI() : 0; }

// ---- asking ----

ResObj* ResObjManager::findOrCreate(const char* name, unsigned char priority, unsigned int loadTimeout,
                                    bool notifyProgress) {
    unsigned int handle = hashString(name, 0);
    ResObj* object = GetByHandle(handle);
    if (object && std::strcmp(object->GetResName(), name ? name : "") != 0) {
        GXLOGE("ResObjManager: %s and %s share the hash %08x", object->GetResName(), name ? name : "", handle);
    }
    if (!object) object = Create(name, handle);
    if (!object) return nullptr;
    // Applied to an object that already existed too: the latest request replaces the settings of
    // earlier ones.
    object->SetPriority(priority);
    object->SetLoadTimeout(loadTimeout);
    object->SetNeedNotifyLoadProgress(notifyProgress);
    return object;
}

unsigned int ResObjManager::AsyncLoad(const char* name, ResourceProtocol* user, ResObj** out, unsigned char priority,
                                      unsigned int loadTimeout, bool notifyProgress) {
    unsigned int requestId = GetNextRequestId();
    ResObj* object = findOrCreate(name, priority, loadTimeout, notifyProgress);
    if (out) *out = object;
    if (!object) return requestId;
    // Settled includes Failed: such an object is not loaded again here, and the user finds
    // IsError() when told.
    if (object->IsInAir()) {
        // Never called back from inside the asking call: at the next update.
        if (user) pending_.insert(requestId, DelayCallListner{user, object});
        return requestId;
    }
    // Registered before the load or present starts, so a user is already on the list if the object
    // settles inside that call.
    if (user) object->AddLoadedListner(requestId, user);
    if (object->GetCurrentState() == Unloaded) {
        object->PrepareResAsync();
    } else if (object->GetCurrentState() == Loaded) {
        object->Present();
    }
    return requestId;
}

unsigned int ResObjManager::AsyncPresent(const std::vector<unsigned char>* bytes, const char* name,
                                         ResourceProtocol* user, ResObj** out, unsigned char priority,
                                         unsigned int loadTimeout, bool notifyProgress) {
    unsigned int requestId = GetNextRequestId();
    ResObj* object = findOrCreate(name, priority, loadTimeout, notifyProgress);
    if (out) *out = object;
    if (!object) return requestId;
    if (object->IsInAir()) {
        if (user) pending_.insert(requestId, DelayCallListner{user, object});
        return requestId;
    }
    if (user) object->AddLoadedListner(requestId, user);
    // An object already under way keeps its own load; the bytes passed in are then ignored.
    if (object->GetCurrentState() != Unloaded) return requestId;

    ResLoadInfo info;
    info.type = RequestFile;
    size_t size = bytes ? bytes->size() : 0;
    // The allocator takes an int, so a larger size must be refused before the cast. A refusal
    // still goes through the normal completion below, with a failed status.
    if (size > static_cast<size_t>(INT_MAX) || !MemTool::MallocResLoadInfo(info, static_cast<int>(size))) {
        info.status = kResLoadNotFound;
    } else {
        if (size) std::memcpy(info.data, bytes->data(), size);
        info.status = kResLoadOk;
    }
    object->SetState(Loading);
    object->_OnAsyncPrepareFinish(0, info);
    MemTool::FreeResLoadInfo(info);   // only when the object did not take the copy
    return requestId;
}

void ResObjManager::CancelAsyncLoad(ResObj* object, unsigned int requestId) {
    if (!object) return;
    // A request waits in one of three places: pending_, dispatching_ or the object's own list. The
    // first two are searched by id alone; only the last step uses the object, which must still
    // exist then.
    if (!pending_.empty()) {
        auto found = pending_.find(requestId);
        if (found != pending_.end()) {
            pending_.erase(found);
            return;
        }
    }
    for (PendingCall& call : dispatching_) {
        if (call.requestId != requestId) continue;
        call.call.user = nullptr;   // being dispatched this frame: not called any more
        return;
    }
    object->RemoveLoadedListner(requestId);
}

// ---- the table ----

ResObj* ResObjManager::GetByName(const char* name) { return GetByHandle(hashString(name, 0)); }

ResObj* ResObjManager::GetByHandle(unsigned int handle) { return resources_.at(handle); }

void ResObjManager::AddResource(ResObj* object) {
    // Filed under the object's own handle, so SetHandle must come before this call.
    if (object) resources_.insert(object->GetHandle(), object);
}

void ResObjManager::Remove(unsigned int handle) {
    ResObj* object = resources_.at(handle);
    if (!object) return;
    // Out of the table and the lists before the delete, so no lookup can return a dying object.
    resources_.erase(handle);
    forget(object);
    delete object;
}

void ResObjManager::Remove(const char* name) { Remove(hashString(name, 0)); }

bool ResObjManager::Reload(const char* name) {
    ResObj* object = GetByName(name);
    return object ? object->Reload() : false;
}

// Timed and dispatching entries are nulled, not erased, because their walks go by index and may be
// running now. fastRelease_ needs no cleaning: it holds handles, which are looked up again before
// use.
void ResObjManager::forget(ResObj* object) {
    for (TimedRelease& entry : timedRelease_) {
        if (entry.object == object) entry.object = nullptr;
    }
    failed_.erase(object);
    for (auto it = pending_.begin(); it != pending_.end();) {
        it = it->second.object == object ? pending_.erase(it) : std::next(it);
    }
    for (PendingCall& call : dispatching_) {
        if (call.call.object == object) call.call.object = nullptr;
    }
}

void ResObjManager::FreeResObj(ResObj* object) {
    if (object->GetResStateMode() == kResFromFile) {
        object->Unload();
    } else if (object->IsOk()) {
        object->Depresent(false);
    }
    Remove(object->GetHandle());
}

// Every object goes, whatever its count; the release lists go with them.
void ResObjManager::DestroyAll() {
    pending_.clear();
    // Blanked in place: a setResource call may have led here, with the dispatch loop still going.
    for (PendingCall& call : dispatching_) call.call = DelayCallListner();
    while (!resources_.empty()) {
        ResObj* object = resources_.begin()->second;
        // Erased before Unload, and the loop restarts from begin(), so no iterator is held while
        // the object's code runs.
        resources_.erase(resources_.begin());
        object->Unload();
        delete object;
    }
    failed_.clear();
    fastRelease_.clear();
    timedRelease_.clear();
}

// ---- release queues ----

void ResObjManager::AddToFastReleaseQueue(ResObj* object) { fastRelease_.push_back(object->GetHandle()); }

void ResObjManager::AddToTimedReleaseQueue(ResObj* object, uint32_t time) {
    timedRelease_.push_back(TimedRelease{time, object});
}

void ResObjManager::AddToErrorResObjQueue(ResObj* object) {
    if (object) failed_.insert(object, true);
}

void ResObjManager::update(float dt) {
    (void)dt;
    // Notifications come first, so a user told now can retain the object before the release steps
    // look at its count.
    runPendingNotifications();
    releaseFastList();
    size_t walked = releaseTimed(timedRelease_.size(), EngineClockMs());
    // Erased only after the walk, by count: entries appended meanwhile sit behind this prefix and
    // stay.
    timedRelease_.erase(timedRelease_.begin(), timedRelease_.begin() + static_cast<std::ptrdiff_t>(walked));
}

// Users who asked for an object that had already settled, in request-id order. Entries added
// while they run wait for the next frame.
void ResObjManager::runPendingNotifications() {
    if (pending_.empty()) return;
    dispatching_.clear();
    for (auto& entry : pending_) dispatching_.push_back(PendingCall{entry.first, entry.second});
    pending_.clear();
    std::sort(dispatching_.begin(), dispatching_.end(),
              [](const PendingCall& a, const PendingCall& b) { return a.requestId < b.requestId; });
    for (size_t i = 0; i < dispatching_.size(); ++i) {
        // A copy, since the call may change the slot. If request 7's callback cancels request 9,
        // slot 9 loses its user and is skipped.
        DelayCallListner call = dispatching_[i].call;
        if (!call.user || !call.object) continue;
        call.user->setResource(call.object, nullptr);
        ResObj* object = dispatching_[i].call.object;   // null if the call removed it
        if (object && object->IsError()) AddToErrorResObjQueue(object);
    }
    dispatching_.clear();
}

void ResObjManager::releaseFastList() {
    std::vector<unsigned int> handles;
    handles.swap(fastRelease_);   // objects released while these are freed go next frame
    for (unsigned int handle : handles) {
        ResObj* object = GetByHandle(handle);
        if (object && object->IsFreeable()) FreeResObj(object);
    }
}

// An entry frees its object only if nobody took the object back and no later release moved its
// expected time on; other entries are dropped without effect.
size_t ResObjManager::releaseTimed(size_t count, uint32_t now) {
    size_t walked = 0;
    for (; walked < count && walked < timedRelease_.size(); ++walked) {
        TimedRelease entry = timedRelease_[walked];   // a copy: freeing may append to the list
        // Stops at the first entry not yet due, so entries are expected in rising time order. With
        // a clock in whole seconds, an entry for 5200 stays at 5000 and is due at 6000.
        if (now != UINT32_MAX && entry.time > now) break;
        if (!entry.object || !entry.object->IsFreeable()) continue;
        // If the object was released again and now expects 7200, its older entry for 5200 is
        // dropped here and the one for 7200 frees it.
        if (entry.object->GetExpectReleaseTime() <= entry.time) FreeResObj(entry.object);
    }
    return walked;
}

void ResObjManager::RecycleRes() {
    releaseFastList();
    // UINT32_MAX lifts the time limit, so unheld objects go without waiting out their delay.
    size_t walked = releaseTimed(timedRelease_.size(), UINT32_MAX);
    timedRelease_.erase(timedRelease_.begin(), timedRelease_.begin() + static_cast<std::ptrdiff_t>(walked));
    failed_.clear();
}

// Failed objects are forgotten: those nobody holds are freed, the others go back to Unloaded so
// that the next request for them loads again.
void ResObjManager::cleanErrorResObj() {
    std::vector<std::pair<unsigned int, ResObj*>> objects;
    for (auto& entry : failed_) objects.emplace_back(entry.first->GetHandle(), entry.first);
    failed_.clear();
    for (auto& [handle, object] : objects) {
        // Freeing one object may delete another, so the saved pointer is compared with the table
        // before it is dereferenced; the order of the two tests matters.
        if (GetByHandle(handle) != object || !object->IsError()) continue;   // gone or loaded since
        if (object->IsFreeable()) {
            FreeResObj(object);
        } else {
            object->Unload();
        }
    }
}

void ResObjManager::dumpRes() {
    GXLOG("******************dump resource***************");
    for (auto& entry : resources_) GXLOG("%s", entry.second->GetResName());
}

}  // namespace gx
