#include "update/pack_file_hooks.h"

#include <cstdlib>

#include "engine/platform/file_utils.h"
#include "resource/res_service.h"
#include "update/protected_file.h"

namespace gx {
namespace {

// The file utility's view of the service's two packs. The service may not exist (before the
// director, after its purge): then no pack has the name.
class PackDataSource : public FileDataSource {
public:
    bool readData(const std::string& name, Data& out) override {
        ResService* service = ResService::getInstanceIfExists();
        if (!service) return false;
        unsigned long size = 0;
        unsigned char* bytes = service->getFileDataFromPatch(name.c_str(), &size, false);
        if (!bytes) return false;
        out.assign(bytes, bytes + size);
        std::free(bytes);
        return true;
    }

    bool exists(const std::string& name) override {
        ResService* service = ResService::getInstanceIfExists();
        return service && service->isFileExistInData(name.c_str());
    }
};

PackDataSource g_packSource;

}  // namespace

void installPackFileHooks() {
    FileUtils* files = FileUtils::getInstance();
    files->setDataSource(&g_packSource);
    files->setReadFilter(&restoreProtectedFile);
}

void removePackFileHooks() {
    FileUtils* files = FileUtils::getInstance();
    if (files->getDataSource() == &g_packSource) files->setDataSource(nullptr);
    files->setReadFilter(nullptr);
}

void installContentPacks() { installPackFileHooks(); }

}  // namespace gx
