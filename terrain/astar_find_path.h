// A* path finding on the zone planes of the current map.
//
// The search runs over logic-tile cells with 8 neighbours. A straight step costs 10000, a
// diagonal 14142, and every change of direction 15000 more, so paths prefer few turns; the
// heuristic is the Manhattan distance times 10000, which overestimates diagonals and so favours
// fast searches over strictly shortest paths. A diagonal step never cuts a blocked corner. An open
// straight line is answered without a search. A blocked target is first moved to the nearest
// walkable cell found scanning from the target back towards the start, row by row.
//
// Design note: one search node per cell is allocated with the planes. Instead of zeroing all of
// them before each search (W x H x 32 bytes: 32 MiB on a 1024 x 1024 map), every node carries the
// number of the search that last touched it, and a node from an older search reads as zero.
// reset() is thus constant time, and a search allocates nothing but open-list growth (from 128
// items, doubling), which stays once warm. The blocks come from the allocator set with
// SetAStarAllocator (malloc by default), so tests can count them.
//
// Coordinates are cells: x is the column, y the row. Not thread-safe; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "terrain/zone_planes.h"

namespace gx {

namespace AStar {
struct Point {
    int32_t x = 0;
    int32_t y = 0;
    bool jump = false;   // a jump begins here (walking from the start)
};
}  // namespace AStar

// Where the path finder's blocks come from. The default is malloc, realloc and free.
struct AStarAllocator {
    void* (*allocate)(size_t bytes);
    void* (*reallocate)(void* block, size_t bytes);
    void (*release)(void* block);
};
// Null restores the default. Set it while no path finder holds blocks.
void SetAStarAllocator(const AStarAllocator* allocator);

struct OpenItem {
    int32_t x = 0;
    int32_t y = 0;
    int32_t f = 0;
};

// A binary min-heap on f. An item moves up or down only past strictly greater ones, so among
// equal f the item already higher in the heap comes out first.
template <typename T>
class Heap {
public:
    Heap();
    ~Heap();
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    bool Push(const T& item);   // false only when growing fails
    bool Front(T* item) const;  // false when empty
    void PopFront();
    void Clear() { count_ = 0; }
    bool Resize(size_t capacity);   // grows only
    size_t Size() const { return count_; }
    size_t Capacity() const { return capacity_; }

private:
    T* items_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
};

// One cell's search state; valid while `search` is the path finder's current search number.
struct AStarNode {
    int32_t x = 0;
    int32_t y = 0;
    int32_t g = 0;
    int32_t h = 0;
    uint32_t search = 0;
    int8_t direction = 0;   // keypad code of the step from the parent: 1 + (dx + 1) + 3 * (dy + 1)
    bool closed = false;
    bool emitted = false;   // already placed in an output path
    AStarNode* parent = nullptr;
};

class AStarFindPath {
public:
    static constexpr int kDefaultVersion = 11;
    static constexpr int kMaxSide = 32767;

    AStarFindPath() = default;
    ~AStarFindPath();
    AStarFindPath(const AStarFindPath&) = delete;
    AStarFindPath& operator=(const AStarFindPath&) = delete;

    // Copies three consecutive width x height planes (zone, jump, area), each column by column.
    // False, with nothing loaded, for a size outside 1..kMaxSide or when memory runs out.
    bool init(const void* data, int width, int height);
    bool init(const ZonePlanes& planes);
    // Frees the planes and nodes; searches then fail (every cell is outside).
    void clear();
    // Forgets the state of the last search.
    void reset();

    // Searches from start to end; on success the path runs along the parents from the end node
    // back to the start, and generateInflexPoint turns it into points.
    bool findWay(const AStar::Point& start, const AStar::Point& end);
    // Appends the turning points of the last path from the end back to the start. With range
    // > 0.001 the path stops that far short of the end (nothing when the end is that close).
    void generateInflexPoint(std::vector<AStar::Point>& out, float range);

    // Whether the straight line between the cells crosses only walkable, non-jump cells; on
    // success the end node's parent is the start node.
    bool lineDDA(int x0, int y0, int x1, int y1);
    // Moves a blocked end to the nearest usable cell towards the start; false when none.
    bool getNearEndPoint();
    void calculateWeight(int x, int y, const AStar::Point& from, bool diagonal, int direction);
    int calculateH(int x, int y) const;

    bool invalid(int x, int y) const { return !loaded_ || x < 0 || y < 0 || x >= width_ || y >= height_; }
    uint8_t getZoneInfo(int x, int y) const { return invalid(x, y) ? 0 : getZone(x, y); }
    uint8_t getZone(int x, int y) const { return zone_[Cell(x, y)]; }
    bool IsJumpArea(int x, int y) const { return !invalid(x, y) && jump_[Cell(x, y)] == kJumpCell; }
    bool IsFlyArea(int x, int y) const;
    bool IsWaterArea(int x, int y) const;

    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    const uint8_t* getZoneData() const { return zone_; }
    void setVersion(int version) { version_ = version; }
    int getVersion() const { return version_; }
    bool isLoaded() const { return loaded_; }

    // The last search: whether a straight line answered it, its start and (possibly moved) end.
    bool isStraight() const { return straight_; }
    const AStar::Point& getStart() const { return start_; }
    const AStar::Point& getEnd() const { return end_; }
    // A cell's node in the last search (parent chain, direction); null outside the planes.
    const AStarNode* getNode(int x, int y) const;
    // Kept for callers that want the path finder to hold their points.
    std::vector<AStar::Point>& getResult() { return result_; }

private:
    size_t Cell(int x, int y) const { return static_cast<size_t>(x) * static_cast<size_t>(height_) + y; }
    AStarNode& Node(int x, int y);
    void Relax(AStarNode& parent, AStarNode& node, bool diagonal, int direction);
    bool Emit(std::vector<AStar::Point>& out, AStarNode* node, bool jump);

    int width_ = 0;
    int height_ = 0;
    AStarNode* nodes_ = nullptr;
    uint8_t* zone_ = nullptr;
    uint8_t* jump_ = nullptr;
    uint8_t* area_ = nullptr;
    Heap<OpenItem> open_;
    std::vector<AStar::Point> result_;
    AStar::Point start_;
    AStar::Point end_;
    uint32_t search_ = 1;
    bool loaded_ = false;
    bool straight_ = false;
    int version_ = kDefaultVersion;
};

}  // namespace gx
