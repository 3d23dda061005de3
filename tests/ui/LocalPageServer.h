// A temporary folder and a page server on the loopback for the UI tests: a
// Python script given by the test, run as a child process that prints its
// port and then serves until the test ends it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// A folder of its own under /tmp, removed with what it holds when this goes.
class TTempDir {
public:
    TTempDir() {
        char name[] = "/tmp/korvane-test-XXXXXX";
        if (mkdtemp(name) != nullptr) path_ = name;
    }
    ~TTempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The server as a child process, ended when this goes. The script gets its
// lifetime in seconds as its argument, so it stops by itself even if the test dies.
class TPageServer {
public:
    static constexpr int kLifetimeSeconds = 90;

    TPageServer(const std::filesystem::path& dir, const char* script) {
        const std::filesystem::path file = dir / "pages.py";
        std::ofstream(file) << script;
        const std::string lifetime = std::to_string(kLifetimeSeconds);
        gchar* argv[] = {const_cast<gchar*>("python3"), const_cast<gchar*>(file.c_str()),
                         const_cast<gchar*>(lifetime.c_str()), nullptr};
        int out = -1;
        if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &pid_,
                                      nullptr, &out, nullptr, nullptr)) {
            return;
        }
        std::string line;
        char c = 0;
        while (read(out, &c, 1) == 1 && c != '\n') line += c;
        close(out);
        port_ = std::atoi(line.c_str());
    }
    ~TPageServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    TPageServer(const TPageServer&) = delete;
    TPageServer& operator=(const TPageServer&) = delete;
    bool Running() const { return port_ > 0; }
    int Port() const { return port_; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    GPid pid_ = 0;
    int port_ = 0;
};
