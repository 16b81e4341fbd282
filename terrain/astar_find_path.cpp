#include "terrain/astar_find_path.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace gx {

// ---- allocator -------------------------------------------------------------------------------

namespace {

const AStarAllocator kMallocAllocator = {std::malloc, std::realloc, std::free};
const AStarAllocator* g_allocator = &kMallocAllocator;

constexpr int32_t kStraightCost = 10000;
constexpr int32_t kDiagonalCost = 14142;
constexpr int32_t kTurnCost = 15000;
constexpr int32_t kHeuristicScale = 10000;
// g stays below this so that g + h fits an int32 on the largest planes.
constexpr int64_t kMaxCost = int64_t(1) << 30;
constexpr size_t kInitialOpenItems = 128;

int DirectionCode(int dx, int dy) { return 1 + (dx + 1) + 3 * (dy + 1); }

int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

void SetAStarAllocator(const AStarAllocator* allocator) {
    g_allocator = allocator ? allocator : &kMallocAllocator;
}

// ---- heap ------------------------------------------------------------------------------------

template <typename T>
Heap<T>::Heap() {
    Resize(kInitialOpenItems);
}

template <typename T>
Heap<T>::~Heap() {
    g_allocator->release(items_);
}

template <typename T>
bool Heap<T>::Resize(size_t capacity) {
    if (capacity <= capacity_) return true;
    void* grown = g_allocator->reallocate(items_, capacity * sizeof(T));
    if (!grown) return false;
    items_ = static_cast<T*>(grown);
    capacity_ = capacity;
    return true;
}

template <typename T>
bool Heap<T>::Push(const T& item) {
    if (count_ == capacity_ && !Resize(capacity_ ? capacity_ * 2 : kInitialOpenItems)) return false;
    size_t at = count_++;
    while (at > 0) {
        const size_t parent = (at - 1) / 2;
        if (!(item.f < items_[parent].f)) break;
        items_[at] = items_[parent];
        at = parent;
    }
    items_[at] = item;
    return true;
}

template <typename T>
bool Heap<T>::Front(T* item) const {
    if (count_ == 0) return false;
    *item = items_[0];
    return true;
}

// The hole left at the top goes all the way down along the smaller children, then back up past
// every entry that is not smaller than the last item, which then fills it. The result is the
// textbook sift-down's exactly (entries equal to the last item keep their places above it), but
// the way down needs no data-dependent exit branch, and the way up is usually a step or two.
template <typename T>
void Heap<T>::PopFront() {
    if (count_ == 0) return;
    const T last = items_[--count_];
    if (count_ == 0) return;
    size_t at = 0;
    for (;;) {
        size_t child = 2 * at + 1;
        if (child >= count_) break;
        // The right child only when strictly smaller, chosen without a branch.
        if (child + 1 < count_) child += static_cast<size_t>(items_[child + 1].f < items_[child].f);
        items_[at] = items_[child];
        at = child;
    }
    while (at > 0) {
        const size_t parent = (at - 1) / 2;
        if (items_[parent].f < last.f) break;
        items_[at] = items_[parent];
        at = parent;
    }
    items_[at] = last;
}

template class Heap<OpenItem>;

// ---- planes ----------------------------------------------------------------------------------

AStarFindPath::~AStarFindPath() { clear(); }

void AStarFindPath::clear() {
    width_ = 0;
    height_ = 0;
    g_allocator->release(nodes_);
    g_allocator->release(zone_);
    nodes_ = nullptr;
    zone_ = jump_ = area_ = nullptr;
}

bool AStarFindPath::init(const ZonePlanes& planes) {
    if (!planes.Valid()) return false;
    return init(planes.cells.data(), planes.width, planes.height);
}

bool AStarFindPath::init(const void* data, int width, int height) {
    clear();
    loaded_ = false;
    if (!data || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The three planes share one block: zone, jump, area.
    zone_ = static_cast<uint8_t*>(g_allocator->allocate(3 * cells));
    nodes_ = static_cast<AStarNode*>(g_allocator->allocate(cells * sizeof(AStarNode)));
    if (!zone_ || !nodes_) {
        clear();
        return false;
    }
    std::memcpy(zone_, data, 3 * cells);
    jump_ = zone_ + cells;
    area_ = zone_ + 2 * cells;
    width_ = width;
    height_ = height;
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            AStarNode& node = nodes_[Cell(x, y)];
            node = AStarNode();
            node.x = x;
            node.y = y;
        }
    }
    search_ = 1;
    loaded_ = true;
    return true;
}

void AStarFindPath::reset() {
    open_.Clear();
    if (++search_ != 0) return;
    // The search number wrapped: forget every node the slow way once.
    search_ = 1;
    const size_t cells = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    for (size_t i = 0; i < cells; ++i) nodes_[i].search = 0;
}

AStarNode& AStarFindPath::Node(int x, int y) {
    AStarNode& node = nodes_[Cell(x, y)];
    if (node.search != search_) {
        node.search = search_;
        node.g = node.h = 0;
        node.direction = 0;
        node.closed = node.emitted = false;
        node.parent = nullptr;
    }
    return node;
}

const AStarNode* AStarFindPath::getNode(int x, int y) const {
    if (invalid(x, y)) return nullptr;
    return &const_cast<AStarFindPath*>(this)->Node(x, y);
}

bool AStarFindPath::IsFlyArea(int x, int y) const {
    if (invalid(x, y)) return false;
    const uint8_t area = area_[Cell(x, y)];
    return area == kAreaFly || area == kAreaFlyWater;
}

bool AStarFindPath::IsWaterArea(int x, int y) const {
    if (invalid(x, y)) return false;
    const uint8_t area = area_[Cell(x, y)];
    return area == kAreaWater || area == kAreaFlyWater;
}

// ---- search ----------------------------------------------------------------------------------

int AStarFindPath::calculateH(int x, int y) const { return std::abs(x - end_.x) + std::abs(y - end_.y); }

bool AStarFindPath::lineDDA(int x0, int y0, int x1, int y1) {
    if (invalid(x0, y0) || invalid(x1, y1)) return false;
    const int dx = x1 - x0;
    const int dy = y1 - y0;
    const int steps = std::max(std::abs(dx), std::abs(dy));
    // Each position is computed from the start rather than accumulated, so the last step lands
    // exactly on the end cell.
    for (int i = 1; i <= steps; ++i) {
        const int x = static_cast<int>(x0 + static_cast<float>(dx * i) / steps);
        const int y = static_cast<int>(y0 + static_cast<float>(dy * i) / steps);
        if (getZoneInfo(x, y) == kZoneBlocked || IsJumpArea(x, y)) return false;
    }
    AStarNode& start = Node(x0, y0);
    AStarNode& end = Node(x1, y1);
    start.closed = true;
    end.closed = true;
    if (&end != &start) end.parent = &start;
    return true;
}

bool AStarFindPath::getNearEndPoint() {
    if (end_.y == start_.y) return false;
    const int sx = Sign(end_.x - start_.x);
    const int sy = Sign(end_.y - start_.y);
    for (int y = end_.y; y != start_.y; y -= sy) {
        for (int x = end_.x; x != start_.x; x -= sx) {
            if (getZoneInfo(x, y) != kZoneBlocked && !IsJumpArea(x, y)) {
                end_.x = x;
                end_.y = y;
                return true;
            }
        }
    }
    return false;
}

void AStarFindPath::calculateWeight(int x, int y, const AStar::Point& from, bool diagonal, int direction) {
    Relax(Node(from.x, from.y), Node(x, y), diagonal, direction);
}

void AStarFindPath::Relax(AStarNode& parent, AStarNode& node, bool diagonal, int direction) {
    // A diagonal step may not squeeze between two blocked cells, nor past one.
    if (diagonal && (getZone(node.x, parent.y) == kZoneBlocked || getZone(parent.x, node.y) == kZoneBlocked)) return;
    int64_t g = int64_t(parent.g) + (diagonal ? kDiagonalCost : kStraightCost);
    if (parent.direction != direction) g += kTurnCost;
    g = std::min(g, kMaxCost);
    if (node.g != 0 && g >= node.g) return;
    node.g = static_cast<int32_t>(g);
    node.parent = &parent;
    node.direction = static_cast<int8_t>(direction);
    if (node.h == 0) node.h = calculateH(node.x, node.y) * kHeuristicScale;
    open_.Push(OpenItem{node.x, node.y, node.g + node.h});
}

bool AStarFindPath::findWay(const AStar::Point& start, const AStar::Point& end) {
    if (!loaded_ || invalid(start.x, start.y) || invalid(end.x, end.y)) return false;
    straight_ = false;
    result_.clear();
    reset();
    start_ = AStar::Point{start.x, start.y, false};
    end_ = AStar::Point{end.x, end.y, false};
    if (getZone(end_.x, end_.y) == kZoneBlocked && !getNearEndPoint()) return false;
    if (start_.x == end_.x && start_.y == end_.y) return false;
    if (lineDDA(start_.x, start_.y, end_.x, end_.y)) {
        straight_ = true;
        return true;
    }

    AStarNode* current = &Node(start_.x, start_.y);
    for (;;) {
        current->closed = true;
        const int cx = current->x;
        const int cy = current->y;
        // Column 0 and row 0 are never entered.
        const int x0 = std::max(cx - 1, 1), x1 = std::min(cx + 2, width_);
        const int y0 = std::max(cy - 1, 1), y1 = std::min(cy + 2, height_);
        for (int x = x0; x < x1; ++x) {
            for (int y = y0; y < y1; ++y) {
                if (getZone(x, y) == kZoneBlocked) continue;
                AStarNode& next = Node(x, y);
                if (next.closed) continue;
                const int dx = x - cx, dy = y - cy;
                const bool diagonal = dx != 0 && dy != 0;
                if (x == end_.x && y == end_.y) {
                    // The last step obeys the corner rule too, and records its direction so that
                    // the cell before the end is a turning point only when the path turns there.
                    if (diagonal && (getZone(x, cy) == kZoneBlocked || getZone(cx, y) == kZoneBlocked)) continue;
                    next.parent = current;
                    next.direction = static_cast<int8_t>(DirectionCode(dx, dy));
                    return true;
                }
                Relax(*current, next, diagonal, DirectionCode(dx, dy));
            }
        }
        OpenItem item;
        do {
            if (!open_.Front(&item)) {
                end_ = AStar::Point{cx, cy, false};
                return false;
            }
            open_.PopFront();
        } while (Node(item.x, item.y).closed);
        current = &Node(item.x, item.y);
    }
}

// ---- turning points --------------------------------------------------------------------------

bool AStarFindPath::Emit(std::vector<AStar::Point>& out, AStarNode* node, bool jump) {
    if (node->emitted) return false;
    out.push_back(AStar::Point{node->x, node->y, jump});
    node->emitted = true;
    return true;
}

void AStarFindPath::generateInflexPoint(std::vector<AStar::Point>& out, float range) {
    if (invalid(end_.x, end_.y) || invalid(start_.x, start_.y)) return;
    AStarNode* node = &Node(end_.x, end_.y);
    if (range > 0.001f) {
        const float ex = static_cast<float>(end_.x), ey = static_cast<float>(end_.y);
        const float dx = ex - static_cast<float>(start_.x), dy = ey - static_cast<float>(start_.y);
        const float range2 = range * range;
        if (dx * dx + dy * dy <= range2) return;
        if (straight_) {
            // Stop on the line, as close to `range` short of the end as a whole cell allows.
            const float length = std::sqrt(dx * dx + dy * dy);
            const float ux = dx / length, uy = dy / length;
            int px = end_.x, py = end_.y;
            for (float t = range; t >= 0; t -= 0.2f) {
                const int cx = static_cast<int>(ex - ux * t), cy = static_cast<int>(ey - uy * t);
                const float qx = static_cast<float>(cx) - ex, qy = static_cast<float>(cy) - ey;
                if (qx * qx + qy * qy <= range2) {
                    px = cx;
                    py = cy;
                    break;
                }
            }
            if (getZoneInfo(px, py) == kZoneBlocked || IsJumpArea(px, py)) {
                px = end_.x;
                py = end_.y;
            }
            out.push_back(AStar::Point{px, py, false});
            out.push_back(AStar::Point{start_.x, start_.y, false});
            return;
        }
        while (node->parent) {
            const float qx = static_cast<float>(node->x) - ex, qy = static_cast<float>(node->y) - ey;
            if (qx * qx + qy * qy >= range2) break;
            node = node->parent;
        }
    }

    // The end is left out when it lies in a jump: the path then ends at the take-off point.
    if (!IsJumpArea(node->x, node->y)) Emit(out, node, false);
    while (node) {
        AStarNode* parent = node->parent;
        if (!parent) {
            Emit(out, node, false);
            break;
        }
        const bool nodeJump = IsJumpArea(node->x, node->y);
        const bool parentJump = IsJumpArea(parent->x, parent->y);
        if (!nodeJump && parentJump) {
            Emit(out, node, false);   // landing
        } else if (nodeJump && !parentJump) {
            Emit(out, parent, true);  // take-off
        } else if (!nodeJump && parent->direction != node->direction) {
            // The path turns at the parent. The walk goes on from the parent itself, so a turn
            // right after this one is found as well.
            Emit(out, node, false);
            Emit(out, parent, false);
        }
        node = parent;
    }
}

}  // namespace gx
