/*
 * Keeps square ground slices resident around a camera box and draws those in view. setup copies a
 * map description and sizes the slot table; setCameraBox merely marks work as due, and the next
 * visit turns the box into slot ranges, fills missing slots from the pool or with new slices, and
 * requests their sheets, which arrive through setResource. A slice's reference moves between slot
 * and pool without a retain or release. snapshot returns a sprite at once and leaves the drawing
 * into its texture to the next visit.
 */
#include "terrain/terrain.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cstdio>

#include "csprite/res_csprite.h"
#include "engine/core/director.h"
#include "engine/nodes/render_texture.h"
#include "engine/base/log.h"
#include "engine/render/texture2d.h"
#include "terrain/map_file.h"

namespace gx {

// ---- SGlobalTerrainData ----

char* SGlobalTerrainData::generateSliceName(char* buffer, int column, int row, uint32_t) const {
    // With 10 slices down and rows counted from the top, row 1 at the bottom is named 10 and row
    // 10 is named 1.
    int shownRow = rowsCountedUpwards ? row : slicesDown - row + 1;
    // The row comes before the column: column 3, row 12 gives "1203".
    std::snprintf(buffer, 256, "%s%s%02d%02d%s", namePrefix.c_str(), secondPrefix.c_str(), shownRow, column, ".csprite");
    return buffer;
}

SGlobalTerrainData SGlobalTerrainData::fromScene(const MapSceneInfo& scene) {
    SGlobalTerrainData d;
    d.sliceSize = scene.sliceSize;
    if (scene.sliceSize > 0) {
        // Rounds up so a partly covered last slice counts: width 1000 with slices of 256 gives
        // 1255 / 256 = 4. The sum is taken in 64 bits because it could overflow int32_t. A slice
        // size of zero or less leaves both counts at 0.
        d.slicesAcross = int32_t((int64_t(scene.width) + scene.sliceSize - 1) / scene.sliceSize);
        d.slicesDown = int32_t((int64_t(scene.height) + scene.sliceSize - 1) / scene.sliceSize);
    }
    d.quarterSlice = scene.sliceSize >> 2;
    d.namePrefix = NormaliseSceneName(scene.name);
    return d;
}

// ---- TerrainGrid ----

TerrainGrid* TerrainGrid::create(const SGlobalTerrainData* data) {
    // Returned autoreleased, so a caller that keeps the slice must retain it. The description is
    // borrowed and has to outlive the slice. Ignoring the anchor point makes the position mean the
    // lower-left corner.
    auto* grid = new TerrainGrid();
    grid->init();
    grid->data_ = data;
    grid->setIgnoreAnchorPointForPosition(true);
    grid->autorelease();
    return grid;
}

TerrainGrid::~TerrainGrid() { unload(); }

// Column and row are 1-based here. The slice must be new or unloaded, because the request id and
// the sheet pointer are overwritten without being released.
bool TerrainGrid::load(int column, int row) {
    column_ = column;
    row_ = row;
    char name[256];
    data_->generateSliceName(name, column, row, 1);
    ResObj* sheet = nullptr;
    // The id is taken before the call: a sheet that settled already is told at the next update.
    requestId_ = ResCspriteManager::getInstance()->AsyncLoad(name, this, &sheet, 1);
    resource_ = sheet;
    if (resource_) resource_->retain();
    return true;
}

// The request is cancelled while the sheet pointer is still held, since the cancel call needs
// both. Calling this twice is harmless: the second call finds no sheet and no request.
void TerrainGrid::unload() {
    ResCspriteManager* manager = ResCspriteManager::getInstanceIfExists();
    if (resource_ && requestId_ && manager) manager->CancelAsyncLoad(resource_, requestId_);
    requestId_ = 0;
    if (resource_ && manager) resource_->release();
    resource_ = nullptr;
    setTexture(nullptr);
}

const char* TerrainGrid::getSliceName() const { return resource_ ? resource_->GetResName() : ""; }

// The request id is cleared first, so a failed load also stops counting as loading. On failure the
// slice gets no texture, but it keeps the sheet reference until unload.
void TerrainGrid::setResource(ResObj* resource, void*) {
    requestId_ = 0;
    Texture2D* texture = nullptr;
    if (resource && resource->GetCurrentState() == Presented) texture = static_cast<ResCsprite*>(resource)->GetFirstTexture2D();
    if (!texture) {
        GXLOGE("TerrainGrid load failed: %s", resource ? resource->GetResName() : "");
        return;
    }
    Size size(float(texture->getPixelsWide()), float(texture->getPixelsHigh()));
    // A reused slice whose last texture had the same size just swaps textures; otherwise the
    // sprite is initialised again and its corner placement set anew.
    if (size == getContentSize()) {
        setTexture(texture);
    } else {
        initWithTexture(texture, Rect(0, 0, size.width, size.height), false);
        setIgnoreAnchorPointForPosition(true);
    }
    const float side = float(data_->sliceSize);
    // Indices are 1-based: with origin (0, 0) and side 256, slice (3, 1) lands at (512, 0).
    setPosition(data_->origin + Vec2(float(column_ - 1) * side, float(row_ - 1) * side));
}

// ---- Terrain ----

Terrain* Terrain::create() {
    auto* terrain = new Terrain();
    terrain->init();
    terrain->pool_.reserve(32);
    terrain->setContentSize(Size(10000, 10000));
    terrain->autorelease();
    return terrain;
}

Terrain::~Terrain() {
    unload(true);
    releaseCaptured();
    if (snapshotTexture_) snapshotTexture_->release();
}

// Unloads before releasing, so request and sheet go now even if a pending capture still holds the
// slice.
void Terrain::releaseGrids() {
    for (TerrainGrid** slot = grids_.GetData(); slot != grids_.GetDataEnd(); ++slot) {
        if (*slot) {
            (*slot)->unload();
            (*slot)->release();
            *slot = nullptr;
        }
    }
    grids_.Reset();
}

// The description is assigned in place, so pooled slices, which point at data_, follow the new
// map. Both ranges are emptied along with the table, because old indices could lie outside the new
// one. The camera box is reset too and has to be set again.
void Terrain::setup(const SGlobalTerrainData* data) {
    releaseGrids();
    data_ = *data;
    grids_.Allocate(data_.slicesAcross, data_.slicesDown);
    setContentSize(Size(10000, 10000));
    camera_ = AABB();
    loaded_ = Range();
    drawn_ = Range();
    dirty_ = true;
}

void Terrain::setCameraBox(const AABB& box) {
    if (box.min == camera_.min && box.max == camera_.max) return;
    camera_ = box;
    dirty_ = true;
}

// Frees slots and pool but keeps the description. The table is allocated in setup alone, so call
// that again before expecting ground.
void Terrain::unload(bool) {
    releaseGrids();
    for (TerrainGrid* grid : pool_) grid->release();
    pool_.clear();
    loaded_ = Range();
    drawn_ = Range();
    dirty_ = true;
}

void Terrain::onExit() {
    unload(true);
    Node::onExit();
}

bool Terrain::isValidIndex(int column, int row) const {
    return column >= 0 && row >= 0 && column < data_.slicesAcross && row < data_.slicesDown;
}

TerrainGrid* Terrain::getGrid(int column, int row) {
    if (!isValidIndex(column, row)) return nullptr;
    return grids_[row][column];
}

namespace {
// Camera boxes come from scripts: a coordinate far outside any map (or not a number) is held to a
// range whose conversion to int is defined; the index is clamped to the table anyway.
float boundedCoordinate(float v) {
    // The comparisons are negated so that a NaN, which compares false with everything, takes the
    // first return.
    constexpr float kLimit = 1e9f;
    if (!(v > -kLimit)) return -kLimit;
    if (!(v < kLimit)) return kLimit;
    return v;
}
}  // namespace

// Maps a coordinate to a 0-based slot, clamped to 0..last. With size 256 and origin 0, 600 gives
// 855 / 256 - 1 = 2, while 256 itself gives 511 / 256 - 1 = 0: a coordinate on an edge belongs to
// the lower slice. With no slices, last is -1 and so is the result, hence the callers' checks for
// an empty table.
int Terrain::sliceIndex(float v, float origin, int last) const {
    const int s = data_.sliceSize;
    int index = s == 0 ? -1 : int(boundedCoordinate(v - origin + float(s) - 1)) / s - 1;
    if (index < 0) index = 0;
    if (index > last) index = last;
    return index;
}

// Both ends are inclusive. Because of the clamping, a box wholly outside the map still yields its
// nearest edge slices.
Terrain::Range Terrain::rangeOf(float minX, float minY, float maxX, float maxY) const {
    Range r;
    r.firstColumn = sliceIndex(minX, data_.origin.x, data_.slicesAcross - 1);
    r.lastColumn = sliceIndex(maxX, data_.origin.x, data_.slicesAcross - 1);
    r.firstRow = sliceIndex(minY, data_.origin.y, data_.slicesDown - 1);
    r.lastRow = sliceIndex(maxY, data_.origin.y, data_.slicesDown - 1);
    return r;
}

TerrainGrid* Terrain::pointIntersects(float x, float y) {
    // The table is checked as well as the size, because the slice counts in data_ survive an
    // unload.
    if (data_.sliceSize <= 0 || grids_.GetRows() == 0) return nullptr;
    float fx = boundedCoordinate(x - data_.origin.x), fy = boundedCoordinate(y - data_.origin.y);
    // Negative offsets are turned away before the cast, which truncates towards zero and would put
    // -0.5 into slot 0.
    if (fx < 0 || fy < 0) return nullptr;
    int column = int(fx) / data_.sliceSize, row = int(fy) / data_.sliceSize;
    return getGrid(column, row);
}

void Terrain::boxIntersects(const AABB& box, std::vector<TerrainGrid*>& out) {
    out.clear();
    if (data_.sliceSize <= 0 || grids_.GetRows() == 0) return;
    const float width = float(data_.slicesAcross) * float(data_.sliceSize);
    const float height = float(data_.slicesDown) * float(data_.sliceSize);
    const Vec2& o = data_.origin;
    // Needed because rangeOf clamps: without it, a box beyond the map would report edge slices. A
    // box that just touches the border counts as overlapping.
    if (box.max.x < o.x || box.max.y < o.y || box.min.x > o.x + width || box.min.y > o.y + height) return;
    Range r = rangeOf(box.min.x, box.min.y, box.max.x, box.max.y);
    for (int row = r.firstRow; row <= r.lastRow; ++row) {
        for (int column = r.firstColumn; column <= r.lastColumn; ++column) {
            if (TerrainGrid* grid = grids_[row][column]) out.push_back(grid);
        }
    }
}

// Loads what entered the range, then pools what left it. Going from columns 0-3 to 1-4 loads
// column 4, pools column 0 and leaves 1-3 alone. Slices pooled here are reused by a later pass, as
// loading comes first.
void Terrain::stream() {
    if (grids_.GetRows() == 0 || grids_.GetColumns() == 0) {
        dirty_ = false;
        return;
    }
    drawn_ = rangeOf(camera_.min.x, camera_.min.y, camera_.max.x, camera_.max.y);
    const float e = loadExtent_;
    Range wanted = rangeOf(camera_.min.x - e, camera_.min.y - e, camera_.max.x + e, camera_.max.y + e);
    for (int row = wanted.firstRow; row <= wanted.lastRow; ++row) {
        for (int column = wanted.firstColumn; column <= wanted.lastColumn; ++column) {
            TerrainGrid*& slot = grids_[row][column];
            if (loaded_.contains(column, row) || slot) continue;
            if (pool_.empty()) {
                slot = TerrainGrid::create(&data_);
                slot->retain();
            } else {
                // The pool's reference passes to the slot, so no retain is needed.
                slot = pool_.back();
                pool_.pop_back();
            }
            slot->load(column + 1, row + 1);
        }
    }
    // On the first pass loaded_ is the empty range (first -1, last -2), so this loop does not run.
    for (int row = loaded_.firstRow; row <= loaded_.lastRow; ++row) {
        for (int column = loaded_.firstColumn; column <= loaded_.lastColumn; ++column) {
            TerrainGrid*& slot = grids_[row][column];
            if (wanted.contains(column, row) || !slot) continue;
            slot->unload();
            pool_.push_back(slot);
            slot = nullptr;
        }
    }
    loaded_ = wanted;
    dirty_ = false;
}

// Slices are not children of this node, so they are visited by hand.
void Terrain::drawRange(Renderer* renderer, const Mat4& transform, uint32_t flags) {
    if (grids_.GetRows() == 0) return;
    for (int row = drawn_.firstRow; row <= drawn_.lastRow; ++row) {
        for (int column = drawn_.firstColumn; column <= drawn_.lastColumn; ++column) {
            if (TerrainGrid* grid = grids_[row][column]) grid->visit(renderer, transform, flags);
        }
    }
}

Sprite* Terrain::snapshot() {
    if (capturePending_) return nullptr;
    const Size visible = Director::getInstance()->getVisibleSize();
    const int width = int(visible.width), height = int(visible.height);
    if (snapshotTexture_ && (snapshotTexture_->getContentSize() != Size(float(width), float(height)))) {
        snapshotTexture_->release();
        snapshotTexture_ = nullptr;
    }
    if (!snapshotTexture_) {
        snapshotTexture_ = RenderTexture::create(width, height);
        if (!snapshotTexture_) return nullptr;
        snapshotTexture_->retain();
    }
    captureBox_ = camera_;
    // Slices of an earlier capture may still be waiting for their scheduled release.
    releaseCaptured();
    if (grids_.GetRows() > 0) {
        for (int row = drawn_.firstRow; row <= drawn_.lastRow; ++row) {
            for (int column = drawn_.firstColumn; column <= drawn_.lastColumn; ++column) {
                if (TerrainGrid* grid = grids_[row][column]) {
                    // Held so that a setup or unload before the next visit cannot destroy them.
                    grid->retain();
                    captured_.push_back(grid);
                }
            }
        }
    }
    Sprite* sprite = Sprite::createWithTexture(snapshotTexture_->getTexture());
    if (!sprite) return nullptr;
    // A render texture's image is stored upside down, so the sprite is flipped to stand upright.
    sprite->setFlippedY(true);
    sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
    sprite->setBlendFunc(BlendFunc::ALPHA_NON_PREMULTIPLIED);
    // Set last, so that a failed return above leaves no capture pending.
    capturePending_ = true;
    return sprite;
}

void Terrain::releaseCaptured() {
    for (TerrainGrid* grid : captured_) grid->release();
    captured_.clear();
}

// Draws the captured slices where they were on screen at capture time: the camera may have moved
// since, so they are shifted by the difference of the two camera-box centres.
void Terrain::capture(Renderer* renderer, const Mat4& parentTransform, uint32_t flags) {
    // If the centre moved from (100, 50) to (130, 50), the slices are drawn 30 further right,
    // which cancels the camera's move.
    const Vec3 now = (camera_.min + camera_.max) * 0.5f, then = (captureBox_.min + captureBox_.max) * 0.5f;
    const Mat4 transform = glm::translate(Mat4(1.f), Vec3(now.x - then.x, now.y - then.y, 0)) * parentTransform *
                           getNodeToParentTransform();
    snapshotTexture_->beginWithClear(0, 0, 0, 0);
    for (TerrainGrid* grid : captured_) grid->visit(renderer, transform, flags);
    snapshotTexture_->end();
    // The slices stay held until the frame that draws them has gone by.
    scheduleOnce([this](float) { releaseCaptured(); }, 0, "terrain_snapshot");
    capturePending_ = false;
}

// While hidden, nothing streams, and a pending capture waits. The capture runs before stream,
// which may strip captured slices of their textures by pooling them.
void Terrain::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
    if (!isVisible()) return;
    if (capturePending_) capture(renderer, parentTransform, parentFlags);
    if (dirty_) stream();
    Mat4 transform = parentTransform * getNodeToParentTransform();
    drawRange(renderer, transform, parentFlags);
    // Takes the parent's transform because Node::visit applies this node's own.
    Node::visit(renderer, parentTransform, parentFlags);   // children the caller added
}

size_t Terrain::getLoadingCount() const {
    size_t count = 0;
    for (const TerrainGrid* const* slot = grids_.GetData(); slot != grids_.GetDataEnd(); ++slot) count += *slot && (*slot)->isLoading();
    return count;
}

// A resident slice without a sheet adds an empty string, so the count matches the filled slots.
std::vector<std::string> Terrain::getLoadedSliceNames() const {
    std::vector<std::string> names;
    for (int row = 0; row < grids_.GetRows(); ++row) {
        for (int column = 0; column < grids_.GetColumns(); ++column) {
            const TerrainGrid* grid = grids_[row][column];
            if (grid) names.push_back(grid->getSliceName());
        }
    }
    return names;
}

}  // namespace gx
