#include "terrain/array_sap.h"

#include <algorithm>
#include <cmath>

#include "engine/base/log.h"

namespace gx {

namespace {

// Reports nothing; stands in while no listener is set.
class NullListener : public SAPCommonListner {};
NullListener g_nullListener;

// A box thinner than this on an axis is given kFlatThickness there, so that flat boxes (tiles
// and zones have no depth) still have a minimum before their maximum.
constexpr float kFlatEpsilon = 1e-6f;
constexpr float kFlatThickness = 0.001f;

uint32_t EndPointSlot(int axis, bool isMax) { return static_cast<uint32_t>(axis + (isMax ? 3 : 0)); }

// The two other axes of `axis`: y and z for x, z and x for y, x and y for z.
int OtherAxis1(int axis) { return (1 << axis) & 3; }
int OtherAxis2(int axis) { return (1 << OtherAxis1(axis)) & 3; }

}  // namespace

ArraySAP::ArraySAP() : listener_(&g_nullListener) {
    pendingBits_.Reserve(kMaxBoxes);
    removedBits_.Reserve(kMaxBoxes);
}

InnerAABB ArraySAP::Encode(const AABB& box) {
    InnerAABB out;
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = box.min[axis];
        float hi = box.max[axis];
        if (std::fabs(hi - lo) <= kFlatEpsilon) hi = lo + kFlatThickness;
        out.values[axis] = EncodeFloat(lo);
        out.values[axis + 3] = EncodeFloat(hi);
    }
    return out;
}

bool ArraySAP::IsLive(uint32_t handle) const {
    if (handle >= boxes_.size()) return false;
    const uint8_t state = boxes_[handle].state;
    return state == SAPBox::kPending || state == SAPBox::kInserted;
}

bool ArraySAP::CanPair(const SAPBox& a, const SAPBox& b) const {
    // A box waiting for removal has group and mask 0 (see RemoveObject), so it pairs with nothing.
    return (a.mask & b.group) != 0 && (a.group & b.mask) != 0;
}

void ArraySAP::SetCommonListner(SAPCommonListner* listener) {
    listener_ = listener ? listener : &g_nullListener;
}

// ---- handles ---------------------------------------------------------------------------------

uint32_t ArraySAP::AddObject(uint32_t userId, const AABB& box, uint16_t group, uint16_t mask) {
    uint32_t handle;
    if (!freeHandles_.empty()) {
        handle = freeHandles_.back();
        freeHandles_.pop_back();
    } else if (boxes_.size() < kMaxBoxes) {
        handle = static_cast<uint32_t>(boxes_.size());
        boxes_.emplace_back();
    } else {
        GXLOGE("ArraySAP::AddObject: all %u box handles are in use, box of user id %u not added", kMaxBoxes,
               userId);
        return kInvalidHandle;
    }
    SAPBox& record = boxes_[handle];
    record = SAPBox();
    record.group = group;
    record.mask = mask;
    record.userId = userId;
    record.handle = handle;
    record.state = SAPBox::kPending;
    pending_.insert({handle, CreateData{handle, box}});
    pendingBits_.Set(handle, true);
    return handle;
}

bool ArraySAP::RemoveObject(uint32_t handle) {
    if (!IsLive(handle)) return false;   // never added, or removed already: freed once only
    SAPBox& record = boxes_[handle];
    if (record.state == SAPBox::kPending) {
        pending_.erase(handle);
        pendingBits_.Set(handle, false);
        record.state = SAPBox::kFree;
        freeHandles_.push_back(handle);
        return true;
    }
    // A box waiting for removal takes part in nothing new: its pairs go at the next DumpPairs.
    record.state = SAPBox::kRemoving;
    record.group = 0;
    record.mask = 0;
    removals_.push_back(handle);
    return true;
}

bool ArraySAP::UpdateObject(uint32_t handle, const AABB& box) {
    if (!IsLive(handle)) return false;
    SAPBox& record = boxes_[handle];
    if (record.state == SAPBox::kPending) {
        pending_.find(handle)->second.box = box;
        return true;
    }
    const InnerAABB encoded = Encode(box);
    for (int axis = 0; axis < 3; ++axis) {
        MoveEndPoint(record, axis, false, encoded.GetMin(axis));
        MoveEndPoint(record, axis, true, encoded.GetMax(axis));
    }
    return true;
}

// ---- recording pair changes ------------------------------------------------------------------

void ArraySAP::AddPair(const SAPBox& a, const SAPBox& b) {
    Pair* pair = pairs_.AddPair(static_cast<uint16_t>(a.handle), static_cast<uint16_t>(b.handle), a.userId,
                                b.userId);
    if (pair->flags & Pair::kFreshlyCreated) {
        pair->flags = static_cast<uint8_t>((pair->flags & ~Pair::kFreshlyCreated) | Pair::kInDirtySet | Pair::kNew);
        dirty_.insert(PairManager::GetPairKey(pair));
    }
    pair->flags &= static_cast<uint8_t>(~Pair::kRemoved);
}

void ArraySAP::RemovePair(const SAPBox& a, const SAPBox& b) {
    Pair* pair = pairs_.FindPair(static_cast<uint16_t>(a.handle), static_cast<uint16_t>(b.handle));
    if (!pair) return;
    if (!(pair->flags & Pair::kInDirtySet)) {
        pair->flags |= Pair::kInDirtySet;
        dirty_.insert(PairManager::GetPairKey(pair));
    }
    pair->flags |= Pair::kRemoved;
}

// ---- moving ----------------------------------------------------------------------------------

// Slides one end point of `box` to its new value. Passing an opposite end point of another box
// changes whether the two overlap on this axis: a minimum moving left or a maximum moving right
// can start an overlap, the other two directions can end one; the pair changes only when the
// boxes overlap on the other two axes as well. This is the hot loop of a frame: what stays fixed
// while the end point slides (the box's filter and its indices on the other axes) is read once.
void ArraySAP::MoveEndPoint(SAPBox& box, int axis, bool isMax, uint32_t value) {
    SAPEndPoint* points = endPoints_[axis].data();
    const size_t count = endPoints_[axis].size();
    SAPBox* boxes = boxes_.data();
    const uint32_t slot = EndPointSlot(axis, isMax);
    size_t at = box.endPoints[slot];
    SAPEndPoint moving = points[at];
    if (moving.value == value) return;
    const uint64_t oldKey = moving.SortKey();
    moving.value = value;
    const uint64_t key = moving.SortKey();

    const int a1 = OtherAxis1(axis), a2 = OtherAxis2(axis);
    const uint32_t self = box.handle;
    const uint16_t group = box.group, mask = box.mask;
    const uint32_t min1 = box.endPoints[a1], max1 = box.endPoints[a1 + 3];
    const uint32_t min2 = box.endPoints[a2], max2 = box.endPoints[a2 + 3];
    // End points of the opposite kind: maxima when a minimum moves, minima when a maximum moves.
    const uint32_t opposite = isMax ? 0 : SAPEndPoint::kMaxBit;
    // Whether a passed end point starts or ends a pair with its box. Every test is evaluated
    // (& rather than &&): the single branch on the result is almost always not taken and so well
    // predicted, where a chain of short-circuit branches on random data would mispredict.
    auto changesPair = [&](const SAPEndPoint& passed, const SAPBox& other) {
        return ((passed.data & SAPEndPoint::kMaxBit) == opposite) & (passed.Handle() != self) &
               ((mask & other.group) != 0) & ((group & other.mask) != 0) & (min1 < other.endPoints[a1 + 3]) &
               (other.endPoints[a1] < max1) & (min2 < other.endPoints[a2 + 3]) & (other.endPoints[a2] < max2);
    };

    if (key > oldKey) {
        // The maximum only starts an overlap if the minimum has not already moved past the
        // other box; the minimum's value stays put while the maximum slides.
        const uint32_t ownMin = isMax ? points[box.endPoints[axis]].value : 0;
        while (at + 1 < count && points[at + 1].SortKey() < key) {
            const SAPEndPoint passed = points[at + 1];
            points[at] = passed;
            SAPBox& other = boxes[passed.Handle()];
            other.endPoints[EndPointSlot(axis, passed.IsMax())] = static_cast<uint32_t>(at);
            if (changesPair(passed, other)) {
                if (!isMax) {
                    RemovePair(box, other);
                } else if (points[other.endPoints[axis + 3]].value >= ownMin) {
                    AddPair(box, other);
                }
            }
            ++at;
        }
    } else {
        while (at > 0 && points[at - 1].SortKey() > key) {
            const SAPEndPoint passed = points[at - 1];
            points[at] = passed;
            SAPBox& other = boxes[passed.Handle()];
            other.endPoints[EndPointSlot(axis, passed.IsMax())] = static_cast<uint32_t>(at);
            if (changesPair(passed, other)) {
                if (!isMax) {
                    AddPair(box, other);   // the passed maximum is >= the new minimum
                } else {
                    RemovePair(box, other);
                }
            }
            --at;
        }
    }
    points[at] = moving;
    box.endPoints[slot] = static_cast<uint32_t>(at);
}

void ArraySAP::RefreshIndices(int axis, size_t from) {
    const std::vector<SAPEndPoint>& points = endPoints_[axis];
    for (size_t i = from; i < points.size(); ++i) {
        boxes_[points[i].Handle()].endPoints[EndPointSlot(axis, points[i].IsMax())] = static_cast<uint32_t>(i);
    }
}

// ---- DumpPairs -------------------------------------------------------------------------------

uint32_t ArraySAP::DumpPairs() {
    if (dumping_) return pairs_.GetPairsSize();   // called from a listener: next time
    dumping_ = true;
    if (!removals_.empty()) BatchRemove();
    if (!pending_.empty()) BatchInsert();
    Report();
    dumping_ = false;
    return pairs_.GetPairsSize();
}

void ArraySAP::BatchRemove() {
    // Listener calls below may queue more removals: those wait for the next DumpPairs.
    removing_.clear();
    removing_.swap(removals_);
    removedBits_.Reset();
    for (uint32_t handle : removing_) removedBits_.Set(handle, true);

    dying_ = pairs_.FindAssociatePairs(removedBits_);
    for (const Pair& pair : dying_) {
        const uint32_t key = PairManager::GetPairKey(&pair);
        dirty_.erase(key);
        pairs_.RemovePair(key);
    }
    for (const Pair& pair : dying_) {
        if (!(pair.flags & Pair::kNew)) listener_->OnPairDelete(pair.userId0, pair.userId1, pair.userData);
    }

    for (int axis = 0; axis < 3; ++axis) {
        std::vector<SAPEndPoint>& points = endPoints_[axis];
        size_t kept = 0;
        size_t firstGone = points.size();
        for (size_t i = 0; i < points.size(); ++i) {
            if (removedBits_.Test(points[i].Handle())) {
                firstGone = std::min(firstGone, i);
                continue;
            }
            points[kept++] = points[i];
        }
        points.resize(kept);
        RefreshIndices(axis, firstGone);
    }
    for (uint32_t handle : removing_) {
        boxes_[handle].state = SAPBox::kFree;
        freeHandles_.push_back(handle);
    }
    removing_.clear();
}

void ArraySAP::BatchInsert() {
    // Sort the new end points once and merge them into each axis, new ones before old ones of
    // the same key, as inserting each at its lower bound would.
    for (int axis = 0; axis < 3; ++axis) {
        added_.clear();
        for (const auto& entry : pending_) {
            const InnerAABB encoded = Encode(entry.second.box);
            added_.push_back({encoded.GetMin(axis), entry.first});
            added_.push_back({encoded.GetMax(axis), entry.first | SAPEndPoint::kMaxBit});
        }
        std::sort(added_.begin(), added_.end(),
                  [](const SAPEndPoint& a, const SAPEndPoint& b) { return a.SortKey() < b.SortKey(); });
        std::vector<SAPEndPoint>& points = endPoints_[axis];
        merged_.clear();
        merged_.reserve(points.size() + added_.size());
        size_t oldAt = 0;
        size_t firstNew = points.size();
        for (const SAPEndPoint& point : added_) {
            while (oldAt < points.size() && points[oldAt].SortKey() < point.SortKey()) merged_.push_back(points[oldAt++]);
            firstNew = std::min(firstNew, merged_.size());
            merged_.push_back(point);
        }
        merged_.insert(merged_.end(), points.begin() + static_cast<std::ptrdiff_t>(oldAt), points.end());
        points.swap(merged_);
        RefreshIndices(axis, firstNew);
    }
    for (const auto& entry : pending_) boxes_[entry.first].state = SAPBox::kInserted;

    newBoxes_.clear();
    oldBoxes_.clear();
    const std::vector<SAPEndPoint>& xs = endPoints_[0];
    for (const SAPEndPoint& point : xs) {
        if (point.IsMax()) continue;
        const SAPBox& box = boxes_[point.Handle()];
        if (box.state == SAPBox::kRemoving) continue;
        const Candidate candidate{box.handle, point.value, xs[box.endPoints[3]].value};
        (pendingBits_.Test(box.handle) ? newBoxes_ : oldBoxes_).push_back(candidate);
    }
    Prune(newBoxes_, newBoxes_);
    if (!oldBoxes_.empty()) {
        Prune(newBoxes_, oldBoxes_);
        Prune(oldBoxes_, newBoxes_);
    }
    for (const auto& entry : pending_) pendingBits_.Set(entry.first, false);
    pending_.clear();
}

// Records every pair of a box of `a` with a box of `b` whose x minimum lies within its x range.
// Both lists are in x order; run over both ways round, this finds every x overlap once or twice.
void ArraySAP::Prune(const std::vector<Candidate>& a, const std::vector<Candidate>& b) {
    size_t start = 0;
    for (const Candidate& box : a) {
        while (start < b.size() && b[start].minX < box.minX) ++start;
        const SAPBox& first = boxes_[box.handle];
        for (size_t j = start; j < b.size() && b[j].minX <= box.maxX; ++j) {
            if (b[j].handle == box.handle) continue;
            const SAPBox& second = boxes_[b[j].handle];
            if (CanPair(first, second) && OverlapOn(first, second, 1) && OverlapOn(first, second, 2)) {
                AddPair(first, second);
            }
        }
    }
}

void ArraySAP::Report() {
    // The keys are taken out first: listener calls may record new changes, which go into the
    // emptied dirty set for the next report. Pairs are looked up afresh each time because those
    // calls may also grow the table.
    reportKeys_.assign(dirty_.begin(), dirty_.end());
    dirty_.clear();
    for (uint32_t key : reportKeys_) {
        Pair* pair = pairs_.FindPair(key);
        if (!pair) continue;
        if (pair->flags & Pair::kRemoved) {
            const Pair gone = *pair;
            pairs_.RemovePair(key);
            if (!(gone.flags & Pair::kNew)) listener_->OnPairDelete(gone.userId0, gone.userId1, gone.userData);
            continue;
        }
        pair->flags &= static_cast<uint8_t>(~Pair::kInDirtySet);
        if (!(pair->flags & Pair::kNew)) continue;
        pair->flags &= static_cast<uint8_t>(~Pair::kNew);
        const uint32_t userId0 = pair->userId0;
        const uint32_t userId1 = pair->userId1;
        void* userData = listener_->OnPairCreate(userId0, userId1);
        if (Pair* created = pairs_.FindPair(key)) created->userData = userData;
    }
    reportKeys_.clear();
}

// ---- queries ---------------------------------------------------------------------------------

uint32_t ArraySAP::QueryObjectsByAABB(const AABB& box, SAPQueryListner* listener, uint16_t mask) {
    const InnerAABB query = Encode(box);
    const std::vector<SAPEndPoint>& xs = endPoints_[0];
    const uint64_t lowKey = uint64_t(query.GetMin(0)) << 32;
    const size_t low = static_cast<size_t>(
        std::lower_bound(xs.begin(), xs.end(), lowKey,
                         [](const SAPEndPoint& point, uint64_t k) { return point.SortKey() < k; }) -
        xs.begin());

    // Hits are collected first so that a listener changing the broadphase cannot disturb the scan.
    std::vector<uint32_t> hits;
    auto consider = [&](const SAPBox& candidate) {
        if (candidate.state != SAPBox::kInserted || !(candidate.group & mask)) return;
        for (int axis = 1; axis < 3; ++axis) {
            const uint32_t lo = endPoints_[axis][candidate.endPoints[axis]].value;
            const uint32_t hi = endPoints_[axis][candidate.endPoints[axis + 3]].value;
            if (hi < query.GetMin(axis) || query.GetMax(axis) < lo) return;
        }
        hits.push_back(candidate.userId);
    };
    for (size_t i = low; i < xs.size() && xs[i].value <= query.GetMax(0); ++i) {
        if (!xs[i].IsMax()) consider(boxes_[xs[i].Handle()]);
    }
    for (size_t i = 0; i < low; ++i) {
        if (xs[i].IsMax()) continue;
        const SAPBox& candidate = boxes_[xs[i].Handle()];
        if (xs[candidate.endPoints[3]].value >= query.GetMin(0)) consider(candidate);
    }
    if (listener) {
        for (uint32_t userId : hits) listener->OnQueryObject(userId);
    }
    return static_cast<uint32_t>(hits.size());
}

const std::vector<Pair>& ArraySAP::QueryObjectAssociatePairs(uint32_t handle) {
    Bitset one(kMaxBoxes);
    one.Set(handle, true);
    return pairs_.FindAssociatePairs(one);
}

// ---- invariants ------------------------------------------------------------------------------

bool ArraySAP::Verify() const {
    size_t placed = 0;
    for (const SAPBox& box : boxes_) {
        const bool inArrays = box.state == SAPBox::kInserted || box.state == SAPBox::kRemoving;
        if (inArrays) ++placed;
        if ((box.state == SAPBox::kPending) != pendingBits_.Test(box.handle)) return false;
        if ((box.state == SAPBox::kPending) != (pending_.find(box.handle) != pending_.end())) return false;
    }
    if (pending_.size() + placed + freeHandles_.size() != boxes_.size()) return false;
    for (uint32_t handle : freeHandles_) {
        if (boxes_[handle].state != SAPBox::kFree) return false;
    }
    for (int axis = 0; axis < 3; ++axis) {
        const std::vector<SAPEndPoint>& points = endPoints_[axis];
        if (points.size() != 2 * placed) return false;
        for (size_t i = 0; i < points.size(); ++i) {
            if (i > 0 && points[i - 1].SortKey() > points[i].SortKey()) return false;
            const SAPBox& box = boxes_[points[i].Handle()];
            if (box.endPoints[EndPointSlot(axis, points[i].IsMax())] != i) return false;
            if (!points[i].IsMax() && box.endPoints[axis] > box.endPoints[axis + 3]) return false;
        }
    }
    return pairs_.Verify() && dirty_.Verify();
}

}  // namespace gx
