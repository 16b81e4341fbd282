/*
 * Resolves names, reads and replaces files, and lets two hooks take part in reads. A whole-file
 * read of a relative name asks the data source under a HookLease, then takes a path from
 * resolveRelative, the bytes from readWholeFile and passes them to the read filter. mutex_ covers
 * the paths and the cache, hookMutex_ the hooks; the two are not held together, and the disk is
 * accessed with neither held. Changes to the search order or to files end in purgeLocked, which
 * also stops lookups already under way from caching their result.
 */
#include "engine/platform/file_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/base/log.h"

namespace gx {

std::atomic<FileUtils*> FileUtils::instance_{nullptr};
std::mutex FileUtils::instanceMutex_;

namespace {

// How many hook calls the current thread is inside; replacing a hook from inside one would wait
// for itself.
thread_local int t_hookDepth = 0;

// Together with the process id this gives each temporary file name its own number, also between
// threads.
std::atomic<unsigned> g_tempCounter{0};

// An empty path stays empty: turning it into "/" would make an unset root point at the root of the
// file system.
std::string withSlash(const std::string& path) {
    if (path.empty() || path.back() == '/') return path;
    return path + '/';
}

bool isRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Also true for a link to a directory, which is why removeTree makes its own check with lstat.
bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/a/b.txt" gives "/a", "/b.txt" gives "/" and "b.txt" gives ".", so the result can be opened as
// a directory in each case.
std::string parentDirectory(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool readWholeFile(const std::string& path, Data& out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // Checked on the open descriptor, so the answer is about the very file that is read, even if
    // the path is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    // The size is a hint only: the file may change while it is read.
    out.assign(static_cast<size_t>(st.st_size) + 1, 0);
    size_t used = 0;
    for (;;) {
        // A full buffer must grow before the next read, because a request for 0 bytes returns 0
        // and would look like the end of the file. The extra byte above spares an unchanged file
        // this step: 10 bytes get a buffer of 11, and after 10 are read there is still room to ask
        // for one more and get 0.
        if (used == out.size()) out.resize(out.size() * 2 + 4096);
        ssize_t n = read(fd, out.data() + used, out.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            out.clear();
            return false;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    close(fd);
    out.resize(used);
    return true;
}

// write may accept less than it was offered: if it takes 60 of 100 bytes, the next round offers
// the last 40.
bool writeAll(int fd, const unsigned char* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A fresh file beside `target`, created exclusively so that concurrent writers never share one.
int createTempBeside(const std::string& target, std::string& tempPath) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        tempPath = target + ".tmp." + std::to_string(getpid()) + "." + std::to_string(g_tempCounter++);
        int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name that is already taken is worth another try, with the next counter value.
        // Other errors go back at once, with errno intact for the caller's message.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// A rename is recorded in the directory, which needs its own sync to survive a power loss. Best
// effort: the new content is already in place, so a failure here does not fail the write.
void syncDirectory(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    if (fsync(fd) != 0) GXLOGW("FileUtils: cannot sync directory %s: %s", dir.c_str(), strerror(errno));
    close(fd);
}

// Works depth first, since rmdir accepts only an empty directory. lstat does not follow links, so
// a link in the tree is removed itself and its target is left alone.
bool removeTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0;
    DIR* dir = opendir(path.c_str());
    if (!dir) return false;
    bool ok = true;
    while (dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        // The recursive call stands before "&& ok" so that it still runs after an earlier failure
        // and the other entries are removed.
        ok = removeTree(path + "/" + entry->d_name) && ok;
    }
    closedir(dir);
    return rmdir(path.c_str()) == 0 && ok;
}

// A variable that is set but empty counts as unset. With HOME=/home/player and no XDG_DATA_HOME
// the result is /home/player/.local/share/gamecore/.
std::string defaultWritablePath() {
    const char* xdg = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    std::string base;
    if (xdg && *xdg) {
        base = xdg;
    } else if (home && *home) {
        base = std::string(home) + "/.local/share";
    } else {
        base = "/tmp/gamecore-" + std::to_string(getuid());
    }
    return withSlash(base) + "gamecore/";
}

}  // namespace

// The hooks in use at one time. A call takes a lease on the current epoch; replacing a hook starts
// a new epoch and waits until the old one has no users, so callers that arrive meanwhile never
// delay the replacement.
struct FileUtils::HookEpoch {
    // Guarded by hookMutex_. Nested leases of one thread count separately.
    int users = 0;
};

// Pins the hooks for one call. The epoch, the source and the filter are copied under one lock, so
// they belong together, and the hook then runs on these copies with the mutex free.
class FileUtils::HookLease {
public:
    explicit HookLease(FileUtils& owner) : owner_(owner) {
        std::lock_guard<std::mutex> lock(owner.hookMutex_);
        // Shared ownership keeps the epoch alive for its leases after retireHookEpoch has put a
        // new one in its place.
        epoch_ = owner.hookEpoch_;
        ++epoch_->users;
        source = owner.dataSource_;
        filter = owner.readFilter_;
        ++t_hookDepth;
    }
    ~HookLease() {
        std::lock_guard<std::mutex> lock(owner_.hookMutex_);
        --t_hookDepth;
        // Only the last lease can end the wait in retireHookEpoch. The count changes under the
        // mutex, so the wake-up cannot fall between the waiter's check and its sleep.
        if (--epoch_->users == 0) owner_.hookIdle_.notify_all();
    }
    HookLease(const HookLease&) = delete;
    HookLease& operator=(const HookLease&) = delete;

    FileDataSource* source = nullptr;
    std::shared_ptr<const ReadFilter> filter;

private:
    FileUtils& owner_;
    std::shared_ptr<HookEpoch> epoch_;
};

FileUtils* FileUtils::getInstance() {
    // Pairs with the release store below: a thread that sees the pointer also sees the finished
    // object, and needs no mutex.
    FileUtils* instance = instance_.load(std::memory_order_acquire);
    if (instance) return instance;
    std::lock_guard<std::mutex> lock(instanceMutex_);
    // Another thread may have created the object between the first load and the lock. The mutex
    // already orders this load, so relaxed is enough.
    instance = instance_.load(std::memory_order_relaxed);
    if (!instance) {
        instance = new FileUtils();
        instance_.store(instance, std::memory_order_release);
    }
    return instance;
}

// Pointers handed out earlier dangle after this call. A later getInstance builds a new object
// without the old paths and hooks.
void FileUtils::destroyInstance() {
    std::lock_guard<std::mutex> lock(instanceMutex_);
    delete instance_.exchange(nullptr, std::memory_order_acq_rel);
}

FileUtils::FileUtils() : hookEpoch_(std::make_shared<HookEpoch>()) {}

FileUtils::~FileUtils() = default;

// --- search paths ---------------------------------------------------------------------------

void FileUtils::setSearchPaths(const std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> lock(mutex_);
    searchPaths_.clear();
    for (const std::string& path : paths) {
        std::string entry = withSlash(path);
        bool seen = false;
        // Compared with the slash added, so "res" and "res/" are one entry; the first keeps its
        // place in the order.
        for (const std::string& existing : searchPaths_) seen = seen || existing == entry;
        if (!seen) searchPaths_.push_back(entry);
    }
    purgeLocked();
}

void FileUtils::addSearchPath(const std::string& path, bool front) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string entry = withSlash(path);
    for (const std::string& existing : searchPaths_) {
        // A path that is already listed keeps its place, even when front is true.
        if (existing == entry) return;
    }
    searchPaths_.insert(front ? searchPaths_.begin() : searchPaths_.end(), entry);
    purgeLocked();
}

std::vector<std::string> FileUtils::getSearchPaths() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> resolved;
    for (const std::string& entry : searchPaths_) resolved.push_back(normalizeSearchPath(entry));
    return resolved;
}

// Relative entries follow the resource directory, also when it is set after them.
std::string FileUtils::normalizeSearchPath(const std::string& path) const {
    if (isAbsolutePath(path)) return path;
    return defaultRoot_ + path;
}

// Takes no lock itself, so the caller must hold mutex_. With the root "/app/" and the entry "hd/"
// the order is "/app/hd/", then "/app/".
std::vector<std::string> FileUtils::searchOrder() const {
    std::vector<std::string> order;
    for (const std::string& entry : searchPaths_) order.push_back(normalizeSearchPath(entry));
    if (!defaultRoot_.empty()) order.push_back(defaultRoot_);
    return order;
}

void FileUtils::setDefaultResourceRootPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    defaultRoot_ = withSlash(path);
    purgeLocked();
}

std::string FileUtils::getDefaultResourceRootPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return defaultRoot_;
}

// An empty path clears the setting, so getWritablePath chooses the default again on its next call.
void FileUtils::setWritablePath(const std::string& path) {
    std::string dir = withSlash(path);
    if (!dir.empty() && !createDirectory(dir)) {
        GXLOGE("FileUtils: cannot create writable directory %s", dir.c_str());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    writablePath_ = dir;
}

std::string FileUtils::getWritablePath() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!writablePath_.empty()) return writablePath_;
    }
    std::string dir = defaultWritablePath();
    if (!createDirectory(dir)) GXLOGE("FileUtils: cannot create writable directory %s", dir.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    // Another thread may have stored a path while the mutex was free; that one is kept and
    // returned.
    if (writablePath_.empty()) writablePath_ = dir;
    return writablePath_;
}

// --- resolution -----------------------------------------------------------------------------

bool FileUtils::isAbsolutePath(const std::string& path) {
    return !path.empty() && path[0] == '/';
}

// An absolute path is not checked, so a result that is not empty does not prove that the file
// exists.
std::string FileUtils::fullPathForFilename(const std::string& name) {
    if (name.empty()) return std::string();
    if (isAbsolutePath(name)) return name;
    return resolveRelative(name);
}

// The disk is probed without the lock so that readers on other threads do not queue behind it; a
// result found while the paths changed is returned but not cached.
std::string FileUtils::resolveRelative(const std::string& name) {
    std::vector<std::string> order;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto cached = fullPathCache_.find(name);
        if (cached != fullPathCache_.end()) return cached->second;
        order = searchOrder();
        generation = cacheGeneration_;
    }
    for (const std::string& dir : order) {
        std::string candidate = dir + name;
        if (!isRegularFile(candidate)) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        // If the generation was 5 when the order was copied and a purge has made it 6, the
        // candidate may stem from an old path list; storing it would bring back what the purge
        // threw out.
        if (generation == cacheGeneration_) fullPathCache_[name] = candidate;
        return candidate;
    }
    // A miss is not cached, so a file that appears later is found without a purge.
    return std::string();
}

void FileUtils::purgeCachedEntries() {
    std::lock_guard<std::mutex> lock(mutex_);
    purgeLocked();
}

// Call with mutex_ held: the map and the counter must change together.
void FileUtils::purgeLocked() {
    fullPathCache_.clear();
    ++cacheGeneration_;
}

bool FileUtils::isFileExist(const std::string& name) {
    if (name.empty()) return false;
    if (isAbsolutePath(name)) return isRegularFile(name);
    {
        // The lease ends with this block, so the disk search below does not hold up a thread that
        // replaces the source.
        HookLease lease(*this);
        if (lease.source && lease.source->exists(name)) return true;
    }
    return !resolveRelative(name).empty();
}

bool FileUtils::isDirectoryExist(const std::string& path) {
    if (path.empty()) return false;
    if (isAbsolutePath(path)) return isDirectory(path);
    std::vector<std::string> order;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        order = searchOrder();
    }
    for (const std::string& dir : order) {
        if (isDirectory(dir + path)) return true;
    }
    return false;
}

// This is the size on disk, before the read filter runs, so it can differ from the length of the
// data a read returns.
long FileUtils::getFileSize(const std::string& name) {
    std::string path = fullPathForFilename(name);
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long>(st.st_size);
}

// --- reading --------------------------------------------------------------------------------

bool FileUtils::getDataFromFile(const std::string& name, Data& out) {
    out.clear();
    if (name.empty()) return false;
    if (!isAbsolutePath(name)) {
        HookLease lease(*this);
        if (lease.source) {
            // A source that returns false may have left some bytes behind; the separate buffer
            // keeps them out of the result.
            Data served;
            if (lease.source->readData(name, served)) {
                out.swap(served);
                return true;
            }
        }
    }
    return getDataFromFileSystem(name, out);
}

Data FileUtils::getDataFromFile(const std::string& name) {
    Data data;
    getDataFromFile(name, data);
    return data;
}

// A missing file and an empty one both give "" here; the bool form of getDataFromFile tells them
// apart.
std::string FileUtils::getStringFromFile(const std::string& name) {
    Data data;
    if (!getDataFromFile(name, data)) return std::string();
    return std::string(data.begin(), data.end());
}

bool FileUtils::getDataFromFileSystem(const std::string& name, Data& out) {
    out.clear();
    std::string path = fullPathForFilename(name);
    if (path.empty() || !readWholeFile(path, out)) {
        GXLOGW("Get data from file( %s ) failed!", name.c_str());
        return false;
    }
    // Taken after the file is read, so a slow disk does not delay a thread that waits to replace
    // the filter.
    HookLease lease(*this);
    if (lease.filter && *lease.filter) (*lease.filter)(out);
    return true;
}

// --- writing --------------------------------------------------------------------------------

bool FileUtils::writeDataToFile(const Data& data, const std::string& fullPath) {
    if (fullPath.empty() || fullPath.back() == '/') {
        GXLOGE("FileUtils: cannot write to '%s': not a file path", fullPath.c_str());
        return false;
    }
    std::string tempPath;
    int fd = createTempBeside(fullPath, tempPath);
    if (fd < 0) {
        GXLOGE("FileUtils: cannot create %s: %s", tempPath.c_str(), strerror(errno));
        return false;
    }
    // The sync must come before the rename; otherwise a crash could leave the target name with
    // incomplete content.
    bool ok = writeAll(fd, data.data(), data.size()) && fsync(fd) == 0;
    int savedErrno = errno;
    // close stands first so that the descriptor is released after a failed write too. If close
    // itself fails, the rename is skipped.
    ok = (close(fd) == 0) && ok;
    if (ok && rename(tempPath.c_str(), fullPath.c_str()) != 0) {
        savedErrno = errno;
        ok = false;
    }
    if (!ok) {
        GXLOGE("FileUtils: cannot write %s: %s", fullPath.c_str(), strerror(savedErrno));
        unlink(tempPath.c_str());
        return false;
    }
    syncDirectory(parentDirectory(fullPath));
    purgeCachedEntries();   // a new file may now shadow another in the search order
    return true;
}

bool FileUtils::writeStringToFile(const std::string& text, const std::string& fullPath) {
    return writeDataToFile(Data(text.begin(), text.end()), fullPath);
}

bool FileUtils::createDirectory(const std::string& path) {
    if (path.empty()) return false;
    if (isDirectory(path)) return true;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // For "/a/b/" the prefixes are "/a", "/a/b" and, once no slash is left, the whole path.
        // Searching from pos + 1 steps over the leading slash.
        pos = path.find('/', pos + 1);
        std::string prefix = path.substr(0, pos);
        if (prefix.empty() || isDirectory(prefix)) continue;
        // Another thread may create the same directory meanwhile; only the result counts.
        if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            GXLOGE("FileUtils: cannot create directory %s: %s", prefix.c_str(), strerror(errno));
            return false;
        }
    }
    // Also catches a plain file at this path: mkdir reports EEXIST for it, which passes above.
    return isDirectory(path);
}

bool FileUtils::removeFile(const std::string& path) {
    bool removed = unlink(path.c_str()) == 0;
    // A file that was not there gives false without a log entry.
    if (!removed && errno != ENOENT) {
        GXLOGE("FileUtils: cannot remove %s: %s", path.c_str(), strerror(errno));
    }
    if (removed) purgeCachedEntries();
    return removed;
}

bool FileUtils::removeDirectory(const std::string& path) {
    std::string dir = path;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!isDirectory(dir)) return false;
    bool removed = removeTree(dir);
    if (!removed) GXLOGE("FileUtils: cannot remove directory %s", dir.c_str());
    // Purged after a failure too, because part of the tree may already be gone.
    purgeCachedEntries();
    return removed;
}

// --- hooks ----------------------------------------------------------------------------------

void FileUtils::setDataSource(FileDataSource* source) {
    assert(t_hookDepth == 0 && "a file hook cannot be replaced from inside a hook call");
    std::unique_lock<std::mutex> lock(hookMutex_);
    // The source and the epoch change under one lock, so a new lease cannot pair the old source
    // with the new epoch.
    dataSource_ = source;
    retireHookEpoch(lock);
}

FileDataSource* FileUtils::getDataSource() const {
    std::lock_guard<std::mutex> lock(hookMutex_);
    return dataSource_;
}

void FileUtils::setReadFilter(ReadFilter filter) {
    assert(t_hookDepth == 0 && "a file hook cannot be replaced from inside a hook call");
    std::shared_ptr<const ReadFilter> shared;
    if (filter) shared = std::make_shared<const ReadFilter>(std::move(filter));
    std::unique_lock<std::mutex> lock(hookMutex_);
    readFilter_ = std::move(shared);
    retireHookEpoch(lock);
}

// The lock must hold hookMutex_. The wait releases it while sleeping, so that old leases can end
// and new calls can start.
void FileUtils::retireHookEpoch(std::unique_lock<std::mutex>& lock) {
    // Keeps the old epoch for the wait below. With two users in it, the setter sleeps until the
    // second lease ends; a read that starts meanwhile counts in the new epoch and is not waited
    // for.
    std::shared_ptr<HookEpoch> previous = hookEpoch_;
    hookEpoch_ = std::make_shared<HookEpoch>();
    hookIdle_.wait(lock, [&previous] { return previous->users == 0; });
}

}  // namespace gx
