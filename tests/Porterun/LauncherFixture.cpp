#include "LauncherFixture.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <unistd.h>

#include <cstring>

namespace fs = std::filesystem;

std::string SampleBundleDir()
{
    return std::string(NIMBREL_BINARY_DIR) + "/sample/Bundle";
}

namespace
{

int CountLines(const std::string& text, const std::string& needle)
{
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(needle) != std::string::npos)
            ++n;
    return n;
}

} // namespace

int LauncherRun::CountOut(const std::string& text) const
{
    return CountLines(result.out, text);
}

int LauncherRun::CountErr(const std::string& text) const
{
    return CountLines(result.err, text);
}

double LauncherRun::TimeOf(const std::string& text) const
{
    std::istringstream in(result.err);
    for (std::string line; std::getline(in, line);)
    {
        if (line.find(text) == std::string::npos)
            continue;
        size_t at = line.find("headless [");
        if (at != std::string::npos)
            return std::atof(line.c_str() + at + 10);
        at = line.find(") at ");
        if (at != std::string::npos)
            return std::atof(line.c_str() + at + 5);
    }
    return -1;
}

std::vector<std::string> LauncherRun::CursorsAtDumps() const
{
    std::vector<std::string> cursors;
    std::string cursor = "none";
    std::istringstream err(result.err);
    for (std::string line; std::getline(err, line);)
    {
        if (line.find("]: cursor ") != std::string::npos)
            cursor = line.substr(line.find("]: cursor ") + 10);
        else if (line.find("picture written to") != std::string::npos)
            cursors.push_back(cursor);
    }
    return cursors;
}

LauncherBundle::LauncherBundle(Engine engine)
{
    std::error_code ec;
    fs::copy(SampleBundleDir(), m_Dir.Path("Bundle"), fs::copy_options::recursive, ec);
    m_Ready = !ec && fs::exists(App() + "/Contents/MacOS/Porterun");
    // The stand-in engine: its calls are logged, its failures can be asked for.
    if (m_Ready && engine == Engine::Stub)
        fs::copy_file(std::string(NIMBREL_BINARY_DIR) + "/Porterun/StubEngine.so",
                      Resources() + "/NimbrelSolution.so", fs::copy_options::overwrite_existing, ec);
    m_Ready = m_Ready && !ec;
}

void LauncherBundle::Agree(const std::string& hexValue) const
{
    fs::create_directories(m_Home.ConfigHome() + "/NimbrelSolution");
    std::string file = m_Home.ConfigHome() + "/NimbrelSolution/com.NimbrelSolution.prefs";
    FILE* f = std::fopen(file.c_str(), "w");
    if (f)
    {
        std::fprintf(f, "4172.eula_agreed=%s\n", hexValue.c_str());
        std::fclose(f);
    }
}

void LauncherBundle::SetConfig(const std::string& key, const std::string& value) const
{
    std::string path = Resources() + "/QVW_002.wdt";
    std::istringstream in(TempDir::ReadFile(path));
    std::string out;
    bool found = false;
    for (std::string line; std::getline(in, line);)
    {
        if (line.compare(0, key.size(), key) == 0)
        {
            line = key + value;
            found = true;
        }
        out += line + "\n";
    }
    if (!found)
        out += key + value + "\n";
    FILE* f = std::fopen(path.c_str(), "w");
    if (f)
    {
        std::fputs(out.c_str(), f);
        std::fclose(f);
    }
}

LauncherRun LauncherBundle::Run(const std::string& script, const std::map<std::string, std::string>& env,
                                const std::vector<std::string>& extraArgs, int timeoutSeconds) const
{
    return Launch(script, env, extraArgs, timeoutSeconds, 0);
}

LauncherRun LauncherBundle::RunUnderFileSizeLimit(const std::string& script, unsigned long bytes) const
{
    return Launch(script, {}, {"--headless"}, 60, bytes);
}

LauncherRun LauncherBundle::RunWithOutputIn(const std::string& script, const std::string& outputFile) const
{
    return Launch(script, {}, {"--headless"}, 60, 0, outputFile);
}

LauncherRun LauncherBundle::Launch(const std::string& script, const std::map<std::string, std::string>& env,
                                   const std::vector<std::string>& extraArgs, int timeoutSeconds,
                                   unsigned long bytes, const std::string& outputFile) const
{
    std::string scriptPath = m_Dir.WriteFile("script.txt", script);
    std::vector<std::string> argv{App() + "/Contents/MacOS/Porterun"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    argv.push_back("--script");
    argv.push_back(scriptPath);
    // The game never opens a window in these runs unless asked to.
    std::map<std::string, std::string> all{{"SAMPLE_GAME_NO_WINDOW", "1"}};
    for (const auto& kv : env)
        all[kv.first] = kv.second;
    std::vector<std::unique_ptr<ScopedEnv>> set;
    for (const auto& kv : all)
        set.push_back(std::make_unique<ScopedEnv>(kv.first.c_str(), kv.second.c_str()));
    LauncherRun run;
    run.result = bytes                ? RunProgramUnderFileSizeLimit(argv, bytes, timeoutSeconds)
                 : !outputFile.empty() ? RunProgramWithOutputIn(argv, outputFile, timeoutSeconds)
                                       : RunProgram(argv, std::string(), timeoutSeconds);
    return run;
}

LauncherRun LauncherBundle::RunAfter(const std::string& script, const std::function<bool()>& beforeStart) const
{
    std::string scriptPath = m_Dir.WriteFile("script.txt", script);
    std::vector<std::string> argv{App() + "/Contents/MacOS/Porterun", "--headless", "--script", scriptPath};
    ScopedEnv noWindow("SAMPLE_GAME_NO_WINDOW", "1");
    LauncherRun run;
    run.result = RunInChild(
        [&]
        {
            if (!beforeStart())
                _exit(126);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        });
    return run;
}

static int Channel(uint32_t c, int shift)
{
    return int((c >> shift) & 0xFF);
}

bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int s = 0; s < 24; s += 8)
        if (std::abs(Channel(a, s) - Channel(b, s)) > tolerance)
            return false;
    return true;
}

// Share of pixels of a region of the dump that equal the picture drawn at (x, y).
double MatchingShare(const PngPicture& dump, const PRImage& picture, int x, int y, int x0, int y0, int x1, int y1)
{
    int match = 0, total = 0;
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx)
        {
            ++total;
            uint32_t want =
                picture.pixels[size_t(yy - y) * size_t(picture.width) + size_t(xx - x)] & 0xFFFFFF;
            match += Near(dump.At(xx, yy), want, 2);
        }
    return total ? double(match) / total : 0;
}
