// Pack benchmarks, as a table of named scenes. Each scene runs our code and its baselines in the
// same process and prints a summary: our time per operation, each baseline's and the ratio
// (ours / baseline: below 1 means ours is faster).
//
//  read/<pack kind>   one random whole-file read out of 10 000 files of 1-16 KB (half of them
//                     compressible text stored deflated, half noise stored as is): from a pack
//                     (file-backed, as the patch pack; in memory, as the assets pack) against the
//                     same stored bytes as loose files (open/fstat/read/close, then inflated
//                     with the same one-shot decompressor when deflated), against the physical
//                     floor (the stored bytes in one file, one pread plus the inflate; for the
//                     memory pack one copy or inflate out of memory), and against the same files
//                     in a zip read with libzip (deflated and stored alike)
//  merge/50MB->200MB  merging a 50 MB patch (64 KB entries, half replacing, half new) into a
//                     200 MB pack, flush included, against copying 50 MB (read, write, fsync):
//                     the physical floor of moving the patch's bytes
//  write/create/<n>   a new pack of n entries of 256 bytes (addPackData, then close: one flush)
//  write/add/<n>      n/10 new entries added to a pack of n, then closed
//  write/merge/<n>    a patch of n/10 entries (half replacing, half new) merged into a pack of n
//                     each against writing the same bytes with one pwrite per entry and fsync;
//                     the summary adds the time per entry and its growth per decade of n
//
// Reads pick files in a fixed random order, cycled; every file is in the page cache, so the
// figures measure the per-read work (lookups, system calls, inflating), not the disk.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <libdeflate.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/scene_table.h"
#include "update/zpack/zpack.h"

namespace {

using bench::BenchFn;
using bench::Scene;

constexpr size_t kFiles = 10000;
constexpr size_t kProbeCount = 8192;   // a power of two: probes are picked by a mask

std::string benchDir() {
    static std::string dir = [] {
        char pattern[] = "/tmp/gamecore_pack_bench_XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        return std::string(pattern) + "/";
    }();
    return dir;
}

void removeDir(const std::string& dir) { std::system(("rm -rf '" + dir + "'").c_str()); }

std::string textContent(std::mt19937& rng, size_t size) {
    static const char* const words[] = {"local", "function", "end", "return", "self", "hero", "skill",
                                        "if", "then", "<ui>", "</ui>", "name=", "\"button\"", "x=12"};
    std::string text;
    while (text.size() < size) text += std::string(words[rng() % 14]) + (rng() % 8 ? " " : "\n");
    text.resize(size);
    return text;
}

std::string noiseContent(std::mt19937& rng, size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    return bytes;
}

void writeFile(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
    std::fclose(file);
}

// ---- random reads ------------------------------------------------------------------------

// Where a file's stored bytes are, for the baselines that are told instead of looking up.
struct StoredFile {
    uint64_t offset = 0;      // in the floor file
    uint32_t stored = 0, origin = 0;
    bool deflated = false;
};

struct ReadFixture {
    std::vector<std::string> names;   // relative names, e.g. "d17/f1717.lua"
    std::vector<uint32_t> probes;     // indexes into names
    std::vector<StoredFile> stored;   // by name index
    std::string root;                 // the stored bytes as loose files
    std::string packPath, zipPath, floorPath;
    std::string packImage, floorImage;
};

// The stored form of a file, as the pack keeps it.
std::string storedBytes(zp::IPackage* pack, const std::string& name, StoredFile& info) {
    unsigned long long hash = 0;
    unsigned int origin = 0, flags = 0, stored = 0;
    unsigned char* bytes = pack->readPackData(name.c_str(), &hash, &origin, &flags, &stored);
    if (!bytes) std::abort();
    std::string out(reinterpret_cast<char*>(bytes), stored);
    std::free(bytes);
    info.stored = stored;
    info.origin = origin;
    info.deflated = (flags & zp::kFileCompressed) != 0;
    return out;
}

std::shared_ptr<const ReadFixture> readFixture() {
    static std::shared_ptr<const ReadFixture> made = [] {
        auto fixture = std::make_shared<ReadFixture>();
        std::mt19937 rng(7);
        fixture->root = benchDir() + "files/";
        fixture->packPath = benchDir() + "read.data";
        fixture->zipPath = benchDir() + "read.zip";
        fixture->floorPath = benchDir() + "floor.bin";
        const std::string sources = benchDir() + "sources/";
        mkdir(fixture->root.c_str(), 0777);
        mkdir(sources.c_str(), 0777);
        zp::IPackage* pack = zp::create(fixture->packPath.c_str());
        int error = 0;
        zip_t* zip = zip_open(fixture->zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!pack || !zip) std::abort();
        for (size_t i = 0; i < kFiles; ++i) {
            std::string dir = "d" + std::to_string(i % 100);
            if (i < 100) mkdir((fixture->root + dir).c_str(), 0777);
            if (i < 100) mkdir((sources + dir).c_str(), 0777);
            std::string name = dir + "/f" + std::to_string(i) + (i % 2 ? ".bin" : ".lua");
            size_t size = 1024 + rng() % (15 * 1024 + 1);
            std::string content = i % 2 ? noiseContent(rng, size) : textContent(rng, size);
            std::string path = sources + name;
            writeFile(path, content);
            unsigned int flags = i % 2 ? 0 : zp::kFileCompressed;
            if (!pack->addFile(name.c_str(), path.c_str(), static_cast<unsigned int>(size), flags)) std::abort();
            zip_source_t* source = zip_source_file(zip, path.c_str(), 0, -1);
            zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) std::abort();
            zip_set_file_compression(zip, index, i % 2 ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
            fixture->names.push_back(name);
        }
        pack->flush();
        fixture->stored.resize(kFiles);
        for (size_t i = 0; i < kFiles; ++i) {
            StoredFile& info = fixture->stored[i];
            std::string bytes = storedBytes(pack, fixture->names[i], info);
            writeFile(fixture->root + fixture->names[i], bytes);
            info.offset = fixture->floorImage.size();
            fixture->floorImage += bytes;
        }
        writeFile(fixture->floorPath, fixture->floorImage);
        zp::close(pack);
        if (zip_close(zip) != 0) std::abort();
        FILE* file = std::fopen(fixture->packPath.c_str(), "rb");
        char chunk[65536];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) fixture->packImage.append(chunk, n);
        std::fclose(file);
        for (size_t i = 0; i < kProbeCount; ++i) fixture->probes.push_back(rng() % kFiles);
        return fixture;
    }();
    return made;
}

BenchFn packRead(bool inMemory) {
    return [inMemory](benchmark::State& state) {
        auto fixture = readFixture();
        zp::IPackage* pack = inMemory
                                 ? zp::openStream(reinterpret_cast<const unsigned char*>(fixture->packImage.data()),
                                                  static_cast<unsigned int>(fixture->packImage.size()))
                                 : zp::open(fixture->packPath.c_str(), zp::kOpenReadOnly);
        if (!pack) std::abort();
        size_t i = 0, bytes = 0;
        for (auto _ : state) {
            unsigned long size = 0;
            unsigned char* data = pack->readFile(fixture->names[fixture->probes[i++ & (kProbeCount - 1)]].c_str(), &size);
            if (!data) std::abort();
            bytes += size;
            std::free(data);
        }
        state.SetBytesProcessed(static_cast<int64_t>(bytes));
        zp::close(pack);
    };
}

// The stored bytes into a new buffer of the file's size, inflated as the pack does it.
struct Inflater {
    Inflater() : decompressor(libdeflate_alloc_decompressor()) {}
    ~Inflater() { libdeflate_free_decompressor(decompressor); }
    unsigned char* unpack(const StoredFile& info, const void* stored) {
        auto* out = static_cast<unsigned char*>(std::malloc(info.origin));
        if (libdeflate_zlib_decompress(decompressor, stored, info.stored, out, info.origin, nullptr) !=
            LIBDEFLATE_SUCCESS) {
            std::abort();
        }
        return out;
    }
    libdeflate_decompressor* decompressor;
    std::vector<unsigned char> scratch;
};

void looseRead(benchmark::State& state) {
    auto fixture = readFixture();
    Inflater inflater;
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        const uint32_t number = fixture->probes[i++ & (kProbeCount - 1)];
        const StoredFile& info = fixture->stored[number];
        std::string path = fixture->root + fixture->names[number];
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) std::abort();
        unsigned char* data = nullptr;
        if (info.deflated) {
            inflater.scratch.resize(st.st_size);
            if (read(fd, inflater.scratch.data(), st.st_size) != st.st_size) std::abort();
            data = inflater.unpack(info, inflater.scratch.data());
        } else {
            data = static_cast<unsigned char*>(std::malloc(st.st_size));
            if (read(fd, data, st.st_size) != st.st_size) std::abort();
        }
        ::close(fd);
        bytes += info.origin;
        std::free(data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// The physical floor: the stored bytes of every file in one open file, found by number.
void floorRead(benchmark::State& state) {
    auto fixture = readFixture();
    Inflater inflater;
    int fd = ::open(fixture->floorPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        const StoredFile& info = fixture->stored[fixture->probes[i++ & (kProbeCount - 1)]];
        unsigned char* data = nullptr;
        if (info.deflated) {
            inflater.scratch.resize(info.stored);
            if (pread(fd, inflater.scratch.data(), info.stored, info.offset) != info.stored) std::abort();
            data = inflater.unpack(info, inflater.scratch.data());
        } else {
            data = static_cast<unsigned char*>(std::malloc(info.stored));
            if (pread(fd, data, info.stored, info.offset) != info.stored) std::abort();
        }
        bytes += info.origin;
        std::free(data);
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void memoryFloorRead(benchmark::State& state) {
    auto fixture = readFixture();
    Inflater inflater;
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        const StoredFile& info = fixture->stored[fixture->probes[i++ & (kProbeCount - 1)]];
        const char* stored = fixture->floorImage.data() + info.offset;
        unsigned char* data = nullptr;
        if (info.deflated) {
            data = inflater.unpack(info, stored);
        } else {
            data = static_cast<unsigned char*>(std::malloc(info.stored));
            std::memcpy(data, stored, info.stored);
        }
        bytes += info.origin;
        std::free(data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void libzipRead(benchmark::State& state) {
    auto fixture = readFixture();
    int error = 0;
    zip_t* zip = zip_open(fixture->zipPath.c_str(), ZIP_RDONLY, &error);
    if (!zip) std::abort();
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        const char* name = fixture->names[fixture->probes[i++ & (kProbeCount - 1)]].c_str();
        zip_stat_t st;
        if (zip_stat(zip, name, 0, &st) != 0) std::abort();
        zip_file_t* file = zip_fopen(zip, name, 0);
        auto* data = static_cast<unsigned char*>(std::malloc(st.size));
        if (!file || zip_fread(file, data, st.size) != static_cast<zip_int64_t>(st.size)) std::abort();
        zip_fclose(file);
        bytes += st.size;
        std::free(data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    zip_close(zip);
}

Scene readScene(bool inMemory) {
    return {std::string("read/") + (inMemory ? "memory pack" : "file pack"),
            {{inMemory ? "zp memory" : "zp file", packRead(inMemory)},
             {"loose stored files", looseRead},
             {inMemory ? "floor: memory+inflate" : "floor: pread+inflate", inMemory ? memoryFloorRead : floorRead},
             {"libzip", libzipRead}}};
}

// ---- merging -----------------------------------------------------------------------------

constexpr size_t kMergeEntry = 64 * 1024;
constexpr size_t kTargetBytes = 200u << 20;
constexpr size_t kPatchBytes = 50u << 20;

struct MergeFixture {
    std::string pristine, target, patch, copySource, copyTarget;
};

std::shared_ptr<const MergeFixture> mergeFixture() {
    static std::shared_ptr<const MergeFixture> made = [] {
        auto fixture = std::make_shared<MergeFixture>();
        fixture->pristine = benchDir() + "pristine.data";
        fixture->target = benchDir() + "target.data";
        fixture->patch = benchDir() + "patch.data";
        fixture->copySource = fixture->patch;
        fixture->copyTarget = benchDir() + "copy.bin";
        std::mt19937 rng(11);
        std::string block = noiseContent(rng, kMergeEntry);
        zp::IPackage* target = zp::create(fixture->pristine.c_str());
        for (size_t i = 0; i < kTargetBytes / kMergeEntry; ++i) {
            std::string name = "maps/slice" + std::to_string(i) + ".bin";
            block[i % kMergeEntry] ^= 1;
            target->addPackData(name.c_str(), zp::stringHash(name.c_str()),
                                reinterpret_cast<const unsigned char*>(block.data()), kMergeEntry, 0, kMergeEntry,
                                1, false);
        }
        zp::close(target);
        zp::IPackage* patch = zp::create(fixture->patch.c_str());
        const size_t patchEntries = kPatchBytes / kMergeEntry;
        for (size_t i = 0; i < patchEntries; ++i) {
            // Half replace entries spread over the target, half are new.
            size_t number = i % 2 ? i * 7 % (kTargetBytes / kMergeEntry) : kTargetBytes / kMergeEntry + i;
            std::string name = "maps/slice" + std::to_string(number) + ".bin";
            block[i % kMergeEntry] ^= 2;
            patch->addPackData(name.c_str(), zp::stringHash(name.c_str()),
                               reinterpret_cast<const unsigned char*>(block.data()), kMergeEntry, 0, kMergeEntry, 2,
                               false);
        }
        zp::close(patch);
        return fixture;
    }();
    return made;
}

bool copyFile(const std::string& from, const std::string& to, bool sync) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (in < 0 || out < 0) std::abort();
    std::vector<char> buffer(1 << 20);
    ssize_t n = 0;
    while ((n = read(in, buffer.data(), buffer.size())) > 0) {
        if (write(out, buffer.data(), n) != n) std::abort();
    }
    bool ok = !sync || fsync(out) == 0;
    ::close(in);
    ::close(out);
    return ok;
}

void packMerge(benchmark::State& state) {
    auto fixture = mergeFixture();
    for (auto _ : state) {
        state.PauseTiming();
        copyFile(fixture->pristine, fixture->target, true);   // only the merge's own writes left to sync
        zp::IPackage* target = zp::open(fixture->target.c_str());
        zp::IPackage* patch = zp::open(fixture->patch.c_str(), zp::kOpenReadOnly);
        state.ResumeTiming();
        if (!target || !patch || !target->patch(patch, nullptr, nullptr, false)) std::abort();
        state.PauseTiming();
        zp::close(patch);
        zp::close(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(kPatchBytes * state.iterations()));
}

void copyPatch(benchmark::State& state) {
    auto fixture = mergeFixture();
    for (auto _ : state) {
        if (!copyFile(fixture->copySource, fixture->copyTarget, true)) std::abort();
    }
    state.SetBytesProcessed(static_cast<int64_t>(kPatchBytes * state.iterations()));
}

// ---- writing at scale ------------------------------------------------------------------

constexpr size_t kSmallEntry = 256;
const size_t kScales[] = {1000, 10000, 100000};

std::string smallName(size_t i) { return "d" + std::to_string(i % 256) + "/file" + std::to_string(i) + ".lua"; }

struct ScaleFixture {
    std::string block;                // kSmallEntry bytes of noise; entry i starts at byte i % 64
    std::string pristine, patch, target, plain;
};

const unsigned char* entryBytes(const ScaleFixture& fixture, size_t i) {
    return reinterpret_cast<const unsigned char*>(fixture.block.data()) + i % 64;
}

void addEntries(zp::IPackage* pack, const ScaleFixture& fixture, size_t from, size_t to, unsigned int stamp) {
    for (size_t i = from; i < to; ++i) {
        std::string name = smallName(i);
        if (!pack->addPackData(name.c_str(), zp::stringHash(name.c_str()), entryBytes(fixture, i), kSmallEntry, 0,
                               kSmallEntry, stamp, false)) {
            std::abort();
        }
    }
}

// A pack of n entries and a patch of n/10 (every second one replacing an entry of the pack).
std::shared_ptr<const ScaleFixture> scaleFixture(size_t n) {
    static std::map<size_t, std::shared_ptr<const ScaleFixture>> made;
    auto& fixture = made[n];
    if (fixture) return fixture;
    auto built = std::make_shared<ScaleFixture>();
    std::mt19937 rng(static_cast<unsigned>(n));
    built->block = noiseContent(rng, kSmallEntry + 64);
    const std::string stem = benchDir() + "scale" + std::to_string(n);
    built->pristine = stem + ".data";
    built->patch = stem + ".patch";
    built->target = stem + ".target";
    built->plain = stem + ".plain";
    zp::IPackage* pack = zp::create(built->pristine.c_str());
    addEntries(pack, *built, 0, n, 1);
    zp::close(pack);
    zp::IPackage* patch = zp::create(built->patch.c_str());
    for (size_t i = 0; i < n / 10; ++i) {
        size_t number = i % 2 ? i * 7 % n : n + i;
        addEntries(patch, *built, number, number + 1, 2);
    }
    zp::close(patch);
    fixture = built;
    return fixture;
}

BenchFn createScale(size_t n) {
    return [n](benchmark::State& state) {
        auto fixture = scaleFixture(n);
        for (auto _ : state) {
            zp::IPackage* pack = zp::create(fixture->target.c_str());
            addEntries(pack, *fixture, 0, n, 1);
            zp::close(pack);
        }
    };
}

// Times `work` on the package reopened from a fresh copy of the pristine one each round.
template <class Work>
BenchFn onFreshCopy(size_t n, Work work) {
    return [n, work](benchmark::State& state) {
        auto fixture = scaleFixture(n);
        for (auto _ : state) {
            state.PauseTiming();
            copyFile(fixture->pristine, fixture->target, true);
            state.ResumeTiming();
            zp::IPackage* pack = zp::open(fixture->target.c_str());
            work(pack, *fixture);
            zp::close(pack);
        }
    };
}

BenchFn addScale(size_t n) {
    return onFreshCopy(n, [n](zp::IPackage* pack, const ScaleFixture& fixture) {
        addEntries(pack, fixture, n, n + n / 10, 2);
    });
}

BenchFn mergeScale(size_t n) {
    return onFreshCopy(n, [](zp::IPackage* pack, const ScaleFixture& fixture) {
        zp::IPackage* patch = zp::open(fixture.patch.c_str(), zp::kOpenReadOnly);
        if (!pack || !patch || !pack->patch(patch, nullptr, nullptr, false)) std::abort();
        zp::close(patch);
    });
}

// The same bytes written with one pwrite per entry into a plain file, then fsync.
BenchFn plainWrites(size_t n, size_t entries) {
    return [n, entries](benchmark::State& state) {
        auto fixture = scaleFixture(n);
        for (auto _ : state) {
            int fd = ::open(fixture->plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0) std::abort();
            for (size_t i = 0; i < entries; ++i) {
                if (pwrite(fd, entryBytes(*fixture, i), kSmallEntry, static_cast<off_t>(i * kSmallEntry)) !=
                    static_cast<ssize_t>(kSmallEntry)) {
                    std::abort();
                }
            }
            if (fsync(fd) != 0) std::abort();
            ::close(fd);
        }
    };
}

// Entries written per iteration of a write scene.
size_t writtenEntries(const std::string& kind, size_t n) { return kind == "create" ? n : n / 10; }

std::vector<Scene> writeScenes() {
    std::vector<Scene> table;
    for (const char* kind : {"create", "add", "merge"}) {
        for (size_t n : kScales) {
            const std::string k = kind;
            BenchFn ours = k == "create" ? createScale(n) : k == "add" ? addScale(n) : mergeScale(n);
            const int iterations = n >= 100000 ? 2 : n >= 10000 ? 5 : 20;
            table.push_back({"write/" + k + "/" + std::to_string(n),
                             {{"zp", ours, iterations},
                              {"pwrite+fsync", plainWrites(n, writtenEntries(k, n)), iterations}}});
        }
    }
    return table;
}

// Time per written entry, and its growth from the decade before (1.00 is linear).
void printScaling(const bench::SummaryReporter& reporter, benchmark::TimeUnit unit) {
    std::printf("\n%-14s %9s %14s %16s\n", "write scene", "entries", "us per entry", "vs decade below");
    const double toMicro = unit == benchmark::kMillisecond ? 1000.0 : unit == benchmark::kMicrosecond ? 1.0 : 0.001;
    for (const char* kind : {"create", "add", "merge"}) {
        double previous = 0;
        for (size_t n : kScales) {
            double time = 0;
            if (!reporter.time("write/" + std::string(kind) + "/" + std::to_string(n) + " | zp", &time)) continue;
            const double perEntry = time * toMicro / static_cast<double>(writtenEntries(kind, n));
            std::printf("%-14s %9zu %14.3f", kind, writtenEntries(kind, n), perEntry);
            if (previous > 0) std::printf(" %16.2f", perEntry / previous);
            std::printf("\n");
            previous = perEntry;
        }
    }
}

// ---- the table of scenes -----------------------------------------------------------------

std::vector<Scene> scenes() {
    std::vector<Scene> table = {
        readScene(false),
        readScene(true),
        {"merge/50MB->200MB", {{"zp patch", packMerge, 4}, {"copy 50MB", copyPatch, 4}}},
    };
    std::vector<Scene> writes = writeScenes();
    table.insert(table.end(), writes.begin(), writes.end());
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Scene> table = scenes();
    const bench::RunOptions options{benchmark::kMicrosecond};
    return bench::runScenes(
        argc, argv, table, options,
        [&](const bench::SummaryReporter& reporter) {
            bench::printTimeSummary(table, reporter, {22, 11, 12, 22}, options.unit);
            printScaling(reporter, options.unit);
        },
        nullptr, [] { removeDir(benchDir()); });
}
