// The broadphase against a brute-force model, plus the edge cases that the model's random
// workload rarely hits: exact touching after moves, flat boxes, pending boxes, handle reuse and
// the handle limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "engine/base/log.h"
#include "terrain/array_sap.h"

namespace gx {
namespace {

using UserPair = std::pair<uint32_t, uint32_t>;   // smaller user id first

UserPair MakeUserPair(uint32_t a, uint32_t b) { return a < b ? UserPair{a, b} : UserPair{b, a}; }

AABB Box(float x0, float y0, float x1, float y1, float z0 = 0, float z1 = 0) {
    return AABB(Vec3(x0, y0, z0), Vec3(x1, y1, z1));
}

// Records every event; creation returns a fresh token that the matching deletion must bring back.
class Recorder : public SAPCommonListner {
public:
    struct Event {
        bool created;
        UserPair users;
    };

    void* OnPairCreate(uint32_t u0, uint32_t u1) override {
        const UserPair key = MakeUserPair(u0, u1);
        events.push_back({true, key});
        void* token = reinterpret_cast<void*>(++lastToken);
        tokens[key] = token;
        return token;
    }
    void OnPairDelete(uint32_t u0, uint32_t u1, void* userData) override {
        const UserPair key = MakeUserPair(u0, u1);
        events.push_back({false, key});
        auto it = tokens.find(key);
        if (it == tokens.end() || it->second != userData) ++wrongTokens;
        if (it != tokens.end()) tokens.erase(it);
    }

    int Count(bool created) const {
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [&](const Event& e) { return e.created == created; }));
    }

    std::vector<Event> events;
    std::map<UserPair, void*> tokens;
    uintptr_t lastToken = 0;
    int wrongTokens = 0;
};

// ---- the brute-force model -------------------------------------------------------------------

struct ModelBox {
    AABB box;   // with the flat-box rule applied
    uint16_t group;
    uint16_t mask;
    uint32_t handle;
};

AABB Flatten(AABB box) {
    for (int axis = 0; axis < 3; ++axis) {
        if (std::fabs(box.max[axis] - box.min[axis]) <= 1e-6f) box.max[axis] = box.min[axis] + 0.001f;
    }
    return box;
}

bool ModelPairs(const ModelBox& a, const ModelBox& b) {
    if (!(a.mask & b.group) || !(a.group & b.mask)) return false;
    for (int axis = 0; axis < 3; ++axis) {
        if (b.box.max[axis] < a.box.min[axis] || a.box.max[axis] < b.box.min[axis]) return false;
    }
    return true;
}

class Model {
public:
    void Put(uint32_t userId, const ModelBox& box) {
        Drop(userId);
        boxes_[userId] = box;
        for (const auto& other : boxes_) {
            if (other.first != userId && ModelPairs(box, other.second)) Link(userId, other.first);
        }
    }
    void Drop(uint32_t userId) {
        auto it = partners_.find(userId);
        if (it != partners_.end()) {
            for (uint32_t other : it->second) {
                partners_[other].erase(userId);
                pairs_.erase(MakeUserPair(userId, other));
            }
            partners_.erase(it);
        }
        boxes_.erase(userId);
    }
    const std::set<UserPair>& pairs() const { return pairs_; }
    const std::map<uint32_t, ModelBox>& boxes() const { return boxes_; }

    // The same pairs computed from scratch, to check the incremental bookkeeping above.
    std::set<UserPair> Recompute() const {
        std::set<UserPair> all;
        for (auto a = boxes_.begin(); a != boxes_.end(); ++a) {
            for (auto b = std::next(a); b != boxes_.end(); ++b) {
                if (ModelPairs(a->second, b->second)) all.insert(MakeUserPair(a->first, b->first));
            }
        }
        return all;
    }

private:
    void Link(uint32_t a, uint32_t b) {
        pairs_.insert(MakeUserPair(a, b));
        partners_[a].insert(b);
        partners_[b].insert(a);
    }

    std::map<uint32_t, ModelBox> boxes_;
    std::map<uint32_t, std::set<uint32_t>> partners_;
    std::set<UserPair> pairs_;
};

// Coordinates on a half-unit grid, so that exact touching and equal end points are common.
class Workload {
public:
    explicit Workload(uint32_t seed) : rng_(seed) {}

    float Coord() { return static_cast<float>(static_cast<int>(rng_() % 1200) - 200) * 0.5f; }
    float Extent() {
        const uint32_t kind = rng_() % 8;
        if (kind == 0) return 0;   // flat
        return static_cast<float>(rng_() % 40) * 0.5f;
    }
    AABB RandomBox() {
        const float x = Coord(), y = Coord(), z = static_cast<float>(rng_() % 4) - 1.5f;
        return Box(x, y, x + Extent(), y + Extent(), z, z + (rng_() % 3 == 0 ? 0 : 1.0f));
    }
    AABB Nudge(const AABB& box) {
        const float dx = static_cast<float>(static_cast<int>(rng_() % 9) - 4) * 0.5f;
        const float dy = static_cast<float>(static_cast<int>(rng_() % 9) - 4) * 0.5f;
        AABB moved = box;
        moved.min += Vec3(dx, dy, 0);
        moved.max += Vec3(dx, dy, 0);
        if (rng_() % 4 == 0) moved.max.x = moved.min.x + Extent();   // resize too
        return moved;
    }
    uint16_t Bits() { return static_cast<uint16_t>(1u << (rng_() % 4)) | static_cast<uint16_t>(rng_() % 16 == 0 ? 0x10 : 0); }
    uint16_t Mask() { return static_cast<uint16_t>(rng_() % 32); }
    uint32_t Below(uint32_t n) { return rng_() % n; }

private:
    std::mt19937 rng_;
};

struct LiveBox {
    uint32_t userId;
    uint32_t handle;
    AABB box;   // as given (unflattened)
    uint16_t group;
    uint16_t mask;
};

class QueryCollector : public SAPQueryListner {
public:
    void OnQueryObject(uint32_t userId) override { found.push_back(userId); }
    std::vector<uint32_t> found;
};

// After every DumpPairs the live pairs equal the model's, and the events are exactly the
// differences: each new pair created once, each vanished pair deleted once with its token.
TEST(ArraySAP, MatchesBruteForceOnRandomWorkload) {
    constexpr int kInitialBoxes = 5000;
    constexpr int kRounds = 220;
    Workload work(20261224);
    ArraySAP sap;
    Recorder recorder;
    sap.SetCommonListner(&recorder);
    Model model;
    std::vector<LiveBox> live;
    uint32_t nextUserId = 1;
    std::set<UserPair> reported;   // the pairs the listener has been told exist

    auto add = [&]() {
        LiveBox box{nextUserId++, 0, work.RandomBox(), work.Bits(), work.Mask()};
        box.handle = sap.AddObject(box.userId, box.box, box.group, box.mask);
        ASSERT_NE(box.handle, ArraySAP::kInvalidHandle);
        model.Put(box.userId, {Flatten(box.box), box.group, box.mask, box.handle});
        live.push_back(box);
    };
    for (int i = 0; i < kInitialBoxes; ++i) add();

    for (int round = 0; round < kRounds; ++round) {
        if (round > 0) {
            const int moves = 300, adds = 25 + static_cast<int>(work.Below(20)), removes = 25 + static_cast<int>(work.Below(20));
            for (int i = 0; i < adds; ++i) add();
            for (int i = 0; i < moves; ++i) {
                LiveBox& box = live[work.Below(static_cast<uint32_t>(live.size()))];
                box.box = work.Below(10) == 0 ? work.RandomBox() : work.Nudge(box.box);
                ASSERT_TRUE(sap.UpdateObject(box.handle, box.box));
                model.Put(box.userId, {Flatten(box.box), box.group, box.mask, box.handle});
            }
            for (int i = 0; i < removes; ++i) {
                const size_t at = work.Below(static_cast<uint32_t>(live.size()));
                ASSERT_TRUE(sap.RemoveObject(live[at].handle));
                if (work.Below(5) == 0) {
                    EXPECT_FALSE(sap.RemoveObject(live[at].handle));   // twice: freed once only
                }
                model.Drop(live[at].userId);
                live[at] = live.back();
                live.pop_back();
            }
        }
        recorder.events.clear();
        const uint32_t count = sap.DumpPairs();
        ASSERT_TRUE(sap.Verify()) << "round " << round;

        const std::set<UserPair>& expected = model.pairs();
        std::set<UserPair> created, deleted;
        for (const Recorder::Event& e : recorder.events) {
            ASSERT_TRUE((e.created ? created : deleted).insert(e.users).second)
                << "round " << round << ": event repeated for " << e.users.first << "," << e.users.second;
        }
        std::set<UserPair> wantCreated, wantDeleted;
        std::set_difference(expected.begin(), expected.end(), reported.begin(), reported.end(),
                            std::inserter(wantCreated, wantCreated.end()));
        std::set_difference(reported.begin(), reported.end(), expected.begin(), expected.end(),
                            std::inserter(wantDeleted, wantDeleted.end()));
        ASSERT_EQ(created, wantCreated) << "round " << round;
        ASSERT_EQ(deleted, wantDeleted) << "round " << round;
        ASSERT_EQ(count, expected.size()) << "round " << round;
        ASSERT_EQ(recorder.wrongTokens, 0);
        reported = expected;

        if (round % 40 == 0) {
            ASSERT_EQ(model.Recompute(), expected) << "the model itself drifted";
            // A query box against the model, and one box's pairs.
            const AABB query = work.RandomBox();
            const uint16_t mask = work.Mask();
            QueryCollector hits;
            const uint32_t n = sap.QueryObjectsByAABB(query, &hits, mask);
            std::set<uint32_t> want;
            const ModelBox probe{Flatten(query), 0xFFFF, 0xFFFF, 0};
            for (const auto& entry : model.boxes()) {
                if ((entry.second.group & mask) && ModelPairs(probe, entry.second)) want.insert(entry.first);
            }
            EXPECT_EQ(n, hits.found.size());
            EXPECT_EQ(std::set<uint32_t>(hits.found.begin(), hits.found.end()), want);
            EXPECT_EQ(hits.found.size(), want.size()) << "a box was reported twice";

            const LiveBox& one = live[work.Below(static_cast<uint32_t>(live.size()))];
            std::set<UserPair> ofOne;
            for (const Pair& pair : sap.QueryObjectAssociatePairs(one.handle)) {
                ofOne.insert(MakeUserPair(pair.userId0, pair.userId1));
            }
            std::set<UserPair> wantOfOne;
            for (const UserPair& p : expected) {
                if (p.first == one.userId || p.second == one.userId) wantOfOne.insert(p);
            }
            EXPECT_EQ(ofOne, wantOfOne);
        }
    }
}

// ---- hand cases ------------------------------------------------------------------------------

constexpr uint16_t kCameraGroup = 4, kCameraMask = 8;
constexpr uint16_t kTileGroup = 8, kTileMask = 4;

struct Fixture {
    Fixture() { sap.SetCommonListner(&events); }
    uint32_t Add(uint32_t userId, const AABB& box, uint16_t group = 1, uint16_t mask = 1) {
        return sap.AddObject(userId, box, group, mask);
    }
    ArraySAP sap;
    Recorder events;
};

// Boxes that end up touching exactly on a face pair, whichever end point moved last and from
// which side; boxes a hair apart do not.
TEST(ArraySAP, TouchingBoxesPairAfterEveryKindOfMove) {
    struct Case {
        const char* name;
        AABB moverStart;
        AABB moverEnd;
        bool pairs;
    };
    const AABB still = Box(10, 0, 20, 10);
    const Case cases[] = {
        {"maximum moves right onto the minimum", Box(0, 0, 5, 10), Box(0, 0, 10, 10), true},
        {"maximum moves left onto the minimum", Box(0, 0, 15, 10), Box(0, 0, 10, 10), true},
        {"minimum moves left onto the maximum", Box(25, 0, 30, 10), Box(20, 0, 30, 10), true},
        {"minimum moves right onto the maximum", Box(15, 0, 30, 10), Box(20, 0, 30, 10), true},
        {"whole box slides onto the face", Box(-20, 0, -10, 10), Box(0, 0, 10, 10), true},
        {"slides onto the face from beyond", Box(40, 0, 50, 10), Box(20, 0, 30, 10), true},
        {"touches on y", Box(12, -20, 14, -10), Box(12, -10, 14, 0), true},
        {"just apart", Box(12, -20, 14, -10), Box(12, -10.01f, 14, -0.01f), false},
        {"leaves the face", Box(0, 0, 10, 10), Box(-0.5f, 0, 9.5f, 10), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.Add(1, still);
        const uint32_t mover = f.Add(2, c.moverStart);
        f.sap.DumpPairs();
        f.events.events.clear();
        const bool pairedBefore = f.sap.GetPairsSize() == 1;
        f.sap.UpdateObject(mover, c.moverEnd);
        EXPECT_EQ(f.sap.DumpPairs(), c.pairs ? 1u : 0u);
        EXPECT_EQ(f.events.Count(true), (c.pairs && !pairedBefore) ? 1 : 0);
        EXPECT_EQ(f.events.Count(false), (!c.pairs && pairedBefore) ? 1 : 0);
        EXPECT_TRUE(f.sap.Verify());
    }
}

TEST(ArraySAP, FlatAndNegativeBoxesPair) {
    Fixture f;
    f.Add(1, Box(-30, -30, -10, -10, 0, 0));   // flat on z, all negative
    f.Add(2, Box(-10, -15, 5, -5, 0, 0));      // touches the first at x = -10
    f.Add(3, Box(-20, -20, -20, -20, 0, 0));   // a point inside the first
    f.Add(4, Box(1, -100, 1, 100, 0, 0));      // zero width, crosses the second
    // The point (-20, -20) lies in box 1 only; box 4 at x = 1 crosses box 2 only.
    EXPECT_EQ(f.sap.DumpPairs(), 3u);
    std::set<UserPair> got;
    for (const Recorder::Event& e : f.events.events) got.insert(e.users);
    EXPECT_EQ(got, (std::set<UserPair>{{1, 2}, {1, 3}, {2, 4}}));
}

TEST(ArraySAP, CameraPairsWithTilesAndTilesNeverWithEachOther) {
    Fixture f;
    const uint32_t camera = f.Add(0, Box(0, 0, 100, 100, -0.5f, 0.5f), kCameraGroup, kCameraMask);
    f.Add(0x80000000u, Box(10, 10, 50, 50), kTileGroup, kTileMask);
    f.Add(0x80000001u, Box(20, 20, 60, 60), kTileGroup, kTileMask);   // overlaps the other tile
    // Not reported at AddObject, only at the next DumpPairs.
    EXPECT_TRUE(f.events.events.empty());
    EXPECT_EQ(f.sap.DumpPairs(), 2u);
    EXPECT_EQ(f.events.Count(true), 2);
    // Away and back between two reports: nothing.
    f.events.events.clear();
    f.sap.UpdateObject(camera, Box(500, 500, 600, 600, -0.5f, 0.5f));
    f.sap.UpdateObject(camera, Box(0, 0, 100, 100, -0.5f, 0.5f));
    EXPECT_EQ(f.sap.DumpPairs(), 2u);
    EXPECT_TRUE(f.events.events.empty());
    // Away for one report: both deleted with the tokens of their creation.
    f.sap.UpdateObject(camera, Box(500, 500, 600, 600, -0.5f, 0.5f));
    EXPECT_EQ(f.sap.DumpPairs(), 0u);
    EXPECT_EQ(f.events.Count(false), 2);
    EXPECT_EQ(f.events.wrongTokens, 0);
}

TEST(ArraySAP, PendingBoxesAndRemovals) {
    Fixture f;
    f.Add(1, Box(0, 0, 10, 10));
    f.sap.DumpPairs();

    // Added and removed before a report: nothing, and the handle is free again at once.
    const uint32_t brief = f.Add(2, Box(5, 5, 6, 6));
    EXPECT_TRUE(f.sap.RemoveObject(brief));
    EXPECT_FALSE(f.sap.RemoveObject(brief));
    EXPECT_FALSE(f.sap.UpdateObject(brief, Box(0, 0, 1, 1)));
    EXPECT_EQ(f.sap.DumpPairs(), 0u);
    EXPECT_TRUE(f.events.events.empty());
    EXPECT_EQ(f.Add(3, Box(50, 50, 60, 60)), brief);   // reused

    // A pending box takes the box given last before the report.
    const uint32_t moved = f.Add(4, Box(100, 100, 110, 110));
    f.sap.UpdateObject(moved, Box(1, 1, 2, 2));
    EXPECT_EQ(f.sap.DumpPairs(), 1u);
    ASSERT_EQ(f.events.events.size(), 1u);
    EXPECT_EQ(f.events.events[0].users, UserPair(1, 4));

    // Removing an overlapping box: one deletion with the creation's token, and removing it
    // twice frees the handle once (two later boxes get two different handles).
    f.events.events.clear();
    EXPECT_TRUE(f.sap.RemoveObject(moved));
    EXPECT_FALSE(f.sap.RemoveObject(moved));
    EXPECT_EQ(f.sap.DumpPairs(), 0u);
    ASSERT_EQ(f.events.events.size(), 1u);
    EXPECT_FALSE(f.events.events[0].created);
    EXPECT_EQ(f.events.wrongTokens, 0);
    const uint32_t a = f.Add(5, Box(1, 1, 2, 2));
    const uint32_t b = f.Add(6, Box(1, 1, 2, 2));
    EXPECT_EQ(a, moved);   // last freed, first reused
    EXPECT_NE(a, b);
    EXPECT_EQ(f.sap.DumpPairs(), 3u);
    EXPECT_TRUE(f.sap.Verify());

    // Handles never given out are refused.
    EXPECT_FALSE(f.sap.RemoveObject(9999));
    EXPECT_FALSE(f.sap.UpdateObject(ArraySAP::kInvalidHandle, Box(0, 0, 1, 1)));
}

TEST(ArraySAP, HandleLimitFailsCleanly) {
    Fixture f;
    // 65536 boxes in a row, each touching the next: handle 65535 still pairs correctly.
    for (uint32_t i = 0; i < ArraySAP::kMaxBoxes; ++i) {
        ASSERT_EQ(f.Add(i, Box(float(i), 0, float(i) + 1, 1)), i);
    }
    LogCapture log;
    EXPECT_EQ(f.Add(99999999, Box(0, 0, 1, 1)), ArraySAP::kInvalidHandle);
    EXPECT_EQ(log.count("all 65536 box handles are in use"), 1);
    EXPECT_EQ(f.sap.DumpPairs(), ArraySAP::kMaxBoxes - 1);
    const std::vector<Pair>& last = f.sap.QueryObjectAssociatePairs(65535);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].handle0, 65534);
    EXPECT_EQ(last[0].handle1, 65535);
    EXPECT_EQ(last[0].userId1, 65535u);
    // After a removal the limit has room for one again.
    f.sap.RemoveObject(7);
    f.sap.DumpPairs();
    EXPECT_EQ(f.Add(123, Box(7, 0, 8, 1)), 7u);
    EXPECT_EQ(f.sap.DumpPairs(), ArraySAP::kMaxBoxes - 1);
}

// Listener calls may move, add and remove boxes; a DumpPairs from inside one waits.
class Meddler : public Recorder {
public:
    void* OnPairCreate(uint32_t u0, uint32_t u1) override {
        void* token = Recorder::OnPairCreate(u0, u1);
        if (sap && !done) {
            done = true;
            sap->UpdateObject(mover, Box(0, 0, 100, 100));   // now overlaps everything
            sap->AddObject(50, Box(0, 0, 1, 1), 1, 1);
            sap->RemoveObject(victim);
            EXPECT_EQ(sap->DumpPairs(), sap->GetPairsSize());
        }
        return token;
    }
    ArraySAP* sap = nullptr;
    uint32_t mover = 0, victim = 0;
    bool done = false;
};

TEST(ArraySAP, ListenerMayChangeTheBoxes) {
    ArraySAP sap;
    Meddler meddler;
    sap.SetCommonListner(&meddler);
    for (uint32_t i = 0; i < 20; ++i) sap.AddObject(i, Box(float(i) * 3, 0, float(i) * 3 + 4, 1), 1, 1);
    meddler.sap = &sap;
    meddler.mover = 19;
    meddler.victim = 5;
    sap.DumpPairs();
    sap.DumpPairs();   // reports what the listener changed
    EXPECT_TRUE(sap.Verify());
    // Box 19 covers all: pairs with the 18 others still there and the new one; the rest chain.
    std::set<UserPair> live;
    for (uint32_t h = 0; h < 21; ++h) {
        for (const Pair& p : sap.QueryObjectAssociatePairs(h)) live.insert(MakeUserPair(p.userId0, p.userId1));
    }
    EXPECT_EQ(live.size(), sap.GetPairsSize());
    EXPECT_TRUE(live.count({19, 50}));
    EXPECT_FALSE(live.count({4, 5}));
    EXPECT_EQ(meddler.tokens.size(), live.size());   // every live pair created once, none left dangling
}

TEST(Bitset, Operations) {
    Bitset bits(70);
    EXPECT_FALSE(bits.Test(69));
    bits.Set(69, true);
    bits.Set(70, true);   // beyond the size: ignored
    EXPECT_TRUE(bits.Test(69));
    EXPECT_FALSE(bits.Test(70));
    bits.SetFrom(2, 3, true);   // 2, 3, 4
    uint32_t pos = 0;
    ASSERT_TRUE(bits.FindMultiZero(2, &pos));
    EXPECT_EQ(pos, 0u);
    ASSERT_TRUE(bits.FindMultiZero(3, &pos));
    EXPECT_EQ(pos, 5u);
    bits.Inverse();
    EXPECT_FALSE(bits.Test(69));
    EXPECT_TRUE(bits.Test(0));
    ASSERT_TRUE(bits.FindMultiZero(3, &pos));
    EXPECT_EQ(pos, 2u);
    EXPECT_FALSE(bits.FindMultiZero(4, &pos));
    bits.Reserve(100);
    EXPECT_FALSE(bits.Test(80));   // grown bits start clear
    bits.Reset();
    EXPECT_FALSE(bits.Test(0));
}

TEST(PairManager, OrdersHandlesAndSurvivesChurn) {
    PairManager pairs;
    Pair* p = pairs.AddPair(7, 3, 70, 30);
    EXPECT_EQ(p->handle0, 3);
    EXPECT_EQ(p->userId0, 30u);
    EXPECT_EQ(p->userId1, 70u);
    EXPECT_TRUE(p->flags & Pair::kFreshlyCreated);
    EXPECT_EQ(PairManager::GetPairKey(p), (3u << 16) | 7u);
    p->flags = 0;
    EXPECT_EQ(pairs.AddPair(3, 7, 30, 70)->flags, 0);   // the existing one
    EXPECT_EQ(pairs.FindPair(7, 3), pairs.FindPair((3u << 16) | 7u));

    std::mt19937 rng(5);
    std::set<uint32_t> model = {(3u << 16) | 7u};
    for (int i = 0; i < 20000; ++i) {
        const uint16_t a = static_cast<uint16_t>(rng() % 300), b = static_cast<uint16_t>(rng() % 300);
        if (a == b) continue;
        if (rng() % 3 == 0) {
            EXPECT_EQ(pairs.RemovePair(a, b), model.erase(PairManager::MakeKey(a, b)) == 1);
        } else {
            pairs.AddPair(a, b, a, b);
            model.insert(PairManager::MakeKey(a, b));
        }
    }
    ASSERT_TRUE(pairs.Verify());
    EXPECT_EQ(pairs.GetPairsSize(), model.size());
    for (uint32_t key : model) EXPECT_NE(pairs.FindPair(key), nullptr);

    Bitset touching(300);
    touching.Set(42, true);
    const std::vector<Pair>& of42 = pairs.FindAssociatePairs(touching);
    size_t want = 0;
    for (uint32_t key : model) want += ((key >> 16) == 42 || (key & 0xFFFF) == 42);
    EXPECT_EQ(of42.size(), want);
    EXPECT_TRUE(std::is_sorted(of42.begin(), of42.end(), [](const Pair& a, const Pair& b) {
        return PairManager::GetPairKey(&a) < PairManager::GetPairKey(&b);
    }));
}

}  // namespace
}  // namespace gx
