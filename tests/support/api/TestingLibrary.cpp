// The engine library as the tests load it: the shipped library's code and,
// when it is loaded, the frame time the test asks for. A test that compares
// frames names a fixed number of seconds in NIMBREL_TEST_FRAME_SECONDS
// before it loads the library (or starts a host that does); the library
// itself reads nothing from the environment.
#include "api/CLumaroManager.h"

#include <cstdlib>

namespace
{
__attribute__((constructor)) void ApplyTheTestsFrameTime()
{
    char const* text = std::getenv("NIMBREL_TEST_FRAME_SECONDS");
    if (!text || !*text)
        return;
    char* end = nullptr;
    double const seconds = std::strtod(text, &end);
    if (end != text && seconds >= 0.0)
        SetFixedFrameTimeForTesting(static_cast<float>(seconds));
}
} // namespace

// The same setting for a test that changes it between frames, and a whole
// picture drawn again at the next frame; exported by the testing library
// only.
extern "C" __attribute__((visibility("default"))) void nimbrel_testing_SetFrameSeconds(float seconds)
{
    SetFixedFrameTimeForTesting(seconds);
}

extern "C" __attribute__((visibility("default"))) void nimbrel_testing_ForgetPicture()
{
    ForgetSessionPictureForTesting();
}
