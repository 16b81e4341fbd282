#pragma once
// A resource user that counts how often it is told and keeps the last object it was given.

#include "resource/res_obj.h"

namespace csptest {

class CountingUser : public gx::ResourceProtocol {
public:
    void setResource(gx::ResObj* resource, void*) override {
        ++calls;
        last = resource;
    }
    int calls = 0;
    gx::ResObj* last = nullptr;
};

}  // namespace csptest
