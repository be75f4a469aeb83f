// qvdata over archives: object files that name items of their data set by
// name (a form's picture, here) load when the item is in one of the archives
// given, and fail naming the item when it is in none, as in a menu session.
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string Tool(std::string const& relative)
{
    return std::string(NIMBREL_BINARY_DIR) + "/tools/" + relative;
}

// A built picture of the sample catalogue (the build makes it).
std::string BuiltPicture()
{
    return std::string(NIMBREL_BINARY_DIR) +
           "/sample/catalogue/data/Cache/Resources/Frames/CatalogueNotice.Frame";
}

std::string FormNaming(std::string const& picture)
{
    return "CForm\r\n{\r\n\tFields=Array\r\n\t{\r\n\t\tItem "
           "Count=1\r\n\t\tField=CFormFrameControl\r\n\t\t{\r\n"
           "\t\t\tControl Name=Page\r\n\t\t\tFull Screen=1\r\n\t\t\tChild Controls=Array\r\n\t\t\t{\r\n"
           "\t\t\t\tItem Count=1\r\n\t\t\t\tChild Control=CFormPictureControl\r\n\t\t\t\t{\r\n"
           "\t\t\t\t\tControl Name=Sign\r\n\t\t\t\t\tImage File Name=" +
           picture + "\r\n\t\t\t\t}\r\n\t\t\t}\r\n\t\t}\r\n\t}\r\n}\r\n";
}

TEST(QVDataLists, AFormsPictureIsFoundInAnyArchiveGivenAndReportedWhenInNone)
{
    TempDir dir;
    std::string const picture = TempDir::ReadFile(BuiltPicture());
    ASSERT_FALSE(picture.empty()) << "the sample catalogue is not built: " << BuiltPicture();
    dir.WriteFile("pictures/Cache/Resources/Frames/Sign.Frame", picture);
    dir.WriteFile("good/Resources/Good.guiform.txt", FormNaming("Sign"));
    dir.WriteFile("bad/Resources/Bad.guiform.txt", FormNaming("Nowhere"));
    for (char const* set : {"pictures", "good", "bad"})
    {
        ChildResult packed =
            RunProgram({Tool("qzip"), "create", dir.Path(std::string(set) + ".dat"), dir.Path(set)});
        ASSERT_EQ(packed.exitCode, 0) << packed.out << packed.err;
    }
    // The picture lies in another archive than the form naming it.
    ChildResult good = RunProgram({Tool("qvdata"), dir.Path("good.dat"), dir.Path("pictures.dat")});
    EXPECT_EQ(good.exitCode, 0) << good.out << good.err;
    EXPECT_NE(good.out.find("ok   " + dir.Path("good.dat") + ":Resources/Good.guiform.txt (CForm)"),
              std::string::npos)
        << good.out;

    ChildResult bad = RunProgram({Tool("qvdata"), dir.Path("bad.dat"), dir.Path("pictures.dat")});
    EXPECT_EQ(bad.exitCode, 1) << bad.out << bad.err;
    EXPECT_NE(bad.out.find("FAIL " + dir.Path("bad.dat") + ":Resources/Bad.guiform.txt"), std::string::npos)
        << bad.out;
    EXPECT_NE(bad.out.find("\"Nowhere\""), std::string::npos) << bad.out;

    // Without the archive of pictures the good form fails as well.
    ChildResult alone = RunProgram({Tool("qvdata"), dir.Path("good.dat")});
    EXPECT_EQ(alone.exitCode, 1) << alone.out;
}
} // namespace
