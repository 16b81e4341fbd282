// The owner of one kind of resource object: one object per name (by the name's hash), the
// deferred notifications of users who ask for an object that has already settled, and the
// release queues that unload objects nobody holds any more.
//
// Usage contract for every user: AsyncLoad (or AsyncPresent), then retain() on the object; when
// done, CancelAsyncLoad(object, request id) and then release(). Main thread only; update() runs
// every frame with the system priority.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/ref.h"
#include "resource/kv_map.h"
#include "resource/res_obj.h"

namespace gx {

class ResObjManager : public Ref {
public:
    static constexpr uint32_t kDelayReleaseTimeMs = 200;

    ResObjManager() = default;
    ~ResObjManager() override;   // DestroyAll()

    // The concrete manager constructs its resource type with (name, this), sets its handle and
    // calls AddResource.
    virtual ResObj* Create(const char* name, unsigned int handle) = 0;
    virtual void Load(ResObj* object, int flags) { (void)object, (void)flags; }
    virtual void Unload(ResObj* object) { (void)object; }
    virtual void DestroyAll();
    virtual ResObj* GetByName(const char* name);
    virtual ResObj* GetByHandle(unsigned int handle);
    virtual void update(float dt);

    // Finds or creates the object and starts its load; `user` is told once it has settled (at the
    // next update when it already has). Returns the request id for CancelAsyncLoad.
    unsigned int AsyncLoad(const char* name, ResourceProtocol* user, ResObj** out, unsigned char priority = 2,
                           unsigned int loadTimeout = ~0u, bool notifyProgress = false);
    // The same with the bytes in hand (the engine's byte container): an unloaded object presents a
    // copy of them at once.
    unsigned int AsyncPresent(const std::vector<unsigned char>* bytes, const char* name, ResourceProtocol* user,
                              ResObj** out, unsigned char priority = 2, unsigned int loadTimeout = ~0u,
                              bool notifyProgress = false);
    void CancelAsyncLoad(ResObj* object, unsigned int requestId);

    void AddResource(ResObj* object);
    void Remove(unsigned int handle);   // erase and delete
    void Remove(const char* name);
    bool Reload(const char* name);
    size_t GetAllResourceCount() const { return resources_.size(); }
    unsigned int GetNextRequestId() { return ++nextRequestId_; }
    uint32_t GetDelayReleaseTime() const { return delayReleaseTime_; }

    void AddToFastReleaseQueue(ResObj* object);
    void AddToTimedReleaseQueue(ResObj* object, uint32_t time);
    void AddToErrorResObjQueue(ResObj* object);
    void cleanErrorResObj();
    void RecycleRes();
    void dumpRes();

    size_t GetFailedCount() const { return failed_.size(); }
    size_t GetPendingNotificationCount() const { return pending_.size(); }

    // The director's engine time of the current frame in milliseconds (whole seconds x 1000);
    // 0 without a director.
    static uint32_t EngineClockMs();

protected:
    struct TimedRelease {
        uint32_t time;
        ResObj* object;   // null once the object is gone
    };

    // Unloads (or depresents an embedded object), then removes and deletes.
    void FreeResObj(ResObj* object);
    // The steps of update(), for managers that replace it.
    void runPendingNotifications();
    void releaseFastList();
    std::vector<TimedRelease>& timedReleaseList() { return timedRelease_; }

private:
    struct DelayCallListner {
        ResourceProtocol* user = nullptr;
        ResObj* object = nullptr;
    };
    struct PendingCall {
        unsigned int requestId;
        DelayCallListner call;
    };
    ResObj* findOrCreate(const char* name, unsigned char priority, unsigned int loadTimeout, bool notifyProgress);
    // Walks the first `count` timed entries, freeing those still due; `now` limits the walk unless
    // it is UINT32_MAX.
    size_t releaseTimed(size_t count, uint32_t now);
    void forget(ResObj* object);   // drops every reference to an object about to be deleted

    unsigned int nextRequestId_ = 0;
    KVMap<unsigned int, ResObj*> resources_;
    std::vector<unsigned int> fastRelease_;
    KVMap<ResObj*, bool> failed_;
    std::vector<TimedRelease> timedRelease_;   // insertion order
    KVMap<unsigned int, DelayCallListner> pending_;
    std::vector<PendingCall> dispatching_;     // pending calls being made right now
    uint32_t delayReleaseTime_ = kDelayReleaseTimeMs;
};

}  // namespace gx
