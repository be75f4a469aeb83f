/*
 * Works out the launcher's folders from the path of its own executable, and passes alerts and
 * cursor changes to g_UI when it is set. Each path step builds on the one before: program,
 * Contents folder, Resources folder, bundle folder. An empty string stands for an unknown path
 * until GetBundlePath turns it into false; that function keeps its first good answer for the rest
 * of the run.
 */
#include "Porterun/PRUtil.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

ui::Backend* g_UI = nullptr;

std::string PRGetProgramPath()
{
    char buffer[PATH_MAX];
    // readlink adds no zero byte, so one byte of the buffer is kept free for it.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::string();
    buffer[n] = '\0';
    return buffer;
}

const char* GetContentsPath(const char* programPath)
{
    // The next call overwrites the returned text, so a caller that needs it longer must copy it.
    static std::string s_Contents;
    s_Contents.clear();
    if (!programPath)
        return s_Contents.c_str();
    std::string path = programPath;
    size_t last = path.rfind('/');
    if (last == std::string::npos || last == 0)
        return s_Contents.c_str();
    size_t second = path.rfind('/', last - 1);
    if (second == std::string::npos)
        return s_Contents.c_str();
    s_Contents = path.substr(0, second);
    return s_Contents.c_str();
}

std::string PRGetResourcesPath()
{
    std::string program = PRGetProgramPath();
    if (program.empty())
        return std::string();
    std::string contents = GetContentsPath(program.c_str());
    if (contents.empty())
        return std::string();
    return contents + "/Resources/";
}

std::string PRBundlePathFromResources(const std::string& resourcesIn)
{
    std::string path = resourcesIn;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    static const char kTail[] = "/Contents/Resources";
    const size_t tail = sizeof kTail - 1;
    // The tail is 19 characters long, so asking for more than 18 keeps the subtraction from
    // wrapping.
    if (path.size() > 18 && strcasecmp(path.c_str() + path.size() - tail, kTail) == 0)
        path.erase(path.size() - tail);
    // One more component is cut: "/g/X.app/Contents/Resources/" has become "/g/X.app" and now ends
    // as "/g".
    size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        path.erase(slash);
    return path;
}

bool GetBundlePath(char* buffer, size_t size)
{
    static std::string s_Bundle;
    static bool s_Known = false;
    // A failure is not remembered, so a later call tries again.
    if (!s_Known)
    {
        std::string resources = PRGetResourcesPath();
        if (resources.empty())
            return false;
        s_Bundle = PRBundlePathFromResources(resources);
        s_Known = true;
    }
    if (!buffer || s_Bundle.size() + 1 > size)
        return false;
    std::memcpy(buffer, s_Bundle.c_str(), s_Bundle.size() + 1);
    return true;
}

int ChangeWorkingDirectoryToBundleStart()
{
    char path[1024];
    if (!GetBundlePath(path, sizeof path))
        return -1;
    size_t n = std::strlen(path);
    while (n > 0 && path[n - 1] == '/')
        path[--n] = '\0';
    // The path is empty for a bundle directly below the root; the working folder then stays as it
    // is and the call still reports success.
    if (n == 0)
        return 0;
    return chdir(path) == 0 ? 0 : errno;
}

std::string PRCutTo255(const std::string& text)
{
    return text.size() > 255 ? text.substr(0, 255) : text;
}

int PRAlert(ui::AlertKind kind, const std::string& title, const std::string& message,
            const std::vector<std::string>& buttons, int defaultButton)
{
    // With no UI nobody can choose, so the default button counts as the answer.
    if (!g_UI)
    {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
        return defaultButton;
    }
    return g_UI->Alert(kind, PRCutTo255(title), PRCutTo255(message), buttons, defaultButton);
}

int PRSetCursorToType(int type)
{
    if (!g_UI)
        return 0;
    switch (type)
    {
    case kPRCursorTextEdit:
        g_UI->SetCursor(ui::CursorKind::TextEdit);
        break;
    case kPRCursorPointingHand:
        g_UI->SetCursor(ui::CursorKind::PointingHand);
        break;
    case kPRCursorWait:
        g_UI->SetCursor(ui::CursorKind::Wait);
        break;
    default:
        g_UI->SetCursor(ui::CursorKind::Arrow);
        break;
    }
    return 0;
}
