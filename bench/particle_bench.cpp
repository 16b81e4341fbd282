// Particle effects: the per-frame update of 100 000 live particles in one technique (a colour
// and a scale affector) beside a flat structure-of-arrays loop doing the same arithmetic; the
// instantiation of an effect from its template beside reading its file each time; and 50 000
// billboards filled into their render buffer beside a flat loop writing the same quads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/ref.h"
#include "engine/core/director.h"
#include "particle_system/billboard_renderer.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_system_reader.h"
#include "particle_system/particle_technique.h"
#include "scene_table.h"

namespace {

using bench::Contender;
using bench::Scene;
using namespace gx;

// Must agree with kCrowd: its two emitters of 50000 and its quota of 100000 both have to reach
// this number, or techniqueUpdate stops with an error. Flat sizes its arrays from it too, so both
// contenders handle the same count.
constexpr size_t kParticles = 100000;
// Seconds per step; at a growth of 10/s one step adds 0.16 to a size.
constexpr float kDt = 0.016f;

// Two bursts of 50 000 particles that live forever; colour from a two-entry map, growth 10/s.
const char* kCrowd =
    "<ParticleSystem><Technique><particle_quota>100000</particle_quota><render type=\"Billboard\"/>"
    "<Emitter type=\"Box\"><size>400 400 0</size><emission_rate>50000</emission_rate><force_emit>true</force_emit>"
    "<live_forever>true</live_forever><live_time>random:1,3</live_time></Emitter>"
    "<Emitter type=\"Box\"><size>400 400 0</size><emission_rate>50000</emission_rate><force_emit>true</force_emit>"
    "<live_forever>true</live_forever><live_time>random:1,3</live_time></Emitter>"
    "<Affector type=\"Colour\"><time_colour>0 1 1 0.5 1</time_colour><time_colour>1 1 0 0 0</time_colour></Affector>"
    "<Affector type=\"Scale\"><scale_xyz>fixed:10</scale_xyz></Affector>"
    "</Technique></ParticleSystem>";

// A small effect with one emitter and three affectors. instantiate never calls update on its
// copies, so this text decides the cost of parsing and copying, not of emission.
const char* kFire =
    "<ParticleSystem><cycle_total_time>3</cycle_total_time><Technique><particle_quota>160</particle_quota>"
    "<render type=\"Billboard\"><texture_name>flare.png</texture_name><mat_type>1</mat_type></render>"
    "<Emitter type=\"Box\"><size>60 4 0</size><direction>0 1 0</direction><emission_rate>90</emission_rate>"
    "<velocity>random:40,80</velocity><live_time>random:0.8,1.4</live_time></Emitter>"
    "<Affector type=\"Colour\"><time_colour>0 1 0.9 0.4 1</time_colour><time_colour>1 0.3 0 0 0</time_colour></Affector>"
    "<Affector type=\"Scale\"><scale_xyz>fixed:-18</scale_xyz></Affector>"
    "<Affector type=\"LinearForce\"><force_vector>0 1 0</force_vector></Affector></Technique></ParticleSystem>";

// Built on the first call and kept for the whole run, so repeated runs of the benchmark go on from
// the state the last one left.
MyParticleSystem* crowd() {
    static MyParticleSystem* system = [] {
        ParticleSystemReader* reader = ParticleDataManager::SharedParticleDataMgr()->GetReader();
        MyParticleSystem* source = reader->ParseBuffer(kCrowd, std::strlen(kCrowd), "crowd", "crowd.xml", nullptr);
        MyParticleSystem* s = MyParticleSystem::CopyData(source, nullptr, 0);
        // Copies are otherwise held by the autorelease pool, which instantiate clears; without
        // this reference the static pointer would dangle after that.
        s->retain();
        s->SetCycle(true);
        std::srand(1);
        // This one update has to emit the whole crowd, because techniqueUpdate checks the live
        // count before it runs any update of its own.
        s->update(kDt);
        return s;
    }();
    return system;
}

void techniqueUpdate(benchmark::State& state) {
    MyParticleSystem* system = crowd();
    // After SkipWithError the timing loop runs no iterations, so a partly filled crowd can't yield
    // a flattering time.
    if (system->GetTotalActiveNum() != kParticles) state.SkipWithError("not all particles are live");
    for (auto _ : state) system->update(kDt);
    state.counters["live"] = static_cast<double>(system->GetTotalActiveNum());
}

// The same arithmetic on flat arrays: life (wrapping), the colour of the age fraction between
// two entries, growth limited by the life left, motion.
struct Flat {
    std::vector<float> px, py, pz, dx, dy, dz, life, total, r, g, b, a, w, h, d;
    Flat() {
        // resize fills with zeros, and pz and dz keep them: the motion stays in the plane, though
        // step still does the arithmetic for z.
        for (auto* v : {&px, &py, &pz, &dx, &dy, &dz, &life, &total, &r, &g, &b, &a, &w, &h, &d}) v->resize(kParticles);
        std::srand(1);
        for (size_t i = 0; i < kParticles; ++i) {
            // Whole numbers from -200 to 199, the extent of the 400-wide box in kCrowd.
            px[i] = std::rand() % 400 - 200.f;
            py[i] = std::rand() % 400 - 200.f;
            dx[i] = 5;
            dy[i] = 30;
            // From 1 to 3 seconds, as live_time in kCrowd. It is never zero, which the division by
            // total in step relies on.
            total[i] = life[i] = 1 + 2.f * std::rand() / RAND_MAX;
            w[i] = h[i] = d[i] = 64;
        }
    }
    // Each particle depends only on its own index, so the loop has no branches between particles.
    // Example: total 2 and life 0.5 after the decrement give age 0.75, so green is 1 - 0.75 = 0.25
    // and blue 0.5 - 0.375 = 0.125.
    void step(float dt) {
        const float t0 = 0, t1 = 1;
        const float c0[4] = {1, 1, 0.5f, 1}, c1[4] = {1, 0, 0, 0};
        for (size_t i = 0; i < kParticles; ++i) {
            life[i] -= dt;
            // Restarting the life instead of removing the particle keeps the count constant. It
            // also keeps life within 0 to total, and so age within 0 to 1.
            if (life[i] < 0) life[i] = total[i];
            const float age = (total[i] - life[i]) / total[i];
            const float f = (age - t0) / (t1 - t0);
            r[i] = c0[0] + (c1[0] - c0[0]) * f;
            g[i] = c0[1] + (c1[1] - c0[1]) * f;
            b[i] = c0[2] + (c1[2] - c0[2]) * f;
            a[i] = c0[3] + (c1[3] - c0[3]) * f;
            // Taken after the decrement and the wrap: with 0.006 s left, a size grows by 0.06
            // rather than 0.16, and the motion is shortened alike.
            const float s = std::min(dt, life[i]);
            w[i] = std::max(0.f, w[i] + 10 * s);
            h[i] = std::max(0.f, h[i] + 10 * s);
            d[i] = std::max(0.f, d[i] + 10 * s);
            px[i] += dx[i] * s;
            py[i] += dy[i] * s;
            pz[i] += dz[i] * s;
        }
    }
};

void flatUpdate(benchmark::State& state) {
    static Flat flat;
    for (auto _ : state) {
        flat.step(kDt);
        // The pointer escapes and memory then counts as read, so the compiler can't drop the
        // stores as unused.
        benchmark::DoNotOptimize(flat.px.data());
        benchmark::ClobberMemory();
    }
}

// 50 000 live camera-facing billboards, each with its own size and colour.
constexpr size_t kBillboards = 50000;
// The quota and the emission rate must both match kBillboards, which billboardFill checks. There
// is no Scale affector, so sizes come from the emitter alone.
const char* kBillboardCrowd =
    "<ParticleSystem><Technique><particle_quota>50000</particle_quota><render type=\"Billboard\"/>"
    "<Emitter type=\"Box\"><size>400 400 0</size><emission_rate>50000</emission_rate><force_emit>true</force_emit>"
    "<live_forever>true</live_forever><live_time>random:1,3</live_time><all_xyz>random:8,40</all_xyz>"
    "<use_all_size>true</use_all_size></Emitter>"
    "<Affector type=\"Colour\"><time_colour>0 1 1 0.5 1</time_colour><time_colour>1 1 0 0 0</time_colour></Affector>"
    "</Technique></ParticleSystem>";

// Shared by billboardFill and flatBillboards. Neither updates it, so both draw the same frozen
// particles whichever runs first.
MyParticleSystem* billboardCrowd() {
    static MyParticleSystem* system = [] {
        ParticleSystemReader* reader = ParticleDataManager::SharedParticleDataMgr()->GetReader();
        MyParticleSystem* source = reader->ParseBuffer(kBillboardCrowd, std::strlen(kBillboardCrowd), "billboards",
                                                       "billboards.xml", nullptr);
        MyParticleSystem* s = MyParticleSystem::CopyData(source, nullptr, 0);
        s->retain();
        s->SetCycle(true);
        std::srand(1);
        s->update(kDt);
        return s;
    }();
    return system;
}

void billboardFill(benchmark::State& state) {
    MyParticleSystem* system = billboardCrowd();
    ParticleTechnique* t = system->GetTechnique(0);
    // The unchecked cast holds only while the render type in kBillboardCrowd is Billboard.
    auto* r = static_cast<BillboardParticleRenderer*>(t->GetRender());
    if (t->GetActiveNum() != kBillboards) state.SkipWithError("not all particles are live");
    size_t quads = 0;
    for (auto _ : state) {
        quads = r->Fill(t->GetActiveList(), Mat4(1.f));
        benchmark::DoNotOptimize(r->GetBuffer()->GetVertexData());
        benchmark::ClobberMemory();
    }
    state.counters["quads"] = static_cast<double>(quads);
}

// The same quads from flat arrays of the same particles: centre origin, axes (-1, 0, 0) and
// (0, -1, 0), colour to bytes, the full texture rectangle.
void flatBillboards(benchmark::State& state) {
    // The particles are copied into arrays before the timing starts, so the loop measures only the
    // writing of quads, not the walk through the particle pointers.
    const ParticleList& live = billboardCrowd()->GetTechnique(0)->GetActiveList();
    std::vector<Vec3> position;
    std::vector<float> w, h;
    std::vector<Color4F> colour;
    for (const Particle* p : live) {
        position.push_back(p->position);
        w.push_back(p->width);
        h.push_back(p->height);
        colour.push_back(p->colour);
    }
    std::vector<V3F_C4B_T2F> out(position.size() * 4);
    // Clamps, then rounds to nearest by adding a half before truncating: 0.5 gives 127.5 + 0.5 =
    // 128, and 1 gives 255.
    auto byte = [](float v) { return static_cast<uint8_t>(std::min(1.f, std::max(0.f, v)) * 255.f + 0.5f); };
    for (auto _ : state) {
        for (size_t i = 0; i < position.size(); ++i) {
            const float hw = w[i] * 0.5f, hh = h[i] * 0.5f;
            const Color4B c{byte(colour[i].r), byte(colour[i].g), byte(colour[i].b), byte(colour[i].a)};
            const Vec3& p = position[i];
            // Four vertices per quad, in the order left +y, left -y, right +y, right -y. A 20 by
            // 10 billboard at the origin runs from (-10, 5, 0) to (10, -5, 0).
            V3F_C4B_T2F* q = &out[i * 4];
            q[0] = {p + Vec3(-hw, hh, 0), c, Vec2(0, 0)};
            q[1] = {p + Vec3(-hw, -hh, 0), c, Vec2(0, 1)};
            q[2] = {p + Vec3(hw, hh, 0), c, Vec2(1, 0)};
            q[3] = {p + Vec3(hw, -hh, 0), c, Vec2(1, 1)};
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// 1 000 instances per iteration, released afterwards (outside the timing).
constexpr int kInstances = 1000;

// Looks the name up first, so the text is parsed only when the manager has no such template yet.
MyParticleSystem* fireTemplate() {
    ParticleDataManager* manager = ParticleDataManager::SharedParticleDataMgr();
    if (MyParticleSystem* t = manager->GetTemplate("fire")) return t;
    return manager->GetReader()->ParseBuffer(kFire, std::strlen(kFire), "fire", "fire.xml", nullptr);
}

// Both variants copy a template kInstances times; fromFile also parses the text and drops the
// template for every copy. The text is the kFire string in memory, so reading it costs no disk
// access.
void instantiate(benchmark::State& state, bool fromFile) {
    ParticleSystemReader* reader = ParticleDataManager::SharedParticleDataMgr()->GetReader();
    MyParticleSystem* source = fireTemplate();
    std::vector<MyParticleSystem*> made(kInstances);
    for (auto _ : state) {
        for (int i = 0; i < kInstances; ++i) {
            if (fromFile) {
                source = reader->ParseBuffer(kFire, std::strlen(kFire), "fire_parsed", "fire.xml", nullptr);
            }
            made[i] = MyParticleSystem::CopyData(source, nullptr, 0);
            // Has to follow CopyData, which reads the template. Dropping it here lets the next
            // round parse under the same name again, and its cost is part of the timing.
            if (fromFile) ParticleDataManager::SharedParticleDataMgr()->DestoryTemplate("fire_parsed");
        }
        state.PauseTiming();
        // Releases this iteration's copies, so they don't pile up across iterations. The pointers
        // in made own nothing and are overwritten in the next iteration.
        AutoreleasePool::getInstance()->clear();
        state.ResumeTiming();
    }
    // The time reported is for the whole batch: 1000 us per iteration means 1 us per instance.
    state.counters["instances"] = kInstances;
}

// In each scene the engine's code comes first and its baseline second. The lambdas bind the flag
// that instantiate takes beside the state.
std::vector<bench::Scene> scenes() {
    return {
        {"update/100000 particles", {{"technique", techniqueUpdate}, {"flat SoA loop", flatUpdate}}},
        {"instantiate/1000 fires",
         {{"copy template", [](benchmark::State& s) { instantiate(s, false); }},
          {"read file + copy", [](benchmark::State& s) { instantiate(s, true); }}}},
        {"billboards/50000 particles", {{"render buffer fill", billboardFill}, {"flat quad loop", flatBillboards}}},
    };
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<bench::Scene> table = scenes();
    // The same unit goes to the run and to the summary, so the printed figures agree with the
    // measured ones.
    const bench::RunOptions options{benchmark::kMicrosecond};
    return bench::runScenes(
        argc, argv, table, options,
        [&](const bench::SummaryReporter& reporter) {
            bench::printTimeSummary(table, reporter, {26, 14, 10, 18}, options.unit);
        },
        [] { Director::getInstance(); }, [] {});
}
