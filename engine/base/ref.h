// Reference counting for engine objects. An object starts with one reference owned by its
// creator; autorelease() hands that reference to the pool, which drops it at the end of the frame.
#pragma once

#include <cstddef>
#include <vector>

namespace gx {

class Ref {
public:
    void retain();
    void release();          // deletes the object when the count reaches zero
    Ref* autorelease();      // releases once when the current pool is cleared
    unsigned getReferenceCount() const { return referenceCount_; }

protected:
    Ref() = default;

public:
    virtual ~Ref();
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

private:
    unsigned referenceCount_ = 1;
};

// The main thread's pool of autoreleased objects, cleared by the director after every frame.
class AutoreleasePool {
public:
    static AutoreleasePool* getInstance();   // creates the pool on first use
    static void destroyInstance();           // clears and destroys it

    void addObject(Ref* object);
    void clear();                            // releases every object once, in insertion order
    bool contains(const Ref* object) const;
    size_t size() const { return objects_.size(); }

private:
    std::vector<Ref*> objects_;
};

// Replaces the pointer held in `slot` by `value`, retaining the new and releasing the old.
template <class T>
void assignRetained(T*& slot, T* value) {
    if (slot == value) return;
    if (value) value->retain();
    if (slot) slot->release();
    slot = value;
}

}  // namespace gx
