// Pack benchmarks, as a table of named scenes. Each scene runs our code and its baselines in the
// same process and prints a summary: our time per operation, each baseline's and the ratio
// (ours / baseline: below 1 means ours is faster).
//
//  read/<pack kind>   one random whole-file read out of 10 000 files of 1-16 KB (half of them
//                     compressible text stored deflated, half noise stored as is): from a pack
//                     (file-backed, as the patch pack; in memory, as the assets pack) against the
//                     same files read with open/read/close and the same files in a zip read with
//                     libzip (deflated and stored alike)
//  merge/50MB->200MB  merging a 50 MB patch (64 KB entries, half replacing, half new) into a
//                     200 MB pack, flush included, against copying 50 MB (read, write, fsync):
//                     the physical floor of moving the patch's bytes
//
// Reads pick files in a fixed random order, cycled; every file is in the page cache, so the
// figures measure the per-read work (lookups, system calls, inflating), not the disk.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

struct ReadFixture {
    std::vector<std::string> names;   // relative names, e.g. "d17/f1717.lua"
    std::vector<uint32_t> probes;     // indexes into names
    std::string root;                 // the loose files
    std::string packPath, zipPath;
    std::string packImage;
};

std::shared_ptr<const ReadFixture> readFixture() {
    static std::shared_ptr<const ReadFixture> made = [] {
        auto fixture = std::make_shared<ReadFixture>();
        std::mt19937 rng(7);
        fixture->root = benchDir() + "files/";
        fixture->packPath = benchDir() + "read.data";
        fixture->zipPath = benchDir() + "read.zip";
        mkdir(fixture->root.c_str(), 0777);
        zp::IPackage* pack = zp::create(fixture->packPath.c_str());
        int error = 0;
        zip_t* zip = zip_open(fixture->zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!pack || !zip) std::abort();
        for (size_t i = 0; i < kFiles; ++i) {
            std::string dir = "d" + std::to_string(i % 100);
            if (i < 100) mkdir((fixture->root + dir).c_str(), 0777);
            std::string name = dir + "/f" + std::to_string(i) + (i % 2 ? ".bin" : ".lua");
            size_t size = 1024 + rng() % (15 * 1024 + 1);
            std::string content = i % 2 ? noiseContent(rng, size) : textContent(rng, size);
            std::string path = fixture->root + name;
            writeFile(path, content);
            unsigned int flags = i % 2 ? 0 : zp::kFileCompressed;
            if (!pack->addFile(name.c_str(), path.c_str(), static_cast<unsigned int>(size), flags)) std::abort();
            zip_source_t* source = zip_source_file(zip, path.c_str(), 0, -1);
            zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) std::abort();
            zip_set_file_compression(zip, index, i % 2 ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
            fixture->names.push_back(name);
        }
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

void fileSystemRead(benchmark::State& state) {
    auto fixture = readFixture();
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        std::string path = fixture->root + fixture->names[fixture->probes[i++ & (kProbeCount - 1)]];
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) std::abort();
        auto* data = static_cast<unsigned char*>(std::malloc(st.st_size));
        if (read(fd, data, st.st_size) != st.st_size) std::abort();
        ::close(fd);
        bytes += st.st_size;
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
             {"open/read/close", fileSystemRead},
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

// ---- the table of scenes -----------------------------------------------------------------

std::vector<Scene> scenes() {
    return {
        readScene(false),
        readScene(true),
        {"merge/50MB->200MB", {{"zp patch", packMerge, 4}, {"copy 50MB", copyPatch, 4}}},
    };
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Scene> table = scenes();
    const bench::RunOptions options{benchmark::kMicrosecond};
    return bench::runScenes(
        argc, argv, table, options,
        [&](const bench::SummaryReporter& reporter) {
            bench::printTimeSummary(table, reporter, {22, 11, 12, 16}, options.unit);
        },
        nullptr, [] { removeDir(benchDir()); });
}
