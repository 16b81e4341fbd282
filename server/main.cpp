// gamecore-server: the sample servers of the demo and the integration tests, loopback only.
//   gamecore-server MODE [options]     MODE is one of the table below
// Every mode prints "listening on HOST:PORT" as its first line of standard output once it
// accepts connections, and runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "server/game_server.h"
#include "server/http_server.h"

namespace {

// One table row ties a mode word on the command line to its help line and its entry point. main
// compares argv[1] with name, and the integer that run returns becomes the process's exit status,
// so each entry must return a proper exit code.
struct Mode {
    const char* name;
    const char* summary;
    const char* usage;
    int (*run)(int argc, char** argv);   // argv[0] is the mode
};

// Blocks until the process is asked to stop. The signals are blocked in every thread (they are
// created after this mask is set) and taken here.
void waitForStopSignal(const sigset_t& signals) {
    // sigwait needs its signals blocked beforehand. One that arrives between blocking and this
    // call stays pending and is taken here at once, so an early stop request is not lost.
    int signal = 0;
    sigwait(&signals, &signal);
}

// Must run before the server creates a thread, because new threads inherit the creator's mask.
// Otherwise a server thread could receive SIGINT with its default action, which ends the process
// before server.stop() runs. The returned set is the one to wait on.
sigset_t blockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// False means the file could not be opened, and out is then left as it was. An empty file counts
// as success and gives an empty string.
bool readFile(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

const char kGameUsage[] =
    "usage: gamecore-server game [options]\n"
    "  --port N               port to listen on; 0 picks a free one (default 0)\n"
    "  --host ADDR            127.0.0.1 (default) or ::1\n"
    "  --on-connect CMDS      commands run for every new connection, separated by ';'\n"
    "  --script FILE          more such commands, one per line, run after --on-connect\n"
    "  --on-login CMDS        commands run on a connection once its login is accepted\n"
    "  --disconnect-after N   close every connection after N packets\n"
    "  --account USER:PASS    an account that may log in (repeatable; default demo:demo and ada:secret)\n"
    "Commands: send ID [TEXT], chat CHANNEL FROM TEXT, sendhex ID HEX, rawhex HEX, zsend ID TEXT,\n"
    "  zsendhex ID HEX, burst N ID SIZE, split N ID SIZE MS, zbomb ID SIZE, zcorrupt ID,\n"
    "  oversized TOTAL, badlen TOTAL,"
    " hold, release, limit N, wait MS, close.\nClients may send them too (packet id 5).\n";

// Returns 2 for a bad command line, 1 when the server does not start and 0 after help or a
// requested stop.
int runGame(int argc, char** argv) {
    gamecore_server::GameServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Null when the option is the last argument. The null test comes after --help, the one
        // option that takes no value.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!std::strcmp(arg, "--help")) {
            std::fputs(kGameUsage, stdout);
            return 0;
        }
        if (!value) {
            std::fprintf(stderr, "game: %s needs a value\n%s", arg, kGameUsage);
            return 2;
        }
        // Steps over the value so that it is not parsed as an option. With "game --port 8080
        // --host ::1", i goes from 1 to 2 here and the loop moves it to 3, which is --host.
        ++i;
        if (!std::strcmp(arg, "--port")) {
            char* end = nullptr;
            long port = std::strtol(value, &end, 10);
            // strtol stops at the first character it cannot use, so "80x" leaves end at 'x' and is
            // refused. The range is checked while the number is still a long: cast first, 65536
            // would wrap to 0 and ask for a free port.
            if (*end || port < 0 || port > 65535) {
                std::fprintf(stderr, "game: bad port '%s'\n", value);
                return 2;
            }
            options.port = static_cast<uint16_t>(port);
        } else if (!std::strcmp(arg, "--host")) {
            options.host = value;
        } else if (!std::strcmp(arg, "--on-connect")) {
            // Repeated options add up: "hold" followed by "close" gives "hold;close", and the
            // first one gets no leading separator.
            options.onConnect += std::string(options.onConnect.empty() ? "" : ";") + value;
        } else if (!std::strcmp(arg, "--on-login")) {
            options.onLogin += std::string(options.onLogin.empty() ? "" : ";") + value;
        } else if (!std::strcmp(arg, "--script")) {
            std::string text;
            if (!readFile(value, text)) {
                std::fprintf(stderr, "game: cannot read '%s'\n", value);
                return 2;
            }
            options.onConnect += "\n" + text;
        } else if (!std::strcmp(arg, "--account")) {
            options.accounts.push_back(value);
        } else if (!std::strcmp(arg, "--disconnect-after")) {
            options.disconnectAfter = std::atoi(value);
        } else {
            std::fprintf(stderr, "game: unknown option '%s'\n%s", arg, kGameUsage);
            return 2;
        }
    }
    sigset_t signals = blockStopSignals();
    gamecore_server::GameServer server(options);
    if (!server.start()) return 1;
    const bool v6 = options.host == "::1";
    std::printf("listening on %s%s%s:%u\n", v6 ? "[" : "", options.host.c_str(), v6 ? "]" : "",
                static_cast<unsigned>(server.port()));
    // Standard output is usually fully buffered when it goes to a pipe. Without the flush, a
    // program waiting for this line would not see it while the process sleeps in sigwait.
    std::fflush(stdout);
    waitForStopSignal(signals);
    server.stop();
    return 0;
}

// One row per mode.
const Mode kModes[] = {
    {"game", "the framed TCP game protocol", kGameUsage, runGame},
    {"http", "the update server: a directory over HTTP, byte ranges, form posts",
     gamecore_server::kHttpUsage, gamecore_server::runHttpMode},
};

void printHelp(FILE* out) {
    std::fputs("usage: gamecore-server MODE [options]   (gamecore-server MODE --help)\nmodes:\n", out);
    for (const Mode& mode : kModes) std::fprintf(out, "  %-8s %s\n", mode.name, mode.summary);
}

}  // namespace

int main(int argc, char** argv) {
    // argc is tested first, so argv[1] is not examined when it is missing. No argument counts as a
    // mistake (help on stderr, status 2), while asking for help succeeds (stdout, status 0).
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        printHelp(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    if (!std::strcmp(argv[1], "--version")) {
        std::printf("gamecore-server %s\n", GAMECORE_VERSION);
        return 0;
    }
    for (const Mode& mode : kModes) {
        // Shifting by one makes the mode word argv[0]: "gamecore-server game --port 0" reaches
        // runGame with argc 3 and its options starting at argv[1].
        if (!std::strcmp(argv[1], mode.name)) return mode.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "gamecore-server: unknown mode '%s'\n", argv[1]);
    printHelp(stderr);
    return 2;
}
