// Once its pools are warm, a playing effect takes nothing from the heap per frame. This binary
// counts every operator new of the process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "particle_test_util.h"

namespace {
// Atomic because any thread may allocate, and constant-initialised, so it is ready for allocations
// made by static constructors before main.
std::atomic<long> g_allocations{0};
}

void* operator new(size_t size) {
    ++g_allocations;
    // malloc may return null for size 0, but operator new has to return a usable pointer, so a
    // zero request takes one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Forwards to the single form, which does the counting, so an array allocation counts once.
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    ++g_allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
// The deletes must match the malloc above, hence free throughout. They leave the counter alone, so
// a release can never hide an allocation.
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace gx {
namespace {

using AllocationTest = test::ParticleTest;

TEST_F(AllocationTest, WarmEffectAllocatesNothingPerFrame) {
    // Lives of 0.2 to 0.6 s make particles expire and return to their pools many times in the
    // measured stretch.
    MyParticleSystem* s = Instance(Effect(
        "<particle_quota>300</particle_quota><emitter_quota>4</emitter_quota>"
        "<Emitter type=\"Circle\"><name>ring</name><emission_rate>200</emission_rate><live_time>random:0.2,0.6</live_time></Emitter>"
        "<Emitter type=\"Point\"><name>A</name><emitted_name>B</emitted_name><emission_rate>10</emission_rate>"
        "<live_time>fixed:0.3</live_time></Emitter>"
        "<Emitter type=\"Sphere\"><name>B</name><emission_rate>30</emission_rate><live_time>fixed:0.2</live_time></Emitter>"
        "<Affector type=\"Colour\"><time_colour>0 1 1 1 1</time_colour><time_colour>1 1 0 0 0</time_colour></Affector>"
        "<Affector type=\"Scale\"><scale_xyz>curve_linear:0 10|1 -10</scale_xyz></Affector>"
        "<Affector type=\"Rotation\"><rot_speed>random:10,90</rot_speed></Affector>"
        "<Affector type=\"TextureAnimator\"><row_num>2</row_num><col_num>2</col_num></Affector>"
        "<Affector type=\"LinearForce\"/><Affector type=\"Vortex\"/><Affector type=\"Deflector\"/>"));
    // Without cycling the instance would time out, and a stopped effect would pass the count for
    // the wrong reason.
    s->SetCycle(true);
    Step(s, 0.016f, 200);   // warm: pools built, every list node made once
    // Only the difference counts, as the test framework and the loading of the effect allocate
    // too.
    const long before = g_allocations.load();
    Step(s, 0.016f, 600);
    EXPECT_EQ(g_allocations.load() - before, 0);
    // Shows that the effect was still busy at the end, so the zero is not that of an empty system.
    EXPECT_GT(s->GetTotalActiveNum(), 50u);
}

}  // namespace
}  // namespace gx
