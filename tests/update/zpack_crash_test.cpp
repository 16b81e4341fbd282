// Crash safety for real: a child process changes a pack and flushes it twice, and is killed with
// SIGKILL at each write step it makes - before, in the middle of and after every write of data,
// backup, header and tables. After every kill the pack must open and hold exactly the entries of
// the last flush that finished (or of the one in progress, if its header had already landed),
// every one of them intact.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "pack_test_support.h"
#include "update/zpack/zpack.h"
#include "update/zpack/zpack_package.h"

using namespace packtest;

namespace {

using State = std::map<std::string, std::string>;

int g_killAt = 0;
int g_probeCalls = 0;

void killAtProbe() {
    if (++g_probeCalls == g_killAt) raise(SIGKILL);
}

State initialState() {
    return {{"a", repeatText("alpha ", 3000)}, {"b", noise(5000, 1)}, {"c", "charlie"}};
}

// The child's two rounds, each ending with a flush; after round k the pack holds states[k].
struct Round {
    std::map<std::string, std::string> puts;
    std::vector<std::string> removes;
};

std::vector<Round> rounds() {
    return {
        {{{"a", repeatText("alpha, replaced ", 4000)}, {"d", noise(70000, 2)}, {"e", "echo"}}, {"b"}},
        {{{"f", noise(200000, 3)}, {"c", repeatText("charlie again ", 900)}, {"g", "golf"}}, {"e"}},
    };
}

std::vector<State> expectedStates() {
    std::vector<State> states = {initialState()};
    for (const Round& round : rounds()) {
        State next = states.back();
        for (const auto& put : round.puts) next[put.first] = put.second;
        for (const std::string& name : round.removes) next.erase(name);
        states.push_back(next);
    }
    return states;
}

// Runs in the child: reports each finished flush on `report`, then ends with 0.
[[noreturn]] void runChild(const std::string& path, int report, int killAt) {
    g_killAt = killAt;
    zp::setWriteProbe(&killAtProbe);
    zp::IPackage* pack = zp::open(path.c_str());
    if (!pack) _exit(3);
    int finished = 0;
    for (const Round& round : rounds()) {
        for (const auto& put : round.puts) {
            if (!packtest::put(pack, put.first, put.second)) _exit(4);
        }
        for (const std::string& name : round.removes) pack->removeFile(name.c_str());
        pack->flush();
        char byte = static_cast<char>(++finished);
        if (write(report, &byte, 1) != 1) _exit(5);
    }
    zp::close(pack);
    _exit(0);
}

}  // namespace

TEST(PackCrash, EveryKillDuringUpdatesLeavesTheLastFinishedFlush) {
    TempDir dir;
    std::string path = dir.file("game.data");
    zp::IPackage* pack = zp::create(path.c_str());
    for (const auto& entry : initialState()) ASSERT_TRUE(put(pack, entry.first, entry.second));
    zp::close(pack);
    const std::string pristine = readAll(path);
    const std::vector<State> states = expectedStates();

    int kills = 0, restores = 0;
    for (int killAt = 1; killAt < 1000; ++killAt) {
        SCOPED_TRACE("killed at write step " + std::to_string(killAt));
        writeAll(path, pristine);
        unlink((path + ".bak").c_str());
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(report[0]);
            runChild(path, report[1], killAt);
        }
        close(report[1]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        int finished = 0;
        char byte = 0;
        while (read(report[0], &byte, 1) == 1) finished = byte;
        close(report[0]);
        bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "child status " << status;

        std::string image = readAll(path);
        bool flagged = image.size() > 56 && image[56] == 1;
        pack = zp::open(path.c_str());
        ASSERT_NE(pack, nullptr) << "the pack does not open";
        State now = contents(pack);
        zp::close(pack);
        bool atFinished = now == states[finished];
        bool atNext = finished + 1 < static_cast<int>(states.size()) && now == states[finished + 1];
        EXPECT_TRUE(atFinished || atNext) << "after " << finished << " finished flushes the pack holds "
                                          << now.size() << " entries that match no finished flush";
        if (flagged) {
            ++restores;
            EXPECT_TRUE(atFinished);
            EXPECT_FALSE(std::ifstream(path + ".bak").good());
        }
        if (!killed) {
            EXPECT_EQ(now, states.back());
            break;
        }
        ++kills;
    }
    EXPECT_GT(kills, 30);
    EXPECT_GT(restores, 10);   // many kills landed while the header was marked as updating
}
