#include "tools/arcx/jobs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/arcx/entry_output.h"

std::size_t JobsOf(const ArcxOptions& options) {
    if (options.command == ArcxCommand::Extract || options.command == ArcxCommand::Print ||
        options.command == ArcxCommand::Convert) {
        return 1;
    }
    std::size_t jobs = options.jobs > 0 ? static_cast<std::size_t>(options.jobs) : 1;
    if (options.jobs == 0 && options.archives.size() > 1) {
        jobs = std::max(1u, std::thread::hardware_concurrency());
    }
    return std::max<std::size_t>(1, std::min(jobs, options.archives.size()));
}

void RunOperands(const ArcxOptions& options, std::size_t jobs, const OperandWork& work,
                 const OperandDone& done) {
    const std::size_t count = options.archives.size();
    // --jsonl: each archive's line is out as soon as it and those before it are done.
    const bool flushEach = options.jsonOutput == JsonOutput::Lines;
    if (jobs <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            ArchiveResult result;
            work(i, result);
            done(result);
            if (flushEach) CheckStandardOutput(std::fflush(stdout));
        }
        return;
    }
    std::vector<ArchiveResult> results(count);
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::condition_variable completed;
    auto worker = [&] {
        CapturedOutput prepared;
        Capture = &prepared;
        const bool ready = PrepareWalker(options);
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count) break;
            ArchiveResult& result = results[i];
            Capture = &result.output;
            if (ready) {
                work(i, result);
            } else {
                result.output = prepared;
                result.status = ArcxArchiveFailed;
                result.damaged = true;
            }
            Capture = nullptr;
            const std::lock_guard<std::mutex> hold(lock);
            result.done = true;
            completed.notify_all();
        }
        Capture = nullptr;
    };
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < jobs; ++t)
        threads.emplace_back(worker);
    bool tableWritten = false;
    for (ArchiveResult& result : results) {
        {
            std::unique_lock<std::mutex> hold(lock);
            completed.wait(hold, [&] { return result.done; });
        }
        WriteCaptured(result.output, tableWritten);
        result.output = CapturedOutput{};
        done(result);
        if (flushEach) CheckStandardOutput(std::fflush(stdout));
    }
    for (std::thread& thread : threads)
        thread.join();
}
