// The texture decoder: turns the compressed images of a sprite sheet (PNG, JPEG, PKM/ETC1, with an
// optional separate alpha image each) into engine images on a thread of its own, and hands them
// back on the main thread a few per frame, so that a burst of sheets does not stall rendering.
//
//   unsigned id = TexDecoder::sharedTexDecoder()->DecodeOneTextureAsync(name, data, size,
//                                                                      nullptr, 0, listener, mode);
//   ... later, in some frame's update(): listener->setDecodeData(results, allOk)
//
// A request holds all images of one sheet; its listener is told once, with one result per image
// in the order given, and `allOk` false when any image did not decode. The images in the results
// belong to the decoder and are released right after the call: a listener that keeps one retains
// it. The caller's bytes are borrowed (not copied) and must stay valid and unchanged until the
// request has been delivered or aborted. AbortDecode(id) guarantees the listener is not called.
//
// Delivery is throttled: at most kRequestsPerFrame requests per frame, and no further request once
// kPixelsPerFrame pixels have been delivered in that frame (a single large request still goes
// through alone), so texture uploads spread over frames.
//
// Lifecycle: created when the director initialises (a director service ordered between the
// resource service and its managers), updated every frame with the system priority, started when
// the view is set, stopped (worker joined, requests dropped unannounced) when the director is
// purged, before the resource service stops.
//
// Threads: everything here is main-thread only, except the worker inside. The hand-overs are two
// single-producer single-consumer rings (main thread -> worker, worker -> main thread). A full
// request ring never loses a request: the main thread keeps a backlog and moves it on each frame;
// a worker whose result ring is full waits for the main thread to drain it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/base/ref.h"
#include "foundation/byte_buffer.h"
#include "resource/handover_ring.h"
#include "resource/worker_signal.h"

namespace gx {

class Image;

// One image to decode. The name points at the caller's text (not copied); both buffers borrow
// the caller's bytes. An empty alpha buffer means the image has no separate alpha image.
struct SrcImageInfo {
    const char* name = nullptr;
    ByteBuffer data;
    ByteBuffer alphaData;
};

// What one image became. `image` is made when the request is submitted and owned by the result
// (released after delivery); when `ok` it is decoded, with its separate alpha image attached
// (getAlphaImage()) when the source had one.
struct TextureDecoderResult {
    int32_t width = 0;
    int32_t height = 0;
    Image* image = nullptr;
    bool ok = false;
};

// The completion interface, called on the main thread.
class DecodeProtocol {
public:
    virtual ~DecodeProtocol() = default;
    virtual void setDecodeData(std::vector<TextureDecoderResult>& results, bool ok) = 0;
};

// Decode modes: the image's 16-bit preference.
enum TexDecodeMode : unsigned char {
    kDecodeTo16BitWithoutAlpha = 0,   // converted to 16 bits only when there is no alpha image
    kDecodeKeep32Bit = 1,             // never converted; textures made from it upload 16-bit
    kDecodeTo16Bit = 2,               // always converted (2 and every other value)
};

struct TextureDecoderRequestInfo {
    enum Status : int32_t { kWaiting = 0, kDone = 1 };

    std::vector<SrcImageInfo> sources;
    std::vector<TextureDecoderResult> results;   // one per source, same order
    int32_t status = kWaiting;
    int32_t nextSource = 0;
    uint32_t id = 0;
    unsigned char mode = 0;
    long long pixels = 0;   // decoded so far
    std::atomic<bool> aborted{false};   // written by the main thread, read by the worker
    DecodeProtocol* listener = nullptr;
    bool allOk = true;
};

class TexDecoder : public Ref {
public:
    static constexpr int kRequestRingSlots = 1024;
    static constexpr int kResultRingSlots = 1024;
    static constexpr int kRequestsPerFrame = 5;
    static constexpr long long kPixelsPerFrame = 0x400000;   // 4 194 304
    // One request decodes at most this many pixels (16 pages of 2048 x 2048); the sources past
    // it fail, so a hostile sheet naming one small, well-compressed huge image many times cannot
    // run the process out of memory.
    static constexpr long long kMaxRequestPixels = 0x4000000;

    // The decoder, created on first use (the director's initialisation creates it).
    static TexDecoder* sharedTexDecoder();
    static TexDecoder* getInstanceIfExists();
    // Stops the decoder and drops the singleton's reference (the director's purge does this).
    static void destroyInstance();

    // One instance per process: a second construction is a programming error.
    TexDecoder();
    ~TexDecoder() override;

    // The builder of a request with several images: Begin, one Append per index, End.
    void BeginMultiDecode(int count);
    void AppendMultiDecode(int index, const char* name, const unsigned char* data, unsigned int size,
                           const unsigned char* alphaData, unsigned int alphaSize);
    unsigned int EndMultiDecode(DecodeProtocol* listener, unsigned char mode);

    // Takes the sources over (the vector is left empty) and returns the request id (never 0).
    unsigned int DecodeMultiTextureAsync(std::vector<SrcImageInfo>& sources, DecodeProtocol* listener,
                                         unsigned char mode);
    unsigned int DecodeOneTextureAsync(const char* name, const unsigned char* data, unsigned int size,
                                       const unsigned char* alphaData, unsigned int alphaSize,
                                       DecodeProtocol* listener, unsigned char mode);
    // The request's listener is not called; unknown or delivered ids are ignored.
    void AbortDecode(unsigned int id);

    void Start();            // the worker thread; no effect when running or stopped
    void Stop();             // joins the worker and drops every request unannounced; terminal
    void update(float dt);   // the per-frame delivery; dt is not used

    bool IsStarted() const { return worker_.joinable(); }
    size_t GetLiveRequestCount() const { return live_.size(); }
    size_t GetBacklogCount() const { return backlog_.size(); }
    int GetFinishedRequestCount() const { return results_.Count(); }   // decoded, not yet delivered
    size_t GetPooledRequestCount() const { return pool_.size(); }
    long long GetPixelsDeliveredThisFrame() const { return framePixels_; }
    int GetRequestsDeliveredThisFrame() const { return frameRequests_; }

    // One image, as the worker decodes it (also usable on its own, e.g. by benchmarks).
    static bool DecodeImageImpl(const SrcImageInfo& source, TextureDecoderResult& result, unsigned char mode);

private:
    using Request = TextureDecoderRequestInfo;

    Request* takeRequest();
    void recycle(Request* request);
    void destroyRequest(Request* request);
    void moveBacklog();
    void deliver(Request* request);
    void threadFun();
    static void runDecode(Request& request);

    std::atomic<bool> stop_{false};
    bool stopped_ = false;
    std::thread worker_;
    WorkerSignal workerSignal_;   // the worker sleeps here
    WorkerSignal resultRoom_;     // a worker facing a full result ring sleeps here
    uint32_t nextId_ = 0;
    std::unordered_map<uint32_t, Request*> live_;
    HandoverRing<Request*> requests_{kRequestRingSlots};
    HandoverRing<Request*> results_{kResultRingSlots};
    std::deque<Request*> backlog_;   // requests that did not fit into the request ring
    std::vector<SrcImageInfo> builder_;
    bool builderOpen_ = false;
    std::vector<Request*> pool_;
    bool memoryLogged_ = false;
    long long framePixels_ = 0;
    int frameRequests_ = 0;
};

// Registers the decoder as a director service (done by installResourceService()).
void installTexDecoder();

}  // namespace gx
