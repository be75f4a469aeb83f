// The launcher's configuration "QVW_002.wdt" over arbitrary bytes: the line
// lookup never writes past its buffer and always terminates it, every getter
// answers, and the values drive the start screen's drawing (revision line,
// title, branding position) without leaving the canvas.
#include "FuzzTempFolder.h"
#include "Porterun/PRData.h"
#include "Porterun/PRImage.h"
#include "Porterun/PRText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
std::string const& File()
{
    static FuzzTempFolder folder("launcher_config");
    static std::string const file = folder.Path() + "/QVW_002.wdt";
    return file;
}

const char* const kKeys[] = {"App Version String=",
                             "Application ID=",
                             "Application Name=",
                             "Application Exec Path=",
                             "Developer Channel ID=",
                             "Application Price=",
                             "Font Color Build=",
                             "Font Color App Name=",
                             "Build X=",
                             "Build Y=",
                             "Brand X=",
                             "Brand Y=",
                             "Track Child Processes=",
                             "",
                             "="};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);

    // The lookup itself at several buffer sizes, with a guard byte after each.
    for (const char* key : kKeys)
        for (int outSize : {1, 2, 7, 1024})
        {
            char out[1025];
            out[outSize] = '\x5A';
            std::memset(out, 'Q', size_t(outSize));
            int result = GetStringForLineStartingWith(out, outSize, text.c_str(), key, '\n');
            if (out[outSize] != '\x5A' || std::strlen(out) >= size_t(outSize) || result < 0)
                abort();
        }

    // The whole configuration, read from its file as the launcher does.
    FILE* f = std::fopen(File().c_str(), "wb");
    if (!f)
        abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    PRData config;
    config.SetResourcesPath("/nonexistent/");
    if (!config.LoadFromFile(File()))
        abort();
    std::string revision = config.GetGameFileRevisionString();
    std::string name = config.GetAppName();
    if (revision.size() > size_t(kPRMaxValueLength) || name.size() > size_t(kPRMaxValueLength) ||
        config.GetAppExecPath().size() > size_t(kPRMaxValueLength))
        abort();
    (void)config.GetAppID();
    (void)config.GetChannelID();
    (void)config.GetAppPrice();
    (void)config.TrackChildProcesses();

    // The start screen's use of the values: the title in its box, the
    // revision line and the branding picture at their configured places.
    static PRCanvas canvas;
    if (canvas.width == 0)
        canvas.Resize(720, 540, 0xFFFFFF);
    static PRImage branding;
    if (branding.width == 0)
    {
        branding.width = 42;
        branding.height = 15;
        branding.pixels.assign(42 * 15, 0x80336699u);
    }
    canvas.DrawImage(branding, config.GetXPositionBranding(), config.GetYPositionBranding());
    if (PRFont* font = PRFont::Helvetica())
    {
        font->SetSize(14 * 1.3);
        font->DrawWrapped(canvas, 460, 30, 230, name, config.GetFontColorAppName(), 30 + 130);
        font->SetSize(8 * 1.3);
        int x = config.GetXPositionBuild(), y = config.GetYPositionBuild();
        int clipBottom = int(std::min<int64_t>(int64_t(y) + 30, INT32_MAX));
        font->DrawWrapped(canvas, x, y, 200, "Rev. " + revision + " - Build 18", config.GetFontColorBuild(),
                          clipBottom);
    }
    return 0;
}
