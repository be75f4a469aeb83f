// The frame list when the system fails the look or the read of a picture:
// the picture is never left out of what is drawn.
#include "ImageTestSupport.h"

#include "graphics/images/CFrameList.h"
#include "graphics/images/CStandAloneFrame.h"
#include "tests/support/HostSandbox.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" void __lsan_do_leak_check() __attribute__((weak));

TEST(FrameList, APictureWhoseLookOrReadTheSystemFailsEndsByTheReportNamingItNeverLeftOut)
{
    // The list holds a cached picture; then every open, or every read,
    // fails as the picture is first asked for. A null picture would be drawn
    // as nothing: the process ends by the fatal report naming the picture
    // and the error instead. Beside them, with nothing failing, it loads.
    struct Row
    {
        char const* what;
        bool reads; // the reads fail, else the opens (the looks among them)
        int error;  // 0: none fails
        char const* call;
    } const table[] = {
        {"no descriptor left", false, EMFILE, "an open"},
        {"the opens refused", false, EACCES, "an open"},
        {"the opens meeting an I/O error", false, EIO, "an open"},
        {"the reads meeting an I/O error", true, EIO, "a read"},
        {"nothing failing", false, 0, nullptr},
    };
    for (Row const& row : table)
    {
        SCOPED_TRACE(row.what);
        ImageDataFolder data;
        CFrame picture;
        Fill32(&picture, 2, 2, std::vector<uint32_t>(4, 0xFF112233u));
        ASSERT_TRUE(picture.SaveCompressed("Resources/Menu", "Old", 65, true));
        ChildResult const r = RunInChild(
            [&row]
            {
                CFrameList list(CStandAloneFrame::SGetClassInfo());
                list.BuildObjectList(nullptr, "Resources", 0);
                // Listed whole before anything fails.
                if (list.GetNumItems() != 1)
                    std::exit(3);
                int const opens[] = {SYS_open, SYS_openat};
                int const reads[] = {SYS_read, SYS_pread64, SYS_readv, SYS_preadv};
                unsigned const action = SECCOMP_RET_ERRNO | (unsigned(row.error) & SECCOMP_RET_DATA);
                // The leak check at exit reads /proc, which the filter may
                // refuse: it runs here instead.
                if (row.error && __lsan_do_leak_check)
                    __lsan_do_leak_check();
                if (row.error && (row.reads ? FilterSystemCalls(reads, 4, action)
                                            : FilterSystemCalls(opens, 2, action)) != 0)
                    std::exit(4);
                CFrame* frame = list.GetObject("Menu/Old");
                if (frame)
                    std::printf("frame %u wide\n", frame->GetWidth());
                else
                    std::printf("no frame\n");
                std::fflush(stdout);
                std::_Exit(0);
            },
            20);
        ASSERT_TRUE(r.exited) << r.Describe() << r.err;
        if (!row.error)
        {
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.out, "frame 2 wide\n");
            continue;
        }
        EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
        EXPECT_EQ(r.out,
                  std::string("SYSTEM MESSAGE: Fatal System Error ... \"Resources/Menu/Old\" could not be "
                              "read: the system failed ") +
                      row.call + " (" + std::strerror(row.error) + ").\n");
    }
}
