// Fuzz target for the version file's XML side: arbitrary bytes as a "Version.xml" through
// LoadFromData (tinyxml2) and ParseXML, then everything the update flow asks of the model, and a
// save into memory's XML form read back again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <tinyxml2.h>

#include "engine/base/log.h"
#include "update/pack_version_file.h"

namespace {

// The queries of the update flow; their answers must stay consistent with the list.
void exercise(gx::PackVersionFile& file) {
    gx::PackInfo pack;
    if (file.GetLatestPack(pack)) {
        gx::PackInfo again;
        file.GetPack(pack.version, again);
    }
    std::vector<gx::DiffPackInfo> diffs;
    file.GetDiffPacks(file.GetAppInitPackVersion(), diffs);
    file.GetDiffPacks(-1, diffs);
    if (diffs.size() > file.GetPacks().size()) __builtin_trap();
    gx::PackVersionFile copy;
    copy.clone(file);
    if (!copy.GetPacks().empty()) __builtin_trap();
    file.clearDirtyData(file.GetCurMaxPackVersion() / 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static gx::LogCapture quiet(true);
    gx::PackVersionFile file;
    if (!file.LoadFromData(reinterpret_cast<const char*>(data), size)) return 0;
    exercise(file);

    // What was read can be written (the same way Save does) and read back.
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("VersionFile");
    document.InsertEndChild(root);
    tinyxml2::XMLElement* list = root->InsertNewChildElement("infoList");
    for (const gx::PackInfo& pack : file.GetPacks()) {
        tinyxml2::XMLElement* info = list->InsertNewChildElement("info");
        info->SetAttribute("version", pack.version);
        info->SetAttribute("md5", pack.md5);
    }
    root->SetAttribute("appVersion", file.GetAppVersionName().c_str());
    root->SetAttribute("install", file.GetInstall().c_str());
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    gx::PackVersionFile back;
    if (!back.LoadFromData(printer.CStr(), static_cast<unsigned long>(printer.CStrSize() - 1))) __builtin_trap();
    if (back.GetPacks().size() != file.GetPacks().size()) __builtin_trap();
    return 0;
}
