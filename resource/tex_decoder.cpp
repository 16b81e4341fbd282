/*
 * Decodes images on one worker thread and reports the results on the main thread. A submitted
 * request gets an id, enters the live map and goes through the request ring, or the backlog when
 * that is full, to the worker, which decodes its sources and passes it on through the result ring.
 * The per-frame update takes finished requests from there, calls their listeners and returns the
 * request objects to a pool. The live map holds each request until delivery, which lets shutdown
 * free them wherever they wait.
 */
#include "resource/tex_decoder.h"

#include <unistd.h>

#include <cassert>
#include <utility>

#include "engine/base/log.h"
#include "engine/core/director.h"
#include "engine/core/scheduler.h"
#include "engine/render/image.h"

namespace gx {
namespace {

TexDecoder* g_decoder = nullptr;

// Between the resource service (which stops last) and its managers.
constexpr int kTexDecoderOrder = 200;

void bindBytes(ByteBuffer& buffer, const unsigned char* data, unsigned int size) {
    if (data && size) {
        buffer.init(data, size);
    } else {
        buffer.destroy();
    }
}

// The 16-bit preference a decode mode gives the colour image.
void applyMode(Image& image, unsigned char mode, bool hasAlphaImage) {
    if (mode == kDecodeKeep32Bit) {
        image.setPrefer16Bit(false);
        image.setPrefer16BitTexture(true);
    } else if (mode == kDecodeTo16BitWithoutAlpha) {
        image.setPrefer16Bit(!hasAlphaImage);
    } else {
        image.setPrefer16Bit(true);
    }
}

// Colour plus separate alpha: the alpha image is decoded too and, unless it is ETC (whose alpha
// stays a texture of its own), merged into the colour image; it is attached either way.
bool decodeWithAlpha(Image& image, const SrcImageInfo& source) {
    image.setHasExtendedAlpha(true);
    if (!image.initWithImageData(source.data.contents(), source.data.size())) return false;
    Image* alpha = new Image();
    bool ok = alpha->initWithImageData(source.alphaData.contents(), source.alphaData.size());
    // An ETC alpha image skips the merge and leaves ok true, so it still reaches the attach step
    // below.
    if (ok && alpha->getFileType() != Image::Format::ETC) ok = image.mergeAlpha(*alpha);
    if (ok) image.setAlphaImage(alpha);
    // Drops the reference from new on success and failure alike; after a successful attach the
    // colour image has to hold its own.
    alpha->release();
    return ok;
}

long long resultPixels(const std::vector<TextureDecoderResult>& results) {
    long long pixels = 0;
    for (const TextureDecoderResult& result : results) pixels += static_cast<long long>(result.width) * result.height;
    return pixels;
}

void releaseImages(std::vector<TextureDecoderResult>& results) {
    for (TextureDecoderResult& result : results) {
        if (result.image) result.image->release();
        result.image = nullptr;
    }
}

// Pages times page size, shifted right by 20, gives megabytes: 1048576 pages of 4096 bytes give
// 4096. The product is formed in long long because a 32-bit long would overflow. A failed sysconf
// query gives 0.
long totalMemoryMegabytes() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<long>((static_cast<long long>(pages) * pageSize) >> 20) : 0;
}

}  // namespace

// ---- the singleton ----

TexDecoder* TexDecoder::sharedTexDecoder() {
    // The result of new is not stored here because the constructor sets g_decoder itself.
    if (!g_decoder) new TexDecoder();
    return g_decoder;
}

TexDecoder* TexDecoder::getInstanceIfExists() { return g_decoder; }

void TexDecoder::destroyInstance() {
    if (!g_decoder) return;
    TexDecoder* decoder = g_decoder;
    // Stops while g_decoder is still set. The destructor calls Stop again, which then finds no
    // thread to join and empty containers.
    decoder->Stop();
    g_decoder = nullptr;
    decoder->release();
}

TexDecoder::TexDecoder() {
    assert(!g_decoder && "TexDecoder:Attempted to allocate a second instance of a singleton.");
    g_decoder = this;
}

TexDecoder::~TexDecoder() {
    Stop();
    if (g_decoder == this) g_decoder = nullptr;
}

// ---- submitting (main thread) ----

void TexDecoder::BeginMultiDecode(int count) {
    builder_.clear();
    builder_.resize(count > 0 ? static_cast<size_t>(count) : 0);
    builderOpen_ = true;
}

// The bytes are copied (aligned) into the source, so the request does not depend on them.
void TexDecoder::AppendMultiDecode(int index, const char* name, const unsigned char* data, unsigned int size,
                                   const unsigned char* alphaData, unsigned int alphaSize) {
    if (!builderOpen_ || index < 0 || static_cast<size_t>(index) >= builder_.size()) {
        GXLOGE("TexDecoder: image %d of %s is outside the open request", index, name ? name : "");
        return;
    }
    SrcImageInfo& source = builder_[static_cast<size_t>(index)];
    source.name = name;
    bindBytes(source.data, data, size);
    bindBytes(source.alphaData, alphaData, alphaSize);
    source.data.align();
    source.alphaData.align();
}

unsigned int TexDecoder::EndMultiDecode(DecodeProtocol* listener, unsigned char mode) {
    // The submission swaps the builder's sources out. An index that was never appended stays an
    // empty source, which fails to decode and makes the whole request report false.
    unsigned int id = DecodeMultiTextureAsync(builder_, listener, mode);
    builder_.clear();
    builderOpen_ = false;
    return id;
}

unsigned int TexDecoder::DecodeOneTextureAsync(const char* name, const unsigned char* data, unsigned int size,
                                               const unsigned char* alphaData, unsigned int alphaSize,
                                               DecodeProtocol* listener, unsigned char mode) {
    std::vector<SrcImageInfo> sources(1);
    sources[0].name = name;
    bindBytes(sources[0].data, data, size);
    bindBytes(sources[0].alphaData, alphaData, alphaSize);
    return DecodeMultiTextureAsync(sources, listener, mode);
}

unsigned int TexDecoder::DecodeMultiTextureAsync(std::vector<SrcImageInfo>& sources, DecodeProtocol* listener,
                                                 unsigned char mode) {
    // The request may come from the pool, so every field is set again here. This must be finished
    // before the ring write below, since the worker may start on the request as soon as it is
    // written.
    Request* request = takeRequest();
    request->results.resize(sources.size());
    for (TextureDecoderResult& result : request->results) result.image = new Image();
    request->sources.swap(sources);
    sources.clear();
    request->aborted.store(false, std::memory_order_relaxed);
    request->id = ++nextId_;
    request->mode = mode;
    request->status = Request::kWaiting;
    request->nextSource = 0;
    request->pixels = 0;
    request->listener = listener;
    request->allOk = true;
    live_[request->id] = request;
    // Behind a backlog the request waits its turn, so requests reach the worker in order.
    if (!backlog_.empty() || !requests_.TryWrite(request)) backlog_.push_back(request);
    workerSignal_.notifyIfWaiting();
    return request->id;
}

// Only sets a flag. The request still travels to delivery, where it is recycled without a listener
// call; if the worker has already begun it, the remaining images are decoded all the same.
void TexDecoder::AbortDecode(unsigned int id) {
    auto found = live_.find(id);
    if (found != live_.end()) found->second->aborted.store(true, std::memory_order_release);
}

TexDecoder::Request* TexDecoder::takeRequest() {
    if (pool_.empty()) return new Request();
    Request* request = pool_.back();
    pool_.pop_back();
    return request;
}

// Releases the images before the results are cleared, as the vector holds plain pointers and would
// leak them. Clearing also means the next user starts with zero width and height, which the pixel
// counts rely on.
void TexDecoder::recycle(Request* request) {
    releaseImages(request->results);
    request->sources.clear();
    request->results.clear();
    request->status = Request::kWaiting;
    request->nextSource = 0;
    request->mode = 0;
    request->pixels = 0;
    request->aborted.store(false, std::memory_order_relaxed);
    request->listener = nullptr;
    request->allOk = true;
    pool_.push_back(request);
}

void TexDecoder::destroyRequest(Request* request) {
    releaseImages(request->results);
    delete request;
}

void TexDecoder::moveBacklog() {
    while (!backlog_.empty() && requests_.TryWrite(backlog_.front())) backlog_.pop_front();
    workerSignal_.notifyIfWaiting();
}

// ---- the worker ----

void TexDecoder::Start() {
    // The stopped_ check keeps a view set after shutdown from starting a new thread.
    if (worker_.joinable() || stopped_) return;
    worker_ = std::thread([this] { threadFun(); });
}

void TexDecoder::threadFun() {
    for (;;) {
        // Sleeps until there is a request or a stop. Stop is tested first after waking, so
        // requests still queued at shutdown are not decoded.
        workerSignal_.waitUntil([this] { return stop_.load(std::memory_order_acquire) || !requests_.IsEmpty(); });
        if (stop_.load(std::memory_order_acquire)) return;
        Request* request = nullptr;
        while (requests_.Read(request)) {
            if (!request->aborted.load(std::memory_order_acquire)) runDecode(*request);
            // The worker is the only writer of the result ring, so once there is room nobody else
            // can take it and the write below succeeds.
            resultRoom_.waitUntil([this] { return stop_.load(std::memory_order_acquire) || !results_.IsFull(); });
            if (stop_.load(std::memory_order_acquire)) return;   // Stop() frees it through the live map
            results_.TryWrite(request);
            if (stop_.load(std::memory_order_acquire)) return;
        }
    }
}

// Works through the sources by nextSource and marks the request done after the last one. A request
// without sources is done at once, with allOk still true.
void TexDecoder::runDecode(Request& request) {
    while (request.status < Request::kDone) {
        if (request.nextSource < static_cast<int32_t>(request.sources.size())) {
            size_t index = static_cast<size_t>(request.nextSource++);
            TextureDecoderResult& result = request.results[index];
            bool ok = false;
            // The total is checked before each image, so the one that crosses the limit is still
            // decoded. With 2048 x 2048 images of 4194304 pixels, sixteen reach 67108864 and the
            // seventeenth is refused. A failed image adds nothing because its size stays 0.
            if (request.pixels < kMaxRequestPixels) {
                ok = DecodeImageImpl(request.sources[index], result, request.mode);
                request.pixels += static_cast<long long>(result.width) * result.height;
            } else {
                GXLOGE("TexDecoder: request %u has more than %lld pixels; image %zu is not decoded", request.id,
                       kMaxRequestPixels, index);
                result.ok = false;
            }
            request.allOk = request.allOk && ok;
        } else {
            request.nextSource = 0;
            request.status = Request::kDone;
        }
    }
}

// Runs without touching decoder state, which is why it can be static. Width and height are written
// only on success, and a source with neither buffer filled fails.
bool TexDecoder::DecodeImageImpl(const SrcImageInfo& source, TextureDecoderResult& result, unsigned char mode) {
    result.ok = false;
    Image* image = result.image;
    if (!image) return false;
    bool hasColour = !source.data.empty();
    bool hasAlpha = !source.alphaData.empty();
    applyMode(*image, mode, hasAlpha);
    bool decoded = false;
    if (hasColour && hasAlpha) {
        decoded = decodeWithAlpha(*image, source);
    } else if (hasColour || hasAlpha) {
        // With only one buffer filled, that one is decoded as the main image, even if it is the
        // alpha buffer.
        const ByteBuffer& bytes = hasColour ? source.data : source.alphaData;
        decoded = image->initWithImageData(bytes.contents(), bytes.size());
    }
    if (!decoded || image->getWidth() <= 0 || image->getHeight() <= 0) return false;
    result.width = image->getWidth();
    result.height = image->getHeight();
    result.ok = true;
    // Comes last, so a separate alpha has been merged before the colour depth is reduced.
    if (image->isPrefer16Bit()) image->convertTo16Bit();   // only RGBA8888 and RGB888 convert
    return true;
}

// ---- delivery (main thread) ----

void TexDecoder::update(float dt) {
    (void)dt;
    if (!memoryLogged_) {
        memoryLogged_ = true;
        GXLOG("total memory %d", static_cast<int>(totalMemoryMegabytes()));
    }
    framePixels_ = 0;
    frameRequests_ = 0;
    Request* request = nullptr;
    // Both budgets are checked before a request is taken, so the last one may overshoot. After two
    // requests of 2097152 pixels each the sum equals kPixelsPerFrame and the third waits for the
    // next frame. Aborted requests count as well.
    while (frameRequests_ < kRequestsPerFrame && framePixels_ < kPixelsPerFrame && results_.Read(request)) {
        ++frameRequests_;
        deliver(request);
    }
    // The reads above may have made room for a worker waiting on a full result ring.
    resultRoom_.notifyIfWaiting();
    moveBacklog();
}

void TexDecoder::deliver(Request* request) {
    // A listener may abort other requests or submit new ones; this one is off the live map first.
    live_.erase(request->id);
    if (!request->aborted.load(std::memory_order_acquire) && request->listener) {
        request->listener->setDecodeData(request->results, request->allOk);
    }
    framePixels_ += resultPixels(request->results);
    // The images are released here, right after the listener returns, and the request object
    // becomes available for reuse.
    recycle(request);
}

// The flag is set before both notifications, since the worker may be asleep on either signal.
// Requests are freed only after the join, when no other thread can be using them.
void TexDecoder::Stop() {
    stopped_ = true;
    stop_.store(true, std::memory_order_release);
    workerSignal_.notify();
    resultRoom_.notify();
    if (worker_.joinable()) worker_.join();
    // Every request is in the live map, wherever it waits (backlog, either ring, the worker).
    Request* ignored = nullptr;
    // Empties the rings without freeing anything: these pointers are also in the live map, and
    // freeing them here would delete them twice.
    while (requests_.Read(ignored)) {
    }
    while (results_.Read(ignored)) {
    }
    backlog_.clear();
    for (auto& entry : live_) destroyRequest(entry.second);
    live_.clear();
    for (Request* pooled : pool_) destroyRequest(pooled);
    pool_.clear();
    builder_.clear();
    builderOpen_ = false;
}

// ---- joining the director ----

void installTexDecoder() {
    Director::Service service;
    service.name = "TexDecoder";
    service.order = kTexDecoderOrder;
    service.start = [] {
        Director* director = Director::getInstance();
        TexDecoder* decoder = TexDecoder::sharedTexDecoder();
        director->getScheduler()->scheduleUpdate(decoder, kPrioritySystem, false);
        // The hook looks the decoder up when it runs instead of capturing the pointer, which could
        // be gone by then.
        director->addViewSetHook([] {
            if (TexDecoder* current = TexDecoder::getInstanceIfExists()) current->Start();
        });
        if (director->getOpenGLView()) decoder->Start();
    };
    service.stop = [] {
        if (TexDecoder* decoder = TexDecoder::getInstanceIfExists()) {
            // Unscheduled before it is destroyed, so the scheduler is not left updating a released
            // decoder.
            if (Director::exists()) Director::getInstance()->getScheduler()->unscheduleUpdate(decoder);
        }
        TexDecoder::destroyInstance();
    };
    Director::registerService(std::move(service));
}

}  // namespace gx
