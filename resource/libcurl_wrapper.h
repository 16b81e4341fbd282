// One HTTP transfer through the libcurl easy interface: a GET whose body goes to memory or to a
// write callback (downloads append to a file, resumed with a byte range), or a multipart form
// post of text fields and files. TLS goes through OpenSSL with certificate and host verification
// on.
//
// A wrapper lives for one transfer: Init, then the setters, then SendRequest, which releases the
// handle. Everything runs on the thread that performs the transfer except Cancel, which any
// thread may call while SendRequest runs.
//
// Design note: a cancellation from another thread must not touch the easy handle, which libcurl
// does not allow while a transfer is in progress. Cancel only sets a flag (and so does an abort
// flag given by the owner); the transfer's own progress and write callbacks, which libcurl calls
// between its internal steps, read it and end the transfer. The write callback also holds a
// limited transfer to its speed limit, which may change while the transfer runs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct curl_slist;
struct curl_mime;

namespace gx {

class LibcurlWrapper {
public:
    // fn(context, bytes received since the last report, total to receive); non-zero stops.
    using ProgressFunc = unsigned long (*)(void* context, unsigned long amount, unsigned long total);
    // fn(data, size, count, context) -> items taken; fewer than count stops the transfer.
    using WriteFunc = unsigned long (*)(void* data, unsigned long size, unsigned long count, void* context);

    // Process-wide set-up and tear-down of libcurl. globalInit may be called more than once (only
    // the first call does anything); globalCleanup only once no transfer runs any more.
    // The resource service calls them when it is created and destroyed, on the main thread.
    static void globalInit();
    static void globalCleanup();
    static bool globalReady();

    LibcurlWrapper();
    virtual ~LibcurlWrapper();
    LibcurlWrapper(const LibcurlWrapper&) = delete;
    LibcurlWrapper& operator=(const LibcurlWrapper&) = delete;

    // Creates the handle. With connectTimeoutMs > 0 the connect and overall time-outs are set
    // (timeoutMs 0 = no overall limit) and connections are not reused.
    virtual bool Init(int connectTimeoutMs, int timeoutMs);
    // Performs the transfer: a form post when fields or files were added, else a GET. The body
    // goes to the write callback if set, else to `stringOut`, else to `vectorOut` (either may be
    // null). True only for a completed transfer answered 200 or 206. Releases the handle.
    virtual bool SendRequest(const char* url, const std::map<std::string, std::string>& fields, std::string* stringOut,
                             std::vector<char>* vectorOut);
    // A file part named `field` whose contents are read from `path`. False before Init, or when
    // the file cannot be used (the post then fails rather than go out without it).
    bool AddFile(const std::string& path, const std::string& field);

    void setProgressFunc(ProgressFunc fn, void* context);
    // Asks for the bytes from `resumeFrom` on ("N-") and lifts the overall time-out.
    void setWriteFunc(WriteFunc fn, unsigned long resumeFrom, void* context);
    // The transfer fails once its body passes `maxBytes` (0: no limit); `limitName` names the
    // setting in the log line. After Init.
    void setMaxBodyBytes(uint64_t maxBytes, const char* limitName);
    bool BodyWasTooLarge() const { return bodyTooLarge_; }
    // KiB per second; 0 or less lifts the limit. May be called from any thread during a transfer.
    void setSpeedLimit(int kib);
    // Ends a transfer in progress (any thread); the transfer then fails.
    void Cancel();
    // Another flag that ends the transfer once set (for example the owning task's cancel flag).
    void setAbortFlag(const std::atomic<bool>* flag) { abortFlag_ = flag; }

    const char* GetErrorText() const { return errorText_; }
    long GetResponseCode() const { return responseCode_; }
    bool IsInitialised() const { return initialised_; }

private:
    // libcurl's callbacks (int64_t is curl_off_t on the platforms we build for).
    static int progressTrampoline(void* self, int64_t dltotal, int64_t dlnow, int64_t ultotal, int64_t ulnow);
    static size_t writeTrampoline(char* data, size_t size, size_t count, void* self);
    bool shouldStop() const;
    bool pace(size_t bytes);
    void reserveForBody(std::vector<char>& body) const;
    void reportProgress(int64_t received, int64_t total, bool force);
    void applyStallLimits(int connectTimeoutMs);
    void logLimit(const char* url, int code);
    void release();

    bool initialised_ = false;
    char errorText_[256] = "No Error";   // libcurl's error buffer (CURL_ERROR_SIZE)
    void* handle_ = nullptr;             // the easy handle (CURL*)
    curl_mime* form_ = nullptr;
    bool formBroken_ = false;            // a file part could not be added
    curl_slist* headers_ = nullptr;
    std::string* stringOut_ = nullptr;
    std::vector<char>* vectorOut_ = nullptr;

    ProgressFunc progressFn_ = nullptr;
    void* progressContext_ = nullptr;
    double lastReceived_ = 0;            // received-so-far at the last report
    int64_t lastTotal_ = 0;
    std::chrono::steady_clock::time_point lastReport_{};
    WriteFunc writeFn_ = nullptr;
    void* writeContext_ = nullptr;

    std::atomic<bool> cancelled_{false};
    const std::atomic<bool>* abortFlag_ = nullptr;
    std::atomic<int64_t> speedLimit_{0};   // bytes per second; 0 = none
    int64_t paceLimit_ = 0;                 // the limit the pacing below counts for
    std::chrono::steady_clock::time_point paceStart_{};
    int64_t paceBytes_ = 0;                 // received since paceStart_
    long responseCode_ = 0;
    long refusedStatus_ = 0;              // the status of an answer whose body was refused
    uint64_t maxBodyBytes_ = 0;           // 0: no limit
    std::string maxBodyName_;
    uint64_t bodyBytes_ = 0;              // received in this transfer
    bool bodyTooLarge_ = false;
    int lowSpeedBytes_ = 0;               // the stall limits this transfer runs under, for the log
    int lowSpeedSeconds_ = 0;
};

}  // namespace gx
