#include "engine/base/ref.h"

#include <algorithm>
#include <cassert>

namespace gx {
namespace {
AutoreleasePool* g_pool = nullptr;
}

Ref::~Ref() = default;

void Ref::retain() {
    assert(referenceCount_ > 0 && "retain of a released object");
    ++referenceCount_;
}

void Ref::release() {
    assert(referenceCount_ > 0 && "release of a released object");
    if (--referenceCount_ == 0) delete this;
}

Ref* Ref::autorelease() {
    AutoreleasePool::getInstance()->addObject(this);
    return this;
}

AutoreleasePool* AutoreleasePool::getInstance() {
    if (!g_pool) g_pool = new AutoreleasePool();
    return g_pool;
}

void AutoreleasePool::destroyInstance() {
    if (!g_pool) return;
    g_pool->clear();
    delete g_pool;
    g_pool = nullptr;
}

void AutoreleasePool::addObject(Ref* object) { objects_.push_back(object); }

void AutoreleasePool::clear() {
    // Releasing may destroy objects whose destructors autorelease others: swap first so that
    // those land in the next round instead of the list being changed under the loop.
    while (!objects_.empty()) {
        std::vector<Ref*> releasing;
        releasing.swap(objects_);
        for (Ref* object : releasing) object->release();
    }
}

bool AutoreleasePool::contains(const Ref* object) const {
    return std::find(objects_.begin(), objects_.end(), object) != objects_.end();
}

}  // namespace gx
