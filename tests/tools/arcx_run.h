// Runs the built arcx as a process: arguments, standard input and the environment in; exit
// code, standard output and standard error out. Also a temporary directory per test, and the
// names a run left in a directory.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace arcx_test {

namespace fs = std::filesystem;

struct ArcxResult {
    int exitCode = -1;  // -1: did not end normally
    std::string out;    // standard output
    std::string err;    // standard error
};

inline std::string ArcxBinary() {
    return std::string(KAV_BINARY_DIR) + "/src/tools/arcx/arcx";
}

inline std::string ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The names of a directory's entries, in order, to compare with what a run should have left.
inline std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// A fresh directory for one test, removed at the end.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "arcx_test_XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
        EXPECT_FALSE(path_.empty()) << "no temporary directory";
    }
    ~TempDir() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

// Runs arcx in directory cwd with the arguments; input is its standard input (a file, so it is
// never a terminal); extraEnv entries (NAME=VALUE) are added to the environment.
inline ArcxResult RunArcx(const fs::path& cwd, const std::vector<std::string>& args,
                          const std::string& input = "",
                          const std::vector<std::string>& extraEnv = {}) {
    // The streams live beside, not inside, the directory the run may extract into.
    static int runs = 0;
    const fs::path io = fs::temp_directory_path() /
                        ("arcx_io_" + std::to_string(::getpid()) + "_" + std::to_string(runs++));
    const fs::path in = io.string() + ".in", out = io.string() + ".out", err = io.string() + ".err";
    WriteWholeFile(in, input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    const std::string binary = ArcxBinary();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e)
        envStrings.emplace_back(*e);
    for (const std::string& e : extraEnv)
        envStrings.push_back(e);
    std::vector<char*> envp;
    for (std::string& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    ArcxResult result;
    const int spawned =
        posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << "cannot start " << binary;
    if (spawned != 0) return result;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = ReadWholeFile(out);
    result.err = ReadWholeFile(err);
    fs::remove(in);
    fs::remove(out);
    fs::remove(err);
    return result;
}

}  // namespace arcx_test
