// The size of a program that only loads and composes (load_compose, linked
// with the linker's section collection, --gc-sections, so that it keeps only
// what it reaches): stripped of symbols and debugging data, against the
// target of at most half the 610 KB that such a program took before the
// libraries were built for collection. Then what the component and its
// platform layers put into it, object file by object file, from the
// linker's map, largest first, so that what a loading program still drags
// along is named.
//
//   bench_size PROGRAM MAPFILE [--top N]
//
// Exit status 0 when measured (the target is reported, not enforced), 1 when
// the program could not be stripped or the map read, 2 for bad usage.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr double kBeforeKB = 610.0;  // load-and-compose program, stripped, before
constexpr double kTargetKB = kBeforeKB / 2;
constexpr double kBytesPerKB = 1000.0;

long long FileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

bool Strip(const std::string& program, const std::string& stripped) {
    const pid_t child = fork();
    if (child == 0) {
        execlp("strip", "strip", "-o", stripped.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Bytes of the output sections that each input file of ours contributed: in
// its memory map GNU ld lists " .text.name  0xADDRESS  0xSIZE  archive(object)",
// with the address and size on the next line when the section name is long.
std::map<std::string, long long> Contributions(const std::string& mapFile) {
    std::map<std::string, long long> bytes;
    std::ifstream in(mapFile);
    const std::regex oneLine(R"(^ \.(text|rodata|data|bss)\S*\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+))");
    const std::regex nameOnly(R"(^ \.(text|rodata|data|bss)\S*\s*$)");
    const std::regex rest(R"(^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+))");
    std::string line;
    // What comes before the memory map lists archive members and the
    // sections the linker discarded.
    while (std::getline(in, line) && line.rfind("Linker script and memory map", 0) != 0) {
    }
    bool pending = false;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, oneLine)) {
            bytes[m[3]] += std::stoll(m[2], nullptr, 16);
            pending = false;
        } else if (std::regex_search(line, m, nameOnly)) {
            pending = true;
        } else if (pending && std::regex_search(line, m, rest)) {
            bytes[m[2]] += std::stoll(m[1], nullptr, 16);
            pending = false;
        } else {
            pending = false;
        }
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "--top")) {
        std::fprintf(stderr, "usage: bench_size PROGRAM MAPFILE [--top N]\n");
        return 2;
    }
    const std::string program = argv[1];
    const size_t top = argc == 5 ? static_cast<size_t>(std::atoi(argv[4])) : 20;
    const std::string stripped = program + ".stripped";
    if (!Strip(program, stripped)) {
        std::fprintf(stderr, "bench_size: cannot strip %s\n", program.c_str());
        return 1;
    }
    const long long size = FileSize(stripped);
    const std::map<std::string, long long> bytes = Contributions(argv[2]);
    if (size < 0 || bytes.empty()) {
        std::fprintf(stderr, "bench_size: cannot read %s or its map %s\n", stripped.c_str(), argv[2]);
        return 1;
    }

    std::vector<std::pair<long long, std::string>> ours;
    long long oursTotal = 0;
    for (const auto& [file, count] : bytes) {
        if (file.find("libkorvane_") == std::string::npos) continue;
        ours.emplace_back(count, file.substr(file.find("libkorvane_")));
        oursTotal += count;
    }
    std::sort(ours.rbegin(), ours.rend());

    const double kb = static_cast<double>(size) / kBytesPerKB;
    std::printf("load and compose program, stripped: %.1f KB (target at most %.1f KB, half of %.0f KB): %s\n", kb,
                kTargetKB, kBeforeKB, kb <= kTargetKB ? "met" : "NOT met");
    std::printf("of it the component and its platform layers: %.1f KB in %zu object files; the largest:\n",
                static_cast<double>(oursTotal) / kBytesPerKB, ours.size());
    for (size_t i = 0; i < ours.size() && i < top; ++i)
        std::printf("  %8.1f KB  %s\n", static_cast<double>(ours[i].first) / kBytesPerKB, ours[i].second.c_str());
    return 0;
}
