#include "resource/libcurl_wrapper.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>

#include <curl/curl.h>

#include "engine/base/log.h"
#include "resource/transfer_limits.h"

namespace gx {
namespace {

static_assert(std::is_same<curl_off_t, int64_t>::value, "the progress callback's declaration assumes this");

std::mutex g_globalMutex;
bool g_globalReady = false;

// Progress reports are gathered to at most one per interval (plus a last one when the transfer
// ends), so a fast transfer cannot flood the service's progress ring, whose oldest records give
// way when it is full; the amounts still add up to every byte received.
constexpr auto kProgressInterval = std::chrono::milliseconds(10);
// The longest sleep of a limited transfer between two looks at its cancel flags.
constexpr auto kPaceSlice = std::chrono::milliseconds(20);
constexpr long kReceiveBufferBytes = 256 * 1024;
// An announced length is trusted for a reservation only up to this size.
constexpr curl_off_t kLargestReservation = 512LL * 1024 * 1024;

CURL* easy(void* handle) { return static_cast<CURL*>(handle); }

bool isSuccess(long code) { return code == 200 || code == 206; }

}  // namespace

void LibcurlWrapper::globalInit() {
    std::lock_guard<std::mutex> lock(g_globalMutex);
    if (g_globalReady) return;
    g_globalReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

void LibcurlWrapper::globalCleanup() {
    std::lock_guard<std::mutex> lock(g_globalMutex);
    if (!g_globalReady) return;
    curl_global_cleanup();
    g_globalReady = false;
}

LibcurlWrapper::LibcurlWrapper() = default;

LibcurlWrapper::~LibcurlWrapper() { release(); }

bool LibcurlWrapper::globalReady() {
    std::lock_guard<std::mutex> lock(g_globalMutex);
    return g_globalReady;
}

// No lazy globalInit here: Init runs on worker threads, and libcurl's global set-up is not
// thread-safe on every build. The resource service does it on the main thread when it is made.
bool LibcurlWrapper::Init(int connectTimeoutMs, int timeoutMs) {
    release();
    handle_ = curl_easy_init();
    std::snprintf(errorText_, sizeof(errorText_), "No Error");
    if (!handle_) {
        std::printf("Curl initialization failed\n");
        return false;
    }
    CURL* h = easy(handle_);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText_);
    // An empty Expect header: a post goes out without waiting for the server's go-ahead.
    headers_ = curl_slist_append(headers_, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (connectTimeoutMs > 0) {
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs));
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    }
    applyStallLimits(connectTimeoutMs);
    initialised_ = true;
    return true;
}

// Every transfer, also one without time-outs of its own (downloads), gives up on a connection that
// does not come and on a server that stops sending or only trickles (see transfer_limits.h).
void LibcurlWrapper::applyStallLimits(int connectTimeoutMs) {
    const TransferLimits limits = getTransferLimits();
    CURL* h = easy(handle_);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);   // time-outs on worker threads, name lookups too
    if (connectTimeoutMs <= 0 && limits.connectTimeoutMs > 0) {
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeoutMs));
    }
    if (limits.lowSpeedBytesPerSecond > 0 && limits.lowSpeedSeconds > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.lowSpeedBytesPerSecond));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedSeconds));
    }
    lowSpeedBytes_ = limits.lowSpeedBytesPerSecond;
    lowSpeedSeconds_ = limits.lowSpeedSeconds;
}

void LibcurlWrapper::setMaxBodyBytes(uint64_t maxBytes, const char* limitName) {
    maxBodyBytes_ = maxBytes;
    maxBodyName_ = limitName ? limitName : "";
    if (!handle_ || maxBytes == 0 || maxBytes > static_cast<uint64_t>(INT64_MAX)) return;
    // libcurl refuses a declared length above it at once; the write callback is the second guard
    // for bodies that declare none or lie about it.
    curl_easy_setopt(easy(handle_), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
}

// One log line for a transfer ended by a limit, naming it.
void LibcurlWrapper::logLimit(const char* url, int code) {
    if (code == CURLE_FILESIZE_EXCEEDED || bodyTooLarge_) {
        std::snprintf(errorText_, sizeof(errorText_), "the body is larger than the limit of %llu bytes",
                      static_cast<unsigned long long>(maxBodyBytes_));
        GXLOGE("HTTP transfer of %s stopped: the body is larger than %llu bytes (limit %s)", url,
               static_cast<unsigned long long>(maxBodyBytes_), maxBodyName_.c_str());
    } else if (code == CURLE_OPERATION_TIMEDOUT && std::strstr(errorText_, "too slow")) {
        GXLOGE("HTTP transfer of %s stalled: under %d bytes/s for %d s (limits lowSpeedBytesPerSecond, "
               "lowSpeedSeconds)", url, lowSpeedBytes_, lowSpeedSeconds_);
    } else if (code == CURLE_OPERATION_TIMEDOUT && std::strstr(errorText_, "onnect")) {
        GXLOGE("HTTP transfer of %s: no connection in time (limit connectTimeoutMs): %s", url, errorText_);
    }
}

void LibcurlWrapper::release() {
    if (handle_) curl_easy_cleanup(easy(handle_));
    handle_ = nullptr;
    if (headers_) curl_slist_free_all(headers_);
    headers_ = nullptr;
    if (form_) curl_mime_free(form_);
    form_ = nullptr;
    formBroken_ = false;
    initialised_ = false;
}

bool LibcurlWrapper::AddFile(const std::string& path, const std::string& field) {
    if (!initialised_) return false;
    std::printf("Adding %s to form upload.\n", path.c_str());
    if (!form_) form_ = curl_mime_init(easy(handle_));
    curl_mimepart* part = form_ ? curl_mime_addpart(form_) : nullptr;
    bool added = part && curl_mime_name(part, field.c_str()) == CURLE_OK &&
                 curl_mime_filedata(part, path.c_str()) == CURLE_OK &&
                 curl_mime_type(part, "application/octet-stream") == CURLE_OK;
    if (!added) formBroken_ = true;
    return added;
}

void LibcurlWrapper::setProgressFunc(ProgressFunc fn, void* context) {
    progressFn_ = fn;
    progressContext_ = context;
}

void LibcurlWrapper::setWriteFunc(WriteFunc fn, unsigned long resumeFrom, void* context) {
    writeFn_ = fn;
    writeContext_ = context;
    if (!handle_) return;
    char range[32];
    std::snprintf(range, sizeof(range), "%lu-", resumeFrom);
    curl_easy_setopt(easy(handle_), CURLOPT_RANGE, range);   // libcurl copies the text
    curl_easy_setopt(easy(handle_), CURLOPT_TIMEOUT_MS, 0L);
}

void LibcurlWrapper::setSpeedLimit(int kib) { speedLimit_.store(kib > 0 ? static_cast<int64_t>(kib) * 1024 : 0); }

void LibcurlWrapper::Cancel() { cancelled_.store(true); }

bool LibcurlWrapper::shouldStop() const {
    return cancelled_.load() || (abortFlag_ && abortFlag_->load());
}

// Holds the transfer back until the bytes received since the limit took effect are due at the
// limit's rate (on the transfer's thread, from the write callback). libcurl's own receive limit is
// not used: it lets whole socket buffers through at once, so on a fast link a limited download
// still arrives in bursts well above the limit. False when the transfer is to stop meanwhile.
bool LibcurlWrapper::pace(size_t bytes) {
    const int64_t limit = speedLimit_.load();
    if (limit <= 0) {
        paceLimit_ = 0;
        return true;
    }
    auto now = std::chrono::steady_clock::now();
    if (limit != paceLimit_) {   // a new limit counts from here
        paceLimit_ = limit;
        paceStart_ = now;
        paceBytes_ = 0;
    }
    paceBytes_ += static_cast<int64_t>(bytes);
    auto due = paceStart_ + std::chrono::microseconds(paceBytes_ * 1000000 / limit);
    while (now < due) {
        if (shouldStop()) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(due - now, kPaceSlice));
        now = std::chrono::steady_clock::now();
        if (speedLimit_.load() != limit) return true;   // changed meanwhile: the next write starts anew
    }
    return true;
}

bool LibcurlWrapper::SendRequest(const char* url, const std::map<std::string, std::string>& fields,
                                 std::string* stringOut, std::vector<char>* vectorOut) {
    if (!initialised_ || !handle_ || !url) {
        release();
        return false;
    }
    CURL* h = easy(handle_);
    curl_easy_setopt(h, CURLOPT_URL, url);
    for (const auto& field : fields) {
        if (!form_) form_ = curl_mime_init(h);
        curl_mimepart* part = form_ ? curl_mime_addpart(form_) : nullptr;
        if (!part || curl_mime_name(part, field.first.c_str()) != CURLE_OK ||
            curl_mime_data(part, field.second.data(), field.second.size()) != CURLE_OK) {
            formBroken_ = true;
        }
    }
    if (form_) curl_easy_setopt(h, CURLOPT_MIMEPOST, form_);
    stringOut_ = stringOut;
    vectorOut_ = vectorOut;
    // Larger reads than libcurl's 16 KiB default: fewer callbacks and writes for big downloads.
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &LibcurlWrapper::writeTrampoline);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    // Always on: the progress callback is also where a cancellation is noticed.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &LibcurlWrapper::progressTrampoline);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    lastReceived_ = 0;
    refusedStatus_ = 0;
    bodyBytes_ = 0;
    bodyTooLarge_ = false;
    lastReport_ = std::chrono::steady_clock::now();

    CURLcode code = CURLE_OK;
    if (formBroken_) {
        code = CURLE_READ_ERROR;
        std::snprintf(errorText_, sizeof(errorText_), "a form part could not be added");
    } else {
        code = curl_easy_perform(h);
        curl_off_t received = 0;
        curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &received);
        // A body that arrives before libcurl ever reported its size would end with a report
        // without a total, which listeners ignore: the last report then names the announced
        // length, or what a complete transfer received.
        if (lastTotal_ <= 0) {
            curl_off_t announced = -1;
            curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            if (announced > 0) lastTotal_ = announced;
            else if (code == CURLE_OK) lastTotal_ = received;
        }
        reportProgress(received, lastTotal_, true);
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &responseCode_);
    }
    if (code != CURLE_OK && !shouldStop()) logLimit(url, code);
    if (code != CURLE_OK && shouldStop()) {
        std::snprintf(errorText_, sizeof(errorText_), "the transfer was cancelled");
    } else if (code == CURLE_WRITE_ERROR && refusedStatus_ != 0) {
        std::snprintf(errorText_, sizeof(errorText_), "the server answered %ld", refusedStatus_);
    }
    if (code != CURLE_OK) {
        bool explained = errorText_[0] != '\0' && std::strcmp(errorText_, "No Error") != 0;
        const char* why = explained ? errorText_ : curl_easy_strerror(code);
        std::fprintf(stderr, "Failed to send http request to %s, error: %s\n", url, why);
    }
    release();
    return code == CURLE_OK && isSuccess(responseCode_);
}

void LibcurlWrapper::reportProgress(int64_t received, int64_t total, bool force) {
    if (!progressFn_) return;
    const int64_t amount = received - static_cast<int64_t>(lastReceived_);
    if (amount <= 0) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && received != total && now - lastReport_ < kProgressInterval) return;
    lastReport_ = now;
    lastReceived_ = static_cast<double>(received);
    progressFn_(progressContext_, static_cast<unsigned long>(amount), static_cast<unsigned long>(total));
}

int LibcurlWrapper::progressTrampoline(void* self, int64_t dltotal, int64_t dlnow, int64_t, int64_t) {
    LibcurlWrapper& wrapper = *static_cast<LibcurlWrapper*>(self);
    if (wrapper.shouldStop()) return 1;
    if (dltotal > 0) wrapper.lastTotal_ = dltotal;
    wrapper.reportProgress(dlnow, dltotal, false);
    return 0;
}

// A body whose length was announced is received into one block (and one more byte, for the zero
// that memory downloads end with) instead of a growing series of copies.
void LibcurlWrapper::reserveForBody(std::vector<char>& body) const {
    curl_off_t announced = -1;
    curl_easy_getinfo(easy(handle_), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (maxBodyBytes_ > 0 && static_cast<uint64_t>(announced) > maxBodyBytes_) return;   // refused anyway
    if (announced > 0 && announced < kLargestReservation) body.reserve(static_cast<size_t>(announced) + 1);
}

size_t LibcurlWrapper::writeTrampoline(char* data, size_t size, size_t count, void* self) {
    LibcurlWrapper& wrapper = *static_cast<LibcurlWrapper*>(self);
    if (!data || wrapper.shouldStop()) return 0;
    const size_t bytes = size * count;
    wrapper.bodyBytes_ += bytes;
    if (wrapper.maxBodyBytes_ > 0 && wrapper.bodyBytes_ > wrapper.maxBodyBytes_) {
        wrapper.bodyTooLarge_ = true;   // nothing of it is kept: the transfer fails
        return 0;
    }
    if (wrapper.writeFn_) {
        // An error page must not end up in the file being downloaded: only a 200 or 206 body is
        // handed to the write callback; any other answer ends the transfer as failed.
        long code = 0;
        curl_easy_getinfo(easy(wrapper.handle_), CURLINFO_RESPONSE_CODE, &code);
        if (!isSuccess(code)) {
            wrapper.refusedStatus_ = code;
            return 0;
        }
        unsigned long taken = wrapper.writeFn_(data, size, count, wrapper.writeContext_);
        if (taken != count) return static_cast<size_t>(taken) * size;
    } else if (wrapper.stringOut_) {
        wrapper.stringOut_->append(data, bytes);
    } else if (wrapper.vectorOut_) {
        if (wrapper.vectorOut_->empty()) wrapper.reserveForBody(*wrapper.vectorOut_);
        wrapper.vectorOut_->insert(wrapper.vectorOut_->end(), data, data + bytes);
    }
    return wrapper.pace(bytes) ? bytes : 0;
}

}  // namespace gx
