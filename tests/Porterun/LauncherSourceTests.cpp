// The launcher's sources as a whole: its file pairs (X.h with X.cpp) depend
// on each other one way only, so that each can be read, changed and tested
// from the ones below it.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Each file pair of Porterun/ (named by its path without the extension,
// "Porterun/PRUtil") with the pairs of Porterun/ it includes.
std::map<std::string, std::set<std::string>> LauncherIncludes(fs::path const& root)
{
    std::map<std::string, std::set<std::string>> graph;
    std::regex const include(R"re(^\s*#\s*include\s+"(Porterun/[^"]+)\.(h|cpp)")re");
    for (auto const& entry : fs::recursive_directory_iterator(root / "Porterun"))
    {
        std::string const ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp"))
            continue;
        fs::path rel = fs::relative(entry.path(), root);
        std::string const unit = (rel.parent_path() / rel.stem()).generic_string();
        graph[unit];
        std::ifstream in(entry.path());
        std::smatch m;
        for (std::string line; std::getline(in, line);)
            if (std::regex_search(line, m, include) && m[1] != unit)
                graph[unit].insert(m[1]);
    }
    return graph;
}

// Every circle found by a depth-first walk, as "A -> B -> A".
std::vector<std::string> Circles(std::map<std::string, std::set<std::string>> const& graph)
{
    std::vector<std::string> circles;
    std::map<std::string, int> state; // 1 on the walk's path, 2 done
    std::vector<std::string> path;
    std::function<void(std::string const&)> walk = [&](std::string const& unit)
    {
        state[unit] = 1;
        path.push_back(unit);
        auto const it = graph.find(unit);
        if (it != graph.end())
            for (const std::string& next : it->second)
            {
                if (state[next] == 1)
                {
                    std::string text;
                    for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at)
                        text += *at + " -> ";
                    circles.push_back(text + next);
                }
                else if (state[next] == 0)
                    walk(next);
            }
        path.pop_back();
        state[unit] = 2;
    };
    for (auto const& node : graph)
        if (state[node.first] == 0)
            walk(node.first);
    return circles;
}

} // namespace

TEST(LauncherSources, NoTwoFilePairsDependOnEachOther)
{
    // The walk itself, on a circle planted in a small tree: a header that
    // includes a pair whose source includes it back.
    TempDir planted;
    fs::create_directories(planted.Path("Porterun/lib"));
    planted.WriteFile("Porterun/A.h", "#include \"Porterun/lib/B.h\"\n");
    planted.WriteFile("Porterun/lib/B.h", "#include <string>\n");
    planted.WriteFile("Porterun/lib/B.cpp", "#include \"Porterun/lib/B.h\"\n  #  include \"Porterun/A.h\"\n");
    planted.WriteFile("Porterun/C.cpp", "#include \"Porterun/A.h\"\n");
    EXPECT_EQ(Circles(LauncherIncludes(planted.Path(""))),
              std::vector<std::string>{"Porterun/A -> Porterun/lib/B -> Porterun/A"});

    auto const graph = LauncherIncludes(NIMBREL_SOURCE_DIR);
    ASSERT_GT(graph.size(), 10u) << "the launcher's sources were not found under " << NIMBREL_SOURCE_DIR;
    ASSERT_TRUE(graph.count("Porterun/PorterunView")) << "the walk sees the launcher's view";
    std::string listed;
    for (std::string const& circle : Circles(graph))
        listed += "\n  " + circle;
    EXPECT_TRUE(listed.empty()) << "file pairs that include each other:" << listed;
}
