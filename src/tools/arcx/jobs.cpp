#include "tools/arcx/jobs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "tools/arcx/entry_names.h"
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

namespace {

// Out of memory on a thread of its own is that archive's failure, said in its place among the
// others' output: unwinding out of the thread would end the process by std::terminate.
void WorkOrRunOutOfMemory(const OperandWork& work, std::size_t i, ArchiveResult& result,
                          const std::string& given) {
    try {
        work(i, result);
    } catch (const std::bad_alloc&) {
        DropEntryFile();
        PutErr("arcx: " + ShownName(given, false) + ": out of memory\n");
        result.status = ArcxArchiveFailed;
        result.damaged = true;
    }
}

}  // namespace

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
        bool ready = false;
        try {
            ready = PrepareWalker(options);
        } catch (const std::bad_alloc&) {
            PutErr("arcx: out of memory\n");
        }
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count) break;
            ArchiveResult& result = results[i];
            Capture = &result.output;
            if (ready) {
                WorkOrRunOutOfMemory(work, i, result, options.archives[i]);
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
    // The threads that can be had take every operand between them (each takes the next one
    // free); with none at all, this thread walks them all before it writes them.
    std::vector<std::thread> threads;
    try {
        threads.reserve(jobs);
        for (std::size_t t = 0; t < jobs; ++t)
            threads.emplace_back(worker);
    } catch (const std::exception&) {  // no memory, or no thread, for the rest
    }
    if (threads.empty()) worker();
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
