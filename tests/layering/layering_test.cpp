// The include graph of src/. Every folder that holds sources (each folder under src/platform/ and
// src/tools/ on its own) says in its INCLUDES file what it may include besides its own files: a
// folder, ending in '/', stands for that folder's own files (not its subfolders), anything else
// for one file. A quoted #include outside its folder's list fails here, and so do lists that
// form a cycle or disagree with the order of layers the README describes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path SourceDir = KAV_SOURCE_DIR;
const fs::path SrcDir = SourceDir / "src";

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool IsSource(const fs::path& path) {
    const auto ext = path.extension();
    return ext == ".cpp" || ext == ".h";
}

// The unit of a path relative to src/: its folder ("platform/dos" for "platform/dos/dos.h").
std::string FolderOf(const std::string& relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string::npos ? "" : relative.substr(0, slash);
}

// Each folder's list: the folders (without their '/') and the files it may include.
struct Allowed {
    std::set<std::string> folders;
    std::set<std::string> files;
};
using Lists = std::map<std::string, Allowed>;

// One list from the text of an INCLUDES file: an entry per line, '#' starts a comment.
Allowed ParseList(const std::string& text) {
    Allowed allowed;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string entry;
        if (!(words >> entry)) continue;
        if (entry.back() == '/') {
            allowed.folders.insert(entry.substr(0, entry.size() - 1));
        } else {
            allowed.files.insert(entry);
        }
    }
    return allowed;
}

// The folders under src/ that hold sources.
std::set<std::string> SourceFolders() {
    std::set<std::string> folders;
    for (const auto& entry : fs::recursive_directory_iterator(SrcDir)) {
        if (entry.is_regular_file() && IsSource(entry.path())) {
            folders.insert(FolderOf(fs::relative(entry.path(), SrcDir).generic_string()));
        }
    }
    return folders;
}

Lists ReadLists() {
    Lists lists;
    for (const std::string& folder : SourceFolders()) {
        const fs::path file = SrcDir / folder / "INCLUDES";
        if (fs::exists(file)) lists[folder] = ParseList(ReadText(file));
    }
    return lists;
}

// Whether a file of folder `from` may include `target` (a path relative to src/).
bool MayInclude(const Lists& lists, const std::string& from, const std::string& target) {
    const std::string to = FolderOf(target);
    if (to == from) return true;
    const auto list = lists.find(from);
    if (list == lists.end()) return false;
    return list->second.folders.count(to) != 0 || list->second.files.count(target) != 0;
}

// The folders each list names (a file stands for its folder), without the folder itself.
std::map<std::string, std::set<std::string>> Edges(const Lists& lists) {
    std::map<std::string, std::set<std::string>> edges;
    for (const auto& [folder, allowed] : lists) {
        auto& out = edges[folder];
        out.insert(allowed.folders.begin(), allowed.folders.end());
        for (const std::string& file : allowed.files)
            out.insert(FolderOf(file));
        out.erase(folder);
    }
    return edges;
}

// A cycle of the lists as "a -> b -> a", or "" when there is none.
std::string FindCycle(const Lists& lists) {
    const auto edges = Edges(lists);
    std::map<std::string, int> state;  // 0 unvisited, 1 on the path, 2 done
    std::vector<std::string> path;
    std::string cycle;
    const std::function<bool(const std::string&)> visit = [&](const std::string& folder) {
        state[folder] = 1;
        path.push_back(folder);
        const auto out = edges.find(folder);
        if (out != edges.end()) {
            for (const std::string& next : out->second) {
                if (state[next] == 1) {
                    const auto start = std::find(path.begin(), path.end(), next);
                    for (auto it = start; it != path.end(); ++it)
                        cycle += *it + " -> ";
                    cycle += next;
                    return true;
                }
                if (state[next] == 0 && visit(next)) return true;
            }
        }
        path.pop_back();
        state[folder] = 2;
        return false;
    };
    for (const auto& [folder, allowed] : lists) {
        if (state[folder] == 0 && visit(folder)) return cycle;
    }
    return "";
}

// The README's layers, bottom first: the lines of its "How it is built" section that start
// with a src/ folder. src/tools/ stands for each tool's folder, src/platform/ for its subfolders.
std::vector<std::string> LayersFromReadme() {
    const std::string readme = ReadText(SourceDir / "README.md");
    const auto section = readme.find("## How it is built");
    if (section == std::string::npos) return {};
    std::vector<std::string> layers;
    std::istringstream lines(readme.substr(section));
    const std::regex layerLine(R"(^src/([a-z_]+)/\s)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, layerLine)) layers.push_back(m[1]);
    }
    return layers;
}

struct Include {
    std::string file;    // relative to src/
    int line;            // 1-based
    std::string target;  // the quoted path
};

std::vector<Include> QuotedIncludesUnderSrc() {
    std::vector<Include> includes;
    const std::regex quoted(R"re(^\s*#\s*include\s*"([^"]+)")re");
    for (const auto& entry : fs::recursive_directory_iterator(SrcDir)) {
        if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
        const std::string file = fs::relative(entry.path(), SrcDir).generic_string();
        std::istringstream lines(ReadText(entry.path()));
        int number = 0;
        for (std::string line; std::getline(lines, line);) {
            ++number;
            std::smatch m;
            if (std::regex_search(line, m, quoted)) includes.push_back({file, number, m[1]});
        }
    }
    return includes;
}

TEST(Layering, EveryFolderWithSourcesHasAListOfExistingEntries) {
    const Lists lists = ReadLists();
    for (const std::string& folder : SourceFolders()) {
        EXPECT_TRUE(lists.count(folder)) << "src/" << folder << "/INCLUDES is missing";
    }
    for (const auto& [folder, allowed] : lists) {
        for (const std::string& entry : allowed.folders)
            EXPECT_TRUE(fs::is_directory(SrcDir / entry)) << folder << " lists " << entry << "/";
        for (const std::string& entry : allowed.files)
            EXPECT_TRUE(fs::is_regular_file(SrcDir / entry)) << folder << " lists " << entry;
    }
}

TEST(Layering, EveryIncludeUnderSrcIsInItsFoldersList) {
    const Lists lists = ReadLists();
    const auto includes = QuotedIncludesUnderSrc();
    ASSERT_FALSE(includes.empty());
    for (const auto& include : includes) {
        const std::string where = "src/" + include.file + ":" + std::to_string(include.line) +
                                  " includes \"" + include.target + "\"";
        // Every include names its path from src/, so that its folder can be read off the line.
        if (!fs::is_regular_file(SrcDir / include.target)) {
            ADD_FAILURE() << where << ", which names no file from src/";
            continue;
        }
        EXPECT_TRUE(MayInclude(lists, FolderOf(include.file), include.target))
            << where << ", which src/" << FolderOf(include.file) << "/INCLUDES does not list";
    }
}

TEST(Layering, TheListsFormNoCycle) {
    EXPECT_EQ(FindCycle(ReadLists()), "");
}

// The README describes the layers bottom first; no list may name a folder of a later layer, so
// that the description stays true.
TEST(Layering, TheListsGoDownTheReadmesLayers) {
    const auto layers = LayersFromReadme();
    ASSERT_FALSE(layers.empty()) << "no layer list in the README's \"How it is built\"";
    std::map<std::string, std::size_t> rank;
    for (std::size_t i = 0; i < layers.size(); ++i)
        EXPECT_TRUE(rank.emplace(layers[i], i).second) << layers[i] << " is listed twice";
    const auto top = [](const std::string& folder) { return folder.substr(0, folder.find('/')); };
    for (const auto& entry : fs::directory_iterator(SrcDir)) {
        if (entry.is_directory()) {
            EXPECT_TRUE(rank.count(entry.path().filename().string()))
                << "src/" << entry.path().filename().string() << " is in no layer of the README";
        }
    }
    for (const auto& [folder, names] : Edges(ReadLists())) {
        for (const std::string& name : names) {
            if (top(name) == top(folder)) continue;
            EXPECT_LT(rank[top(name)], rank[top(folder)]) << folder << " lists " << name;
        }
    }
}

// The rules themselves can fail: an engine folder reaching for the screen or the DOS stand-in,
// a folder's subfolder taken for the folder, a tool reaching for the installer, and a cycle.
TEST(Layering, TheRulesTellAllowedFromNot) {
    Lists lists;
    lists["decode"] = ParseList("arc/  # the input\nplatform/short_str.h\n");
    lists["tools/arcx"] = ParseList("extract/\nplatform/\n");
    EXPECT_EQ(FolderOf("platform/dos/dos.h"), "platform/dos");
    EXPECT_TRUE(MayInclude(lists, "decode", "decode/rle.h"));
    EXPECT_TRUE(MayInclude(lists, "decode", "arc/arc_io.h"));
    EXPECT_TRUE(MayInclude(lists, "decode", "platform/short_str.h"));
    EXPECT_FALSE(MayInclude(lists, "decode", "platform/lifetime.h"));
    EXPECT_FALSE(MayInclude(lists, "decode", "screen/windows.h"));
    EXPECT_TRUE(MayInclude(lists, "tools/arcx", "platform/cp437.h"));
    EXPECT_FALSE(MayInclude(lists, "tools/arcx", "platform/dos/dos.h"));
    EXPECT_FALSE(MayInclude(lists, "tools/arcx", "installer/driver.h"));
    EXPECT_FALSE(MayInclude(lists, "tools/arcx", "tools/mkarc/x.h"));
    EXPECT_FALSE(MayInclude(lists, "unlisted", "arc/arc_io.h"));
    EXPECT_EQ(FindCycle(lists), "");
    lists["arc"] = ParseList("decode/\n");
    EXPECT_EQ(FindCycle(lists), "arc -> decode -> arc");
}

}  // namespace
