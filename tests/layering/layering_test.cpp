// The folders under src/ are the layers, in the order the README's layer list gives them: a file
// includes only from its own folder and from folders earlier in that list. The list is read from
// the README itself, so the order is written in one place.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path SourceDir = KAV_SOURCE_DIR;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The layer list: the lines of the README's "How it is built" section that start with a src/
// folder, bottom layer first. src/tools/ stands for each tool's folder.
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

// The layer unit of a path under src/: its first folder, and for src/tools the tool's folder,
// since one tool never includes another.
std::string UnitOf(const std::string& relative) {
    const auto first = relative.find('/');
    if (first == std::string::npos) return "";
    const std::string folder = relative.substr(0, first);
    if (folder != "tools") return folder;
    const auto second = relative.find('/', first + 1);
    return second == std::string::npos ? folder : relative.substr(0, second);
}

std::string LayerOf(const std::string& unit) {
    return unit.substr(0, unit.find('/'));
}

struct Include {
    std::string file;    // relative to src/
    int line;            // 1-based
    std::string target;  // the quoted path
};

std::vector<Include> QuotedIncludesUnderSrc() {
    std::vector<Include> includes;
    const std::regex quoted(R"re(^\s*#\s*include\s*"([^"]+)")re");
    for (const auto& entry : fs::recursive_directory_iterator(SourceDir / "src")) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        const std::string file = fs::relative(entry.path(), SourceDir / "src").generic_string();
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

TEST(Layering, TheReadmeListsEveryFolderUnderSrcOnce) {
    const auto layers = LayersFromReadme();
    std::map<std::string, int> listed;
    for (const auto& layer : layers)
        ++listed[layer];
    for (const auto& [layer, count] : listed)
        EXPECT_EQ(count, 1) << layer;
    for (const auto& entry : fs::directory_iterator(SourceDir / "src")) {
        if (!entry.is_directory()) continue;
        EXPECT_TRUE(listed.count(entry.path().filename().string()))
            << "src/" << entry.path().filename().string() << " is in no layer of the README";
    }
}

TEST(Layering, EveryIncludeUnderSrcGoesDownTheLayers) {
    const auto layers = LayersFromReadme();
    ASSERT_FALSE(layers.empty()) << "no layer list in the README's \"How it is built\"";
    std::map<std::string, std::size_t> rank;
    for (std::size_t i = 0; i < layers.size(); ++i)
        rank[layers[i]] = i;

    const auto includes = QuotedIncludesUnderSrc();
    ASSERT_FALSE(includes.empty());
    for (const auto& include : includes) {
        const std::string from = UnitOf(include.file);
        const std::string to = UnitOf(include.target);
        SCOPED_TRACE("src/" + include.file + ":" + std::to_string(include.line) + " includes \"" +
                     include.target + "\"");
        ASSERT_TRUE(rank.count(LayerOf(from)));
        // Every include names its folder, so that the layer can be read off the line.
        ASSERT_TRUE(rank.count(LayerOf(to))) << "the include names no layer's folder";
        if (from == to) continue;
        EXPECT_LT(rank[LayerOf(to)], rank[LayerOf(from)]) << "it goes up or sideways";
    }
}

// The test itself must be able to fail: an include that goes up, one that goes sideways between
// tools, and one that goes down, judged by the same rules.
TEST(Layering, TheRulesTellUpSidewaysAndDown) {
    EXPECT_EQ(UnitOf("tools/arcx/commands.cpp"), "tools/arcx");
    EXPECT_EQ(UnitOf("extract/archive_walk.cpp"), "extract");
    EXPECT_EQ(LayerOf("tools/mkarc"), "tools");
    const auto layers = LayersFromReadme();
    const auto at = [&](const std::string& name) {
        return std::find(layers.begin(), layers.end(), name) - layers.begin();
    };
    EXPECT_LT(at("platform"), at("arc"));
    EXPECT_LT(at("arc"), at("decode"));
    EXPECT_LT(at("decode"), at("extract"));
    EXPECT_LT(at("extract"), at("installer"));
    EXPECT_LT(at("installer"), at("tools"));
    EXPECT_NE(UnitOf("tools/arcx/a.h"), UnitOf("tools/mkarc/b.h"));
}

}  // namespace
