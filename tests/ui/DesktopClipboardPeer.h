// Another program on the test's display that uses the desktop clipboard:
// xclip reads what this process offers and offers files of its own; Pillow
// writes and reads the image files. The programs run while this process's main
// loop runs, since reading our clipboard needs us to answer.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/GtkPtr.h"

namespace clipboardtest {

inline constexpr const char* kPython = "/usr/bin/python3";
inline constexpr int kProgramTimeoutMs = 10000;

// Pillow writes an image file from raw pixels: mode width height format path
// hex. JPEG keeps full colour resolution, so that a colour edge stays sharp.
inline constexpr const char* kWriteImageScript =
    "import sys\n"
    "from PIL import Image\n"
    "mode, w, h, fmt, path, data = sys.argv[1:]\n"
    "Image.frombytes(mode, (int(w), int(h)), bytes.fromhex(data)).save(path, fmt, quality=95, subsampling=0,\n"
    "                                                                  lossless=fmt == \"WEBP\")\n";
// Pillow reads an image file: its format, size and RGB pixels in hexadecimal.
inline constexpr const char* kReadImageScript =
    "import sys\n"
    "from PIL import Image\n"
    "im = Image.open(sys.argv[1])\n"
    "print(im.format, im.size[0], im.size[1], im.convert(\"RGB\").tobytes().hex())\n";

// The test's way of running the main loop until done() holds; answers done().
using Pump = bool (*)(const std::function<bool()>& done, int timeoutMs);

inline std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    return text;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool Installed(const std::string& probe) { return std::system((probe + " >/dev/null 2>&1").c_str()) == 0; }
inline bool HaveXclip() { return Installed("command -v xclip"); }
inline bool HavePillow() { return Installed(std::string(kPython) + " -c 'import PIL'"); }
inline constexpr const char* kNoXclip = "xclip is not installed (scripts/install-deps.sh): no second program to exchange with";
inline constexpr const char* kNoPillow = "Pillow for /usr/bin/python3 is not installed (scripts/install-deps.sh)";

inline std::string Quoted(const std::string& text) { return "'" + text + "'"; }

inline std::vector<std::string> Lines(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> lines;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Starts and ends the programs; the ones still offering the clipboard are
// stopped when it goes, and the files it made are removed.
class TDesktopClipboardPeer {
public:
    explicit TDesktopClipboardPeer(Pump pump) : pump_(pump) {}
    ~TDesktopClipboardPeer() {
        for (GPid pid : offering_) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        for (const std::string& path : files_) std::remove(path.c_str());
    }
    TDesktopClipboardPeer(const TDesktopClipboardPeer&) = delete;
    TDesktopClipboardPeer& operator=(const TDesktopClipboardPeer&) = delete;

    // Runs a program to its end; answers its exit status (-1 when it had to
    // be stopped) and its output.
    int Run(const std::string& command, std::vector<uint8_t>* output = nullptr) {
        const std::string path = TempPath("output");
        const GPid pid = Spawn(command, path);
        if (pid == 0) return -1;
        int status = 0;
        if (!pump_([&] { return waitpid(pid, &status, WNOHANG) == pid; }, kProgramTimeoutMs)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            std::remove(path.c_str());
            return -1;
        }
        if (output != nullptr) *output = ReadFile(path);
        std::remove(path.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The clipboard's content of a type (TARGETS: the types it offers).
    std::vector<uint8_t> Read(const std::string& type) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(Run("xclip -selection clipboard -t " + Quoted(type) + " -o", &bytes), 0) << type;
        return bytes;
    }
    std::vector<std::string> Targets() { return Lines(Read("TARGETS")); }

    // xclip takes the clipboard with the file's bytes as type; answers once it
    // holds it (it lists just TARGETS and the type, where GTK lists more).
    void Offer(const std::string& type, const std::string& path) {
        offering_.push_back(Spawn("xclip -quiet -selection clipboard -t " + Quoted(type) + " -i " + Quoted(path)));
        const std::vector<std::string> xclipTargets = {"TARGETS", type};
        std::vector<uint8_t> targets;
        const bool holds = pump_([&] {
            return Run("xclip -selection clipboard -t TARGETS -o", &targets) == 0 && Lines(targets) == xclipTargets;
        }, kProgramTimeoutMs);
        EXPECT_TRUE(holds) << "xclip did not take the clipboard";
    }
    void Offer(const std::string& type, const std::vector<uint8_t>& bytes) { Offer(type, File("offered", bytes)); }

    // A file removed with the peer.
    std::string File(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = TempPath(name);
        WriteFile(path, bytes);
        files_.push_back(path);
        return path;
    }

    // Pillow writes pixels of mode ("RGB", "RGBA") as an image file of format.
    std::vector<uint8_t> PillowImage(const std::string& mode, int32_t width, int32_t height,
                                     const std::string& format, const std::vector<uint8_t>& pixels) {
        const std::string path = File("pillow." + format, {});
        const std::string command = std::string(kPython) + " -c " + Quoted(kWriteImageScript) + " " + mode + " " +
                                    std::to_string(width) + " " + std::to_string(height) + " " + format + " " +
                                    Quoted(path) + " " + Hex(pixels);
        EXPECT_EQ(Run(command), 0) << command;
        return ReadFile(path);
    }

    // An image as Pillow reads it: "FORMAT width height rgbhex".
    std::string PillowView(const std::vector<uint8_t>& image) {
        const std::string path = File("view", image);
        std::vector<uint8_t> out;
        Run(std::string(kPython) + " -c " + Quoted(kReadImageScript) + " " + Quoted(path), &out);
        std::string text(out.begin(), out.end());
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

private:
    std::string TempPath(const std::string& name) {
        return testing::TempDir() + "clipboard-peer-" + std::to_string(getpid()) + "-" + std::to_string(++serial_) +
               "-" + name;
    }

    // The program's output goes to outputPath.
    static GPid Spawn(const std::string& command, const std::string& outputPath = "/dev/null") {
        std::string line = "exec " + command + " >" + Quoted(outputPath) + " 2>/dev/null </dev/null";
        std::vector<gchar*> argv = {const_cast<gchar*>("/bin/sh"), const_cast<gchar*>("-c"), line.data(), nullptr};
        GPid pid = 0;
        GError* error = nullptr;
        if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &error)) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return 0;
        }
        return pid;
    }

    Pump pump_;
    std::vector<GPid> offering_;  // xclip processes that may still hold the clipboard
    std::vector<std::string> files_;
    int serial_ = 0;
};

}  // namespace clipboardtest
