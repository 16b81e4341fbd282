// The terrain node: the ground of a world map, cut into square slices (one sprite sheet each) and
// streamed around the camera. Only the slices within the camera box grown by the load extent are
// resident; slices that fall out of range go back to a pool and are reused (last in, first out),
// so panning reuses sprite nodes instead of making new ones. Range work happens only when the
// camera box changed. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/nodes/sprite.h"
#include "foundation/array2d.h"
#include "resource/res_obj.h"
#include "terrain/aabb.h"

namespace gx {

class GameScene;
class RenderTexture;
struct MapSceneInfo;

// The in-memory terrain description, copied by value into the node.
struct SGlobalTerrainData {
    int32_t slicesAcross = 0;
    int32_t slicesDown = 0;
    int32_t sliceSize = 0;
    int32_t quarterSlice = 0;     // kept, not used
    Vec2 origin{0, 0};            // world position of the lower-left corner of slice (1, 1)
    bool rowsCountedUpwards = true;
    std::string namePrefix;
    std::string secondPrefix;
    std::string brushDirectory;
    std::vector<std::string> brushNames;

    // "<prefix><second prefix><row:02><column:02>.csprite" (1-based; row counted from the top
    // when rows are not counted upwards). `buffer` holds at least 256 characters.
    char* generateSliceName(char* buffer, int column, int row, uint32_t ignored) const;
    // The description a map's scene header gives (the scene name already normalised).
    static SGlobalTerrainData fromScene(const MapSceneInfo& scene);
};

// One slice: a sprite placed by its lower-left corner, showing the first texture of its sheet.
class TerrainGrid : public Sprite, public ResourceProtocol {
public:
    static TerrainGrid* create(const SGlobalTerrainData* data);
    ~TerrainGrid() override;

    bool load(int column, int row);
    void unload();
    void setResource(ResObj* resource, void* userData) override;

    int getColumn() const { return column_; }
    int getRow() const { return row_; }
    const char* getSliceName() const;   // of the sheet held, "" when none
    bool isLoading() const { return requestId_ != 0; }

private:
    TerrainGrid() = default;

    const SGlobalTerrainData* data_ = nullptr;   // the terrain's, not owned
    int column_ = 0, row_ = 0;
    ResObj* resource_ = nullptr;   // one reference
    unsigned int requestId_ = 0;
};

class Terrain : public Node {
public:
    struct Range {
        int firstColumn = -1, firstRow = -1, lastColumn = -2, lastRow = -2;   // empty
        bool contains(int column, int row) const {
            return column >= firstColumn && column <= lastColumn && row >= firstRow && row <= lastRow;
        }
        bool operator==(const Range& o) const {
            return firstColumn == o.firstColumn && firstRow == o.firstRow && lastColumn == o.lastColumn && lastRow == o.lastRow;
        }
    };

    static Terrain* create();
    ~Terrain() override;

    void setup(const SGlobalTerrainData* data);
    void setCameraBox(const AABB& box);
    void setLoadExtent(float extent) { loadExtent_ = extent; }
    float getLoadExtent() const { return loadExtent_; }
    void setGameScene(GameScene* scene) { gameScene_ = scene; }
    void unload(bool cleanup);
    void releaseGrids();
    // A sprite that will show what the camera sees now (the slices in view), drawn into a texture
    // of the visible size at the next visit; the caller places it. Null while a capture is pending.
    Sprite* snapshot();
    bool isCapturePending() const { return capturePending_; }
    bool isValidIndex(int column, int row) const;
    TerrainGrid* pointIntersects(float x, float y);
    void boxIntersects(const AABB& box, std::vector<TerrainGrid*>& out);

    // Streams (when the camera box changed) and draws the slices in view.
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void onExit() override;

    // What is resident, for tools and tests.
    const SGlobalTerrainData& getData() const { return data_; }
    const Range& getLoadedRange() const { return loaded_; }
    const Range& getDrawnRange() const { return drawn_; }
    TerrainGrid* getGrid(int column, int row);   // 0-based slot, null when empty or outside
    size_t getPoolSize() const { return pool_.size(); }
    std::vector<std::string> getLoadedSliceNames() const;   // row by row, bottom first
    size_t getLoadingCount() const;                         // resident slices still waiting for their sheet

private:
    Terrain() = default;
    int sliceIndex(float v, float origin, int last) const;
    Range rangeOf(float minX, float minY, float maxX, float maxY) const;
    void stream();
    void drawRange(Renderer* renderer, const Mat4& transform, uint32_t flags);
    void capture(Renderer* renderer, const Mat4& parentTransform, uint32_t flags);
    void releaseCaptured();

    SGlobalTerrainData data_;
    Array2d<TerrainGrid*> grids_;
    std::vector<TerrainGrid*> pool_;   // retained, unloaded
    AABB camera_;
    float loadExtent_ = 0;
    Range loaded_;
    Range drawn_;
    bool dirty_ = true;
    GameScene* gameScene_ = nullptr;

    RenderTexture* snapshotTexture_ = nullptr;   // retained
    std::vector<TerrainGrid*> captured_;         // retained until the capture was drawn
    AABB captureBox_;
    bool capturePending_ = false;
};

}  // namespace gx
