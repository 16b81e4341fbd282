// The file utility: where the engine finds its files and where it may write.
//
// A relative name is resolved against the search paths, in order, and then against the default
// resource directory (the app's read-only assets). Absolute paths are used as they are. Resolved
// names are cached until the search paths, the resource directory or the files on disk change
// through this object.
//
// Content packs plug in through two hooks, both optional:
//   - a data source, asked first for whole-file reads and existence checks of relative names; when
//     it does not have the name, the file system is searched as above;
//   - a read filter, applied to every whole file read from the file system (not to data served by
//     the source), which may replace the bytes, e.g. to restore a protected file.
//
// Threads: every operation may be called from any thread; worker threads read files while the main
// thread changes search paths. The search paths, the cache and the hooks are guarded by mutexes.
// The hooks are called without any lock held, so they may call back into this object; replacing a
// hook waits until calls already inside the previous one have returned, so the caller may destroy
// the old hook as soon as the setter returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace gx {

using Data = std::vector<unsigned char>;

// Serves files that do not live on the file system (packs). Called from any thread, concurrently.
struct FileDataSource {
    virtual ~FileDataSource() = default;
    // The whole content of `name`; false when this source does not have it (`out` is then ignored).
    virtual bool readData(const std::string& name, Data& out) = 0;
    virtual bool exists(const std::string& name) = 0;
};

// Sees the bytes of each file read from the file system; returns true when it replaced them.
using ReadFilter = std::function<bool(Data& data)>;

class FileUtils {
public:
    static FileUtils* getInstance();     // created on first use
    static void destroyInstance();       // at shutdown, after every worker has stopped

    // Search paths end with '/'. A relative search path is taken relative to the default resource
    // directory. Duplicates are dropped.
    void setSearchPaths(const std::vector<std::string>& paths);
    void addSearchPath(const std::string& path, bool front = false);
    std::vector<std::string> getSearchPaths() const;

    // The app's assets; searched after the search paths. Stored with a trailing '/', or empty.
    void setDefaultResourceRootPath(const std::string& path);
    std::string getDefaultResourceRootPath() const;

    // Ends with '/'. Setting it creates the directory chain; when it was never set, a per-user data
    // directory is chosen and created on first use.
    void setWritablePath(const std::string& path);
    std::string getWritablePath();

    // Absolute paths come back unchanged; a relative name gives the first existing file in the
    // search order, or "" when there is none.
    std::string fullPathForFilename(const std::string& name);
    static bool isAbsolutePath(const std::string& path);

    bool isFileExist(const std::string& name);            // asks the data source first
    bool isDirectoryExist(const std::string& path);       // relative: in the search order

    // Whole-file reads: the data source first (relative names), then the file system with the read
    // filter. An empty file reads as success with no bytes.
    bool getDataFromFile(const std::string& name, Data& out);
    Data getDataFromFile(const std::string& name);        // empty when missing
    std::string getStringFromFile(const std::string& name);
    // The same without the data source: for the source itself, which falls back to the disk.
    bool getDataFromFileSystem(const std::string& name, Data& out);

    // Replace the file at `fullPath` crash-safely: the bytes go to a temporary file in the same
    // directory, are synced, and the temporary file is renamed over the target. The directory must
    // exist. A reader sees either the old or the new content, never a part.
    bool writeDataToFile(const Data& data, const std::string& fullPath);
    bool writeStringToFile(const std::string& text, const std::string& fullPath);

    bool createDirectory(const std::string& path);        // with every missing parent
    bool removeFile(const std::string& path);             // true when a file was removed
    bool removeDirectory(const std::string& path);        // with its content; true when it is gone
    long getFileSize(const std::string& name);            // file system only; -1 when missing

    void purgeCachedEntries();

    // Hooks (see the top of this file). Null / empty removes the hook. The source is not owned.
    void setDataSource(FileDataSource* source);
    FileDataSource* getDataSource() const;
    void setReadFilter(ReadFilter filter);

    FileUtils(const FileUtils&) = delete;
    FileUtils& operator=(const FileUtils&) = delete;

private:
    FileUtils();
    ~FileUtils();

    struct HookEpoch;
    class HookLease;

    std::string resolveRelative(const std::string& name);
    std::vector<std::string> searchOrder() const;
    std::string normalizeSearchPath(const std::string& path) const;
    void purgeLocked();
    void retireHookEpoch(std::unique_lock<std::mutex>& lock);   // waits for the old hooks' users

    mutable std::mutex mutex_;                 // search paths, roots, cache
    std::vector<std::string> searchPaths_;
    std::string defaultRoot_;
    std::string writablePath_;
    std::unordered_map<std::string, std::string> fullPathCache_;
    uint64_t cacheGeneration_ = 0;             // bumped on purge; stale lookups are not cached

    mutable std::mutex hookMutex_;             // the hooks and their users
    std::condition_variable hookIdle_;
    FileDataSource* dataSource_ = nullptr;
    std::shared_ptr<const ReadFilter> readFilter_;
    std::shared_ptr<HookEpoch> hookEpoch_;

    static std::atomic<FileUtils*> instance_;
    static std::mutex instanceMutex_;
};

}  // namespace gx
