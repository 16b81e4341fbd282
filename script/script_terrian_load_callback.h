// The load callback of map loads started from scripts: two script handler ids (0 = none).
// Finishing calls the finish handler with one boolean (true when the map was applied), then tells
// the map; progress calls the progress handler with (done, total, fraction). The handlers are
// released with the callback.
#pragma once

#include <cstdint>

#include "terrain/terrain_res_loader.h"

namespace gx {

class ScriptTerrianLoadCallBack : public ITerrianLoadCallBack {
public:
    ScriptTerrianLoadCallBack(uint32_t stackSerial, int finishHandler, int progressHandler, ITerrainMapTarget* map)
        : serial_(stackSerial), finish_(finishHandler), progress_(progressHandler), map_(map) {}

    void LoadTerrianFinish(bool ok) override;
    void LoadTerrianProgress(uint32_t done, uint32_t total, double fraction) override;
    void Free() override;

private:
    ~ScriptTerrianLoadCallBack() override = default;

    uint32_t serial_;   // the script engine's; it may be gone by the time the load ends
    int finish_;
    int progress_;
    ITerrainMapTarget* map_;
};

}  // namespace gx
