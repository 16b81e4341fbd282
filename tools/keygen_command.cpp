// gamecore-tool keygen: makes the key pair of signed updates.
//
//   gamecore-tool keygen KEYFILE
//
// Writes the Ed25519 private key to KEYFILE (PEM, readable by its owner only; an existing file is
// never overwritten) and the public key to KEYFILE.pub (64 hex digits and a line feed), and
// prints the public key. The private key signs the version description (gamecore-tool version
// --sign KEYFILE); the public key goes into the game (VersionManager:SetUpdatePublicKey).
// Exit codes: 0 done, 1 a file could not be written, 2 the command line is wrong.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/tool_io.h"
#include "update/update_signature.h"

namespace {

const char kUsageText[] = "usage: gamecore-tool keygen KEYFILE\n"
                          "  Writes a new Ed25519 private key to KEYFILE (never over an existing file) and its\n"
                          "  public key to KEYFILE.pub; prints the public key.\n";

// Created for its owner only, and only when it does not exist yet.
bool writePrivateKey(const std::string& path, const std::string& pem, std::string& error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = ::write(fd, pem.data(), pem.size()) == static_cast<ssize_t>(pem.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok) error = path + ": write error";
    return ok;
}

}  // namespace

// argv[0] is "keygen".
int runKeygenCommand(int argc, char** argv) {
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "help"))) {
        std::fputs(kUsageText, stdout);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs(kUsageText, stderr);
        return 2;
    }
    const std::string keyFile = argv[1];
    std::string pem, publicHex, error;
    if (!gx::update::makeKeyPair(pem, publicHex)) {
        std::fprintf(stderr, "gamecore-tool keygen: OpenSSL could not make an Ed25519 key\n");
        return 1;
    }
    const std::string publicLine = publicHex + "\n";
    if (!writePrivateKey(keyFile, pem, error) ||
        !tool::writeWholeFile(keyFile + ".pub", reinterpret_cast<const unsigned char*>(publicLine.data()),
                              publicLine.size(), error)) {
        std::fprintf(stderr, "gamecore-tool keygen: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", publicHex.c_str());
    return 0;
}
