// The area-of-interest broadphase: an incremental sweep and prune over axis-aligned 3D boxes.
//
// Design note. Each axis keeps one array of end points (a box's minimum and maximum) sorted by
// value. Moving a box slides its end points along the arrays; every opposite end point it
// passes is a pair that may start or stop overlapping, and the change is recorded in the pair
// table and the dirty set. Insertions and removals are batched until DumpPairs, so a map load
// sorts and prunes once instead of sliding box by box. DumpPairs then reports the recorded
// changes to the listener in ascending pair-key order: a pair created and removed between two
// reports produces no call at all, one removed and re-added keeps its user data silently.
//
// Overlap is inclusive: boxes that touch on a face overlap. For the sweep to agree with that on
// exact ties, the arrays order end points by (value, kind) with minima before maxima of the same
// value; then "a's minimum lies before b's maximum in the array" means exactly a.min <= b.max,
// and the box-to-box tests can compare array indices, which live in the box records, instead of
// loading four end-point values per passed end point.
//
// Boxes carry a 16-bit group and mask; a and b pair when (a.mask & b.group) and (a.group &
// b.mask) are both non-zero. Pair keys hold handles in 16 bits, so at most 65536 boxes exist at
// once; AddObject beyond that fails with a log line and returns kInvalidHandle.
//
// Listener callbacks may add, remove, move and query boxes: those changes are reported by the
// next DumpPairs. A DumpPairs called from inside a callback does nothing but return the count.
// Not thread-safe; main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/vector_map.h"
#include "foundation/vector_set.h"
#include "terrain/aabb.h"
#include "terrain/sap_bitset.h"
#include "terrain/sap_pair_manager.h"

namespace gx {

// Receives pair events. Not owned by the broadphase.
class SAPCommonListner {
public:
    // The result becomes the pair's user data, handed back on deletion.
    virtual void* OnPairCreate(uint32_t userId0, uint32_t userId1) {
        (void)userId0;
        (void)userId1;
        return nullptr;
    }
    virtual void OnPairDelete(uint32_t userId0, uint32_t userId1, void* userData) {
        (void)userId0;
        (void)userId1;
        (void)userData;
    }

protected:
    ~SAPCommonListner() = default;
};

class SAPQueryListner {
public:
    virtual void OnQueryObject(uint32_t userId) { (void)userId; }

protected:
    ~SAPQueryListner() = default;
};

// Encoded floats compare as unsigned integers in the order of the floats.
inline uint32_t EncodeFloat(float f) {
    if (f == 0.0f) f = 0.0f;   // -0 and +0 are one position (they compare equal as floats)
    union {
        float f;
        int32_t i;
    } bits{f};
    return bits.i < 0 ? ~uint32_t(bits.i) : uint32_t(bits.i) | 0x80000000u;
}

struct SAPEndPoint {
    static constexpr uint32_t kMaxBit = 0x80000000u;

    uint32_t value = 0;   // encoded float
    uint32_t data = 0;    // bit 31: a maximum; bits 0-30: the box handle

    bool IsMax() const { return (data & kMaxBit) != 0; }
    uint32_t Handle() const { return data & ~kMaxBit; }
    // The array order: by value, minima before maxima of the same value (then by handle, which
    // makes every key distinct and costs nothing: the key is the two words side by side).
    uint64_t SortKey() const { return (uint64_t(value) << 32) | data; }
};

// The six encoded values of a box: minima x, y, z then maxima x, y, z.
struct InnerAABB {
    uint32_t values[6] = {0, 0, 0, 0, 0, 0};
    uint32_t GetMin(int axis) const { return values[axis]; }
    uint32_t GetMax(int axis) const { return values[axis + 3]; }
};

struct SAPBox {
    enum State : uint8_t { kFree, kPending, kInserted, kRemoving };

    uint32_t endPoints[6] = {0, 0, 0, 0, 0, 0};   // array indices: minima x, y, z, maxima x, y, z
    uint16_t group = 0;
    uint16_t mask = 0;
    uint32_t userId = 0;
    uint32_t handle = 0;
    uint8_t state = kFree;
};

// A pending insertion.
struct CreateData {
    uint32_t handle = 0;
    AABB box;
};

class ArraySAP {
public:
    static constexpr uint32_t kMaxBoxes = 65536;
    static constexpr uint32_t kInvalidHandle = 0xFFFFFFFFu;

    ArraySAP();

    // The box takes part from the next DumpPairs on. kInvalidHandle when all handles are in use.
    uint32_t AddObject(uint32_t userId, const AABB& box, uint16_t group, uint16_t mask);
    // False for a handle that is not live (never added, already removed).
    bool RemoveObject(uint32_t handle);
    bool UpdateObject(uint32_t handle, const AABB& box);
    // Processes removals, then insertions, then reports the changed pairs; returns the number of
    // pairs in the table afterwards.
    uint32_t DumpPairs();
    void SetCommonListner(SAPCommonListner* listener);

    // Reports every inserted box overlapping `box` whose group shares a bit with `mask`.
    uint32_t QueryObjectsByAABB(const AABB& box, SAPQueryListner* listener, uint16_t mask);
    // The pairs of one box; the list is reused by the next call.
    const std::vector<Pair>& QueryObjectAssociatePairs(uint32_t handle);

    uint32_t GetPairsSize() const { return pairs_.GetPairsSize(); }
    // Invariant check for tests: arrays sorted, stored indices right, states consistent.
    bool Verify() const;

private:
    struct Candidate {   // a box in the insertion sweep, in x order
        uint32_t handle;
        uint32_t minX;
        uint32_t maxX;
    };

    static InnerAABB Encode(const AABB& box);
    bool IsLive(uint32_t handle) const;
    bool CanPair(const SAPBox& a, const SAPBox& b) const;
    bool OverlapOn(const SAPBox& a, const SAPBox& b, int axis) const {
        return a.endPoints[axis] < b.endPoints[axis + 3] && b.endPoints[axis] < a.endPoints[axis + 3];
    }
    void AddPair(const SAPBox& a, const SAPBox& b);
    void RemovePair(const SAPBox& a, const SAPBox& b);
    void MoveEndPoint(SAPBox& box, int axis, bool isMax, uint32_t value);
    void RefreshIndices(int axis, size_t from);
    void BatchRemove();
    void BatchInsert();
    void Prune(const std::vector<Candidate>& a, const std::vector<Candidate>& b);
    void Report();

    PairManager pairs_;
    VectorSet<uint32_t> dirty_;
    std::vector<SAPBox> boxes_;
    std::vector<uint32_t> freeHandles_;
    std::vector<SAPEndPoint> endPoints_[3];
    VectorMap<uint32_t, CreateData> pending_;
    std::vector<uint32_t> removals_;
    Bitset pendingBits_;
    SAPCommonListner* listener_;

    // Working buffers kept between calls so that a frame allocates nothing once warm.
    Bitset removedBits_;
    std::vector<uint32_t> removing_;
    std::vector<Pair> dying_;
    std::vector<uint32_t> reportKeys_;
    std::vector<SAPEndPoint> added_;
    std::vector<SAPEndPoint> merged_;
    std::vector<Candidate> newBoxes_;
    std::vector<Candidate> oldBoxes_;
    std::vector<Pair> associates_;
    bool dumping_ = false;
};

}  // namespace gx
