// Independent pieces of work (one per frame) spread over the machine's cores.
// Each piece writes only its own results, so the outcome is the same on one
// core or many.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

// Threads worth starting for count pieces that together touch totalWork
// bytes: one when the whole is too small to repay starting threads.
inline int32_t WorkersFor(int32_t count, int64_t totalWork) {
    constexpr int64_t kWorkPerThread = int64_t{1} << 18;
    constexpr int32_t kMaxWorkers = 16;
    const auto byWork = static_cast<int32_t>(std::min<int64_t>(kMaxWorkers, totalWork / kWorkPerThread + 1));
    if (std::min(count, byWork) <= 1) return 1;
    // Asked once: each asking reads a file of the system's.
    static const auto cores = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, std::min({cores, count, byWork}));
}

// Calls work(i) for every i below count on up to workers threads (the
// calling thread is one of them). The exception of the lowest piece that
// failed travels on once every piece has run or been skipped; pieces after a
// failed one may be skipped.
template <class Work>
void ForEachInParallel(int32_t count, int32_t workers, Work work) {
    if (workers <= 1 || count <= 1) {
        for (int32_t i = 0; i < count; ++i) work(i);
        return;
    }
    std::atomic<int32_t> next{0};
    std::atomic<int32_t> firstFailed{count};
    std::vector<std::exception_ptr> failures(static_cast<size_t>(count));
    auto run = [&] {
        for (int32_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            if (i > firstFailed.load()) continue;
            try {
                work(i);
            } catch (...) {
                failures[static_cast<size_t>(i)] = std::current_exception();
                int32_t seen = firstFailed.load();
                while (i < seen && !firstFailed.compare_exchange_weak(seen, i)) {
                }
            }
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(workers - 1));
    for (int32_t t = 1; t < workers; ++t) {
        try {
            threads.emplace_back(run);
        } catch (const std::system_error&) {
            break;  // fewer threads; the ones running take the rest
        }
    }
    run();
    for (std::thread& thread : threads) thread.join();
    const int32_t failed = firstFailed.load();
    if (failed < count) std::rethrow_exception(failures[static_cast<size_t>(failed)]);
}
