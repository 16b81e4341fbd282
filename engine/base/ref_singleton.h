// The one instance of a reference-counted manager (VersionManager, DownloadManager): made on first
// use, released explicitly at shutdown. The slot holds one reference; script objects may hold more,
// so a released instance can outlive its slot, and its destructor clears the slot only if it is
// still the one there (a second instance made with `new` is not the singleton).
//
//   VersionManager* VersionManager::getInstance() { return RefSingleton<VersionManager>::get(); }
//   void VersionManager::releaseInstance() { RefSingleton<VersionManager>::release(); }
//   VersionManager::~VersionManager() { RefSingleton<VersionManager>::forget(this); }
#pragma once

namespace gx {

template <class T>
class RefSingleton {
public:
    static T* get() {
        if (!instance_) instance_ = new T();
        return instance_;
    }
    static T* ifExists() { return instance_; }
    // Drops the slot's reference; the instance goes when nobody else holds it.
    static void release() {
        T* instance = instance_;
        instance_ = nullptr;
        if (instance) instance->release();
    }
    static void forget(const T* object) {
        if (instance_ == object) instance_ = nullptr;
    }

private:
    static inline T* instance_ = nullptr;
};

}  // namespace gx
