#include "requirements.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace kav_test {

bool UnderCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

bool ProgramOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        // An empty element of the PATH is the working directory.
        const std::string candidate =
            (dir.empty() ? std::string(".") : std::string(dir)) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

std::string MissingProgram(const std::string& program, const std::string& package) {
    return program + " is not installed (Debian package " + package +
           "; scripts/deps test installs it)";
}

bool RequireProgram(const std::string& program, const std::string& package) {
    if (ProgramOnPath(program)) return true;
    if (UnderCi()) ADD_FAILURE() << MissingProgram(program, package) << ", which CI requires";
    return false;
}

std::string MissingCorpus(const std::filesystem::path& dir) {
    return "no ARC corpus at " + dir.string() +
           " (configure with -DKAV_CORPUS_DIR=DIR to point the tests at it)";
}

bool RequireCorpus(const std::filesystem::path& marker) {
    if (std::filesystem::exists(marker)) return true;
    if (UnderCi()) ADD_FAILURE() << MissingCorpus(marker.parent_path()) << ", which CI requires";
    return false;
}

}  // namespace kav_test
