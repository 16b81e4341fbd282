// The object and zone events of a map, for scripts: four script handler ids (0 = none), each
// called with the object's two values (a, b). The handlers are released with the callback, and
// a callback that outlives its script engine calls nothing.
#pragma once

#include <cstdint>

#include "terrain/map_instance.h"

namespace gx {

class LuaTerrianObjectAOICallBack : public ITerrianObjectAOICallBack {
public:
    LuaTerrianObjectAOICallBack(uint32_t stackSerial, int enter, int leave, int zoneEnter, int zoneLeave)
        : serial_(stackSerial), handlers_{enter, leave, zoneEnter, zoneLeave} {}

    void ObjectEnterAOI(int a, int b) override { call(0, a, b); }
    void ObjectLeaveAOI(int a, int b) override { call(1, a, b); }
    void MainRoleEnterZone(int a, int b) override { call(2, a, b); }
    void MainRoleLeaveZone(int a, int b) override { call(3, a, b); }
    void Free() override { delete this; }

private:
    ~LuaTerrianObjectAOICallBack() override;
    void call(int which, int a, int b);

    uint32_t serial_;
    int handlers_[4];
};

}  // namespace gx
