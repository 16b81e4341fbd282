// Shared pieces of the network tests: a callback that records what a connection reports, the
// three variants by number, pumping a connection until something happened, and an in-process
// game server on a free loopback port.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/net_callback.h"
#include "net/network0.h"
#include "net/network1.h"
#include "net/network2.h"
#include "server/game_server.h"
#include "../support/time_scale.h"

namespace nettest {

struct Event {
    enum Kind { Recv, Connect, Disconnect } kind;
    uint16_t id = 0;
    bool flag = false;        // compressed (Recv) or ok (Connect)
    std::string body;
};

// What the callback saw. Shared because the connection owns and deletes the callback.
struct Record {
    std::vector<Event> events;                   // main thread only
    std::function<void(const Event&)> onEvent;   // runs inside the callback, main thread
    mutable std::mutex logMutex;
    std::vector<std::string> logs;               // any thread

    int count(Event::Kind kind) const {
        int n = 0;
        for (const Event& e : events) n += e.kind == kind;
        return n;
    }
    std::vector<Event> packets() const {
        std::vector<Event> out;
        for (const Event& e : events) {
            if (e.kind == Event::Recv) out.push_back(e);
        }
        return out;
    }
    bool logged(const std::string& part) const {
        std::lock_guard<std::mutex> lock(logMutex);
        for (const std::string& line : logs) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }
};

class RecordingCallback : public gx::INetCallback {
public:
    explicit RecordingCallback(std::shared_ptr<Record> record) : record_(std::move(record)) {}
    void onRecv(uint16_t id, bool compressed, const char* body, uint32_t length) override {
        add({Event::Recv, id, compressed, std::string(body, length)});
    }
    void onDisconnect() override { add({Event::Disconnect, 0, false, {}}); }
    void onConnect(bool ok) override { add({Event::Connect, 0, ok, {}}); }
    void log(const char* text) override {
        std::lock_guard<std::mutex> lock(record_->logMutex);
        record_->logs.emplace_back(text);
    }

private:
    void add(const Event& e) {
        record_->events.push_back(e);
        if (record_->onEvent) record_->onEvent(e);
    }
    std::shared_ptr<Record> record_;
};

inline std::unique_ptr<gx::INetwork> makeNetwork(int variant, std::shared_ptr<Record> record) {
    auto* callback = new RecordingCallback(std::move(record));
    switch (variant) {
        case 0: return std::make_unique<gx::Network0>(callback);
        case 1: return std::make_unique<gx::Network1>(callback);
        default: return std::make_unique<gx::Network2>(callback);
    }
}

// Updates every 2 ms until `done` holds or `ms` have passed; returns `done()`.
inline bool pumpUntil(gx::INetwork& net, const std::function<bool()>& done, int ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + gx::test::scaled(std::chrono::milliseconds(ms));
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        net.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Updates for `ms` whatever happens (to show that nothing more arrives).
inline void pumpFor(gx::INetwork& net, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        net.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

inline std::unique_ptr<gamecore_server::GameServer> startServer(const std::string& onConnect = "",
                                                                const std::string& host = "127.0.0.1",
                                                                int disconnectAfter = -1) {
    gamecore_server::GameServerOptions options;
    options.host = host;
    options.onConnect = onConnect;
    options.disconnectAfter = disconnectAfter;
    auto server = std::make_unique<gamecore_server::GameServer>(options);
    EXPECT_TRUE(server->start());
    return server;
}

// A client packet body of the codec's 's' fields.
inline std::string stringField(const std::string& text) {
    std::string out;
    out.push_back(static_cast<char>(text.size() >> 8));
    out.push_back(static_cast<char>(text.size()));
    return out + text;
}

inline const char* variantName(int variant) {
    static const char* names[] = {"Network0", "Network1", "Network2"};
    return names[variant];
}

}  // namespace nettest
