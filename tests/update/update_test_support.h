// Shared pieces of the version manager tests: a writable directory of their own (with the
// settings store reloaded from it), the resource service started and pumped, an update callback
// recording every report (no script state involved), and builders of version files,
// descriptions and patch packs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/file_utils.h"
#include "engine/platform/user_default.h"
#include "foundation/path_tool.h"
#include "resource/res_service.h"
#include "tests/update/pack_test_support.h"
#include "update/update_report.h"
#include "update/zpack/zpack.h"

namespace updatetest {

// One seven-value report.
struct Report {
    int event = 0;
    bool ok = false;
    bool finished = false;
    double fraction = 0;
    int type = 0;
    bool cancelled = false;
};

// A callback that appends every report to a list.
class ReportLog {
public:
    gx::UpdateCallback callback() {
        return [this](const gx::UpdateReport& r) {
            reports_.push_back({r.event, r.ok, r.finished, static_cast<double>(r.fraction), r.type, r.cancelled});
        };
    }

    std::vector<Report> reports() const { return reports_; }
    void clear() { reports_.clear(); }

    // The last report of `event`, or a report with event 0.
    Report last(int event) const {
        Report found;
        for (const Report& r : reports()) {
            if (r.event == event) found = r;
        }
        return found;
    }
    bool jobEnded() const {
        for (const Report& r : reports()) {
            if ((r.event == 3 && (r.finished || !r.ok)) || (r.event == 1 && !r.ok)) return true;
        }
        return false;
    }

private:
    std::vector<Report> reports_;
};

// A writable directory and an assets directory of the test's own, the settings store reading from
// the first, and the resource service started.
class UpdateFixture : public ::testing::Test {
protected:
    void SetUp() override {
        gx::FileUtils* files = gx::FileUtils::getInstance();
        files->setWritablePath(writableDir.path());
        files->setDefaultResourceRootPath(assetsDir.path());
        gx::UserDefault::destroyInstance();   // the next use loads from this writable directory
        service = gx::ResService::getInstance();
        service->Start();
    }
    void TearDown() override {
        gx::ResService::destroyInstance();
        gx::UserDefault::destroyInstance();
    }

    std::string writable(const std::string& name) const { return writableDir.file(name); }

    // Pumps the service until `done` holds (at most 30 s).
    bool pump(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            service->update(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool pumpUntilIdle() { return pump([this] { return service->GetLiveTaskCount() == 0; }); }

    // What the game reads from the patch pack, or "<missing>".
    std::string fromPatchPack(const std::string& name) {
        unsigned long size = 0;
        unsigned char* bytes = service->getFileDataFromPatch(name.c_str(), &size, false);
        if (!bytes) return "<missing>";
        std::string content(reinterpret_cast<char*>(bytes), size);
        std::free(bytes);
        return content;
    }

    packtest::TempDir writableDir;
    packtest::TempDir assetsDir;
    gx::ResService* service = nullptr;
};

// A patch pack file at `path` holding `files` (stored as they are).
inline void writePack(const std::string& path, const std::map<std::string, std::string>& files) {
    zp::IPackage* pack = zp::create(path.c_str());
    ASSERT_NE(pack, nullptr) << path;
    for (const auto& [name, content] : files) ASSERT_TRUE(packtest::put(pack, name, content));
    zp::close(pack);
}

// The contents of the pack file at `path` ("<not a pack>" as the only key when it does not open).
inline std::map<std::string, std::string> packContents(const std::string& path) {
    zp::IPackage* pack = zp::open(path.c_str(), zp::kOpenReadOnly);
    if (!pack) return {{"<not a pack>", ""}};
    auto all = packtest::contents(pack);
    zp::close(pack);
    return all;
}

// A local "Version.xml": patches (version, md5 text), maxVersion the last one.
inline std::string versionXml(const std::vector<std::pair<int, std::string>>& patches, int cfgOf = 0) {
    int max = patches.empty() ? 0 : patches.back().first;
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VersionFile maxVersion=\"" + std::to_string(max) +
                      "\" cfgVersion=\"" + std::to_string(cfgOf ? max : 0) + "\" mapVersion=\"1\" versionCode=\"5\">\n<infoList>\n";
    for (const auto& [version, md5] : patches) {
        xml += "  <info version=\"" + std::to_string(version) + "\" cfgVersion=\"" +
               std::to_string(cfgOf ? version : 0) + "\" md5=\"" + md5 + "\"/>\n";
    }
    return xml + "</infoList>\n</VersionFile>\n";
}

struct RemotePatch {
    int version;
    std::string md5;
    std::string subDir;
    unsigned size = 0;
};

// A remote JSON description of `patches` (each one's cfg and map version: its version).
inline std::string remoteJson(const std::vector<RemotePatch>& patches) {
    std::string json = "{\"gameVersion\": {\"version\": \"7\", \"size\": \"99\", \"url\": \"http://x/app\"}, \"resVersion\": [";
    for (size_t i = 0; i < patches.size(); ++i) {
        const RemotePatch& p = patches[i];
        std::string v = std::to_string(p.version);
        json += std::string(i ? "," : "") + "{\"version\": \"" + v + "\", \"code\": \"" + p.md5 + "\", \"url\": \"" +
                (p.subDir.empty() ? v : p.subDir) + "\", \"size\": \"" + std::to_string(p.size) +
                "\", \"cfgVersion\": \"" + v + "\", \"mapVersion\": \"" + v + "\"}";
    }
    return json + "], \"local\": 0}";
}

}  // namespace updatetest
