// The browser views keep their session under the XDG data and cache homes
// and save downloads where the config home's user-dirs file says: a test
// run's views keep theirs in a folder of the run, removed at its end, not in
// the user's.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <system_error>

class TPrivateXdgHomes {
public:
    TPrivateXdgHomes() {
        char name[] = "/tmp/korvane-test-home-XXXXXX";
        if (mkdtemp(name) == nullptr) return;
        path_ = name;
        setenv("XDG_DATA_HOME", (path_ / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (path_ / "cache").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path_ / "config").c_str(), 1);
    }
    ~TPrivateXdgHomes() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TPrivateXdgHomes(const TPrivateXdgHomes&) = delete;
    TPrivateXdgHomes& operator=(const TPrivateXdgHomes&) = delete;

private:
    std::filesystem::path path_;
};
