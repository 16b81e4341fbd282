// A shared, reference-counted, asynchronously loaded asset, owned by one ResObjManager.
//
// Lifecycle: Unloaded -> Loading (a file request at the resource service) -> Loaded (raw bytes in
// the data buffer) -> Presented (the concrete type built its engine objects), possibly through
// Presenting when the concrete type presents asynchronously; Failed when the load failed. Users
// that ask while it is under way are told once, through ResourceProtocol::setResource, when it
// settles. A released object is unloaded after a delay when it was presented, at the next frame
// otherwise. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/byte_buffer.h"
#include "foundation/cry_stack_string.h"
#include "foundation/vector_map.h"
#include "resource/res_load_info.h"

namespace gx {

class ResObj;
class ResObjManager;

enum ResLoadState : uint32_t {
    Unloaded = 0,
    Loading = 1,
    Loaded = 2,
    Presenting = 3,
    Presented = 4,
    Failed = 5,
};

// Residency: where the bytes come from.
enum ResResidency : uint32_t {
    kResFromFile = 0,    // loaded from the file named by the object's name
    kResEmbedded = 1,    // given by the caller; never loaded from a file
};

// A user of resources. setResource(object, null) is called once the resource it asked for has
// settled; the user then checks IsOk() or IsError().
class ResourceProtocol {
public:
    virtual ~ResourceProtocol() = default;
    virtual void setResource(ResObj* resource, void* userData) = 0;
};

class ResObj : public IResourceLoadListner {
public:
    using Name = CryStackStringT<char, 256>;

    ResObj(const char* name, ResObjManager* manager);
    ~ResObj() override;
    ResObj(const ResObj&) = delete;
    ResObj& operator=(const ResObj&) = delete;

    // The service's side.
    void OperationCompleted(unsigned int handle, ResLoadInfo& info) override;
    void Free() override {}   // owned by the manager, not by the service

    virtual void PrepareResAsync();
    virtual void PrepareResSync() {}   // a concrete type may load the bytes synchronously
    virtual void Present();
    virtual void Depresent(bool force);
    virtual void Unload();
    virtual void PresentImpl() {}        // build the engine objects from the data buffer
    virtual void DepresentImpl() {}      // release them
    virtual void PresentImplAsync() {}   // start an asynchronous present
    virtual void AbortPresentImpl() {}   // abandon it

    void retain() { ++refCount_; }
    void release();
    int GetRefCount() const { return refCount_; }

    bool IsOk() const { return state_ == Presented; }
    bool IsError() const { return state_ == Failed; }
    bool IsInAir() const { return state_ == Presented || state_ == Failed; }   // settled
    bool IsFreeable() const { return refCount_ == 0; }

    ResLoadState GetCurrentState() const { return state_; }
    void SetState(ResLoadState state) { state_ = state; }
    uint32_t GetResStateMode() const { return mode_; }
    unsigned int GetHandle() const { return handle_; }
    void SetHandle(unsigned int handle) { handle_ = handle; }
    const char* GetResName() const { return name_.c_str(); }
    uint32_t GetExpectReleaseTime() const { return expectedReleaseTime_; }
    uint32_t GetDelayReleaseTime() const { return delayReleaseTime_; }
    unsigned int GetRequestHandle() const { return requestHandle_; }
    unsigned char GetPriority() const { return priority_; }
    void SetPriority(unsigned char priority) { priority_ = priority; }
    void SetLoadTimeout(unsigned int timeout) { loadTimeout_ = timeout; }
    void SetNeedNotifyLoadProgress(bool notify) { notifyLoadProgress_ = notify; }
    ResObjManager* GetManager() const { return manager_; }
    const ByteBuffer& GetData() const { return data_; }

    // Users waiting for this object, by the manager's request id.
    void AddLoadedListner(unsigned int requestId, ResourceProtocol* user);
    void RemoveLoadedListner(unsigned int requestId);
    size_t GetLoadedListnerCount() const { return loadedListeners_.size(); }
    void CallLoadedListners();
    void NotifyLoadFinish() { CallLoadedListners(); }

    void SyncLoad();
    bool Reload();
    void SetAsEmbeded(const unsigned char* data, unsigned int len);
    void SetAsEmbededByFlag();
    void OnRefCountZero();
    void _OnAsyncPrepareFinish(unsigned int handle, ResLoadInfo& info);

protected:
    // For concrete types whose load is a request of their own (a task): Unload and the destructor
    // withdraw it as they withdraw the file request.
    void SetRequestHandle(unsigned int handle) { requestHandle_ = handle; }

    ByteBuffer data_;                // raw bytes between loading and presenting
    bool presentAsync_ = false;      // set by concrete types whose present step runs elsewhere

private:
    using Listeners = VectorMap<unsigned int, ResourceProtocol*>;

    void withdrawFileRequest();
    // Unload() that keeps the waiting users: they are told when the object settles again.
    void restartKeepingListeners();

    Name name_;
    unsigned int handle_ = 0;
    ResLoadState state_ = Unloaded;
    uint32_t mode_ = kResFromFile;
    unsigned int requestHandle_ = 0;   // listener handle of the pending file request; 0 = none
    unsigned char priority_ = 2;
    Listeners loadedListeners_;
    Listeners* notifying_ = nullptr;   // the users being told right now
    int refCount_ = 0;
    uint32_t expectedReleaseTime_ = 0;
    ResObjManager* manager_ = nullptr;
    uint32_t delayReleaseTime_ = 0;
    unsigned int loadTimeout_ = ~0u;   // recorded for the concrete type
    bool notifyLoadProgress_ = false;  // recorded for the concrete type
};

}  // namespace gx
