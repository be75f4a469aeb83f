// Object property files: the canonical text, binary and XML forms of the test
// family, round trips, copy and compare.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/objects/CObject.h"
#include "core/objects/CDynamicPropertyRegistry.h"
#include "core/properties/CJStringProperty.h"
#include "support/ChildProcess.h"
#include "support/objects/ObjectTestHelpers.h"
#include "support/objects/TestFamily.h"

namespace
{
// The reset comes before the fill, so a property the fill leaves out still holds its default. The
// golden tests all use seed 1, so a change to what that seed produces shows up as a mismatch in
// their stored files.
std::unique_ptr<CTestRecord> MakeRecord(int seed)
{
    std::unique_ptr<CTestRecord> record(new CTestRecord());
    record->ResetToDefault();
    FillTestRecord(record.get(), seed);
    return record;
}

// A dynamic property has no member to read, so its value is found in two steps: the registry gives
// the property for the name, then the object gives its storage for that property. The cast holds
// only while "Comment" is a string property. An object without a value for it yields an empty
// string.
CJString CommentOf(CObject const* object)
{
    CProperty* comment = object->GetDynamicPropertyRegistry()->FindPropertyByName("Comment");
    CInstanceData* value = object->FindDynamicProperty(comment);
    return value ? *reinterpret_cast<CJString*>(value) : CJString();
}
} // namespace

TEST(ObjectFileGolden, TextOfTheTestRecordIsByteExact)
{
    auto record = MakeRecord(1);
    ExpectGolden("record.txt", WriteTextOf(record.get()));
}

TEST(ObjectFileGolden, BinaryOfTheTestRecordIsByteExact)
{
    auto record = MakeRecord(1);
    std::string const bytes = WriteBinOf(record.get());
    ASSERT_GE(bytes.size(), 8u);
    // The length is passed explicitly because the literal begins with NULs. Without it the string
    // would end at the first one and come out empty.
    EXPECT_EQ(std::string("\x00\x00\xD8\x41", 4), bytes.substr(0, 4));
    ExpectGolden("record.bin", bytes);
}

TEST(ObjectFileGolden, XmlOfTheTestRecordIsByteExactAndWellFormed)
{
    auto record = MakeRecord(1);
    // Texts with XML's special characters must come out escaped.
    record->m_Name = "Tom & Jerry's <best> \"show\"";
    std::string const xml = WriteXmlOf(record.get());
    ExpectGolden("record.xml", xml);

    std::string const path = TempDir() + "/record.xml";
    WriteWholeFile(path, xml);
    // A second, independent XML parser reads the file, so the escaping is checked by more than our
    // own golden. With -c, sys.argv[1] is the first argument after the script, here the path.
    ChildResult const parsed =
        RunProgram({PythonProgram(), "-c",
                    "import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]); "
                    "print(d.documentElement.tagName, d.getElementsByTagName('Name')[0].firstChild.data)",
                    path});
    EXPECT_EQ(0, parsed.exitCode) << parsed.err;
    // The parser has undone the escapes, so the name is expected in its raw form. print puts one
    // space between the tag and the name and ends with a newline.
    EXPECT_EQ("CTestRecord Tom & Jerry's <best> \"show\"\n", parsed.out);
}

TEST(ObjectFileRoundTrip, TextReadsBackToTheSameObjectAndTheSameBytes)
{
    auto record = MakeRecord(1);
    std::string const text = WriteTextOf(record.get());
    CTestRecord read;
    ASSERT_TRUE(ReadTextInto(&read, text));
    EXPECT_TRUE(read.IsSame(record.get()));
    // Writing the read object again also catches a difference that IsSame might not report.
    EXPECT_EQ(text, WriteTextOf(&read));
    EXPECT_EQ(CJString("Made for the tests"), CommentOf(&read));
    ASSERT_NE(nullptr, read.m_pChild);
    // The child must come back as the class it was written with, not merely as some object behind
    // the pointer.
    EXPECT_TRUE(read.m_pChild->IsA(CTestSpecialLeaf::SGetClassInfo()));
    EXPECT_EQ(2u, read.m_ChildCount);
}

TEST(ObjectFileRoundTrip, GoldenTextLoadsThroughNewAndLoad)
{
    std::string const golden = ReadWholeFile(GoldenPath("record.txt"));
    // Here no object is supplied by the caller: the loader has to pick the class from the text,
    // which the IsA check below confirms. The returned object is owned by the test.
    std::unique_ptr<CObject> loaded(NewAndLoadText(golden));
    ASSERT_NE(nullptr, loaded);
    ASSERT_TRUE(loaded->IsA(CTestRecord::SGetClassInfo()));
    EXPECT_EQ(golden, WriteTextOf(loaded.get()));
}

TEST(ObjectFileRoundTrip, BinaryReadsBackToTheSameObject)
{
    for (int seed = 0; seed < 4; ++seed)
    {
        auto record = MakeRecord(seed);
        CTestRecord read;
        ASSERT_TRUE(ReadBinInto(&read, WriteBinOf(record.get()))) << seed;
        EXPECT_TRUE(read.IsSame(record.get())) << seed;
        // The text comparison also shows which property differs when a seed fails.
        EXPECT_EQ(WriteTextOf(record.get()), WriteTextOf(&read)) << seed;
    }
}

TEST(ObjectFileRoundTrip, CopyAndIsSameAgree)
{
    auto record = MakeRecord(2);
    CTestRecord copy;
    ASSERT_TRUE(copy.Copy(record.get()));
    EXPECT_TRUE(copy.IsSame(record.get()));
    // Asked from both sides, since a comparison could hold in one direction only.
    EXPECT_TRUE(record->IsSame(&copy));
    EXPECT_EQ(WriteTextOf(record.get()), WriteTextOf(&copy));

    // Each change of one property makes them differ.
    copy.m_Position.y += 1;
    EXPECT_FALSE(copy.IsSame(record.get()));
    // The first change is undone so that the next difference can come from the child alone.
    copy.m_Position.y -= 1;
    // This changes the child of the copy. If Copy had shared the pointer instead of making a
    // second child, the record would change too and the two would still compare as the same.
    static_cast<CTestLeaf*>(copy.m_pChild)->m_Weight += 1;
    EXPECT_FALSE(copy.IsSame(record.get()));

    // The clone is taken from the record, which is unchanged; the copy still differs by its
    // child's weight.
    std::unique_ptr<CObject> clone(record->CloneObject(nullptr, 0xFFFFFFFFu));
    EXPECT_TRUE(clone->IsSame(record.get()));

    // Copying an object onto itself keeps every value.
    std::string const before = WriteTextOf(record.get());
    EXPECT_TRUE(record->Copy(record.get()));
    EXPECT_EQ(before, WriteTextOf(record.get()));
}

TEST(ObjectFileRoundTrip, CopyFromASiblingCopiesTheCommonBaseAndResetsTheRest)
{
    CTestSpecialLeaf special;
    special.m_LeafName = "special";
    special.m_Weight = 9;
    // Set away from the default of true, so that the reset is visible after the copy.
    special.m_Special = false;
    CTestLeaf plain;
    plain.m_LeafName = "plain";
    plain.m_Weight = 3;
    ASSERT_TRUE(special.Copy(&plain));
    EXPECT_EQ(CJString("plain"), special.m_LeafName);
    EXPECT_EQ(3, special.m_Weight);
    EXPECT_TRUE(special.m_Special); // reset to its default

    CTestStranger stranger;
    CTestLeaf other;
    EXPECT_TRUE(other.Copy(&stranger)); // they share CObject
    // A successful Copy therefore does not imply that the two objects are the same.
    EXPECT_FALSE(other.IsSame(&stranger));
}

TEST(ObjectFileRoundTrip, FormFileInTheEngineLayoutReadsAndWritesBackByteExact)
{
    std::string const golden = ReadWholeFile(GoldenPath("form.guiform.txt"));
    ASSERT_FALSE(golden.empty());
    std::unique_ptr<CObject> loaded(NewAndLoadText(golden));
    ASSERT_NE(nullptr, loaded);
    // The static casts in this test check nothing at run time, so the golden file must keep the
    // classes they name at these places.
    CTestForm* form = static_cast<CTestForm*>(loaded.get());
    // The counts are asserted, not just expected, because the next line indexes the array and must
    // not run when it is empty.
    ASSERT_EQ(1u, form->m_ControlCount);
    CTestFormFrameControl* page = static_cast<CTestFormFrameControl*>(form->m_pControls[0]);
    EXPECT_EQ(CJString("Main Page"), page->m_ControlName);
    EXPECT_TRUE(page->m_FullScreen);
    ASSERT_EQ(1u, page->m_ChildCount);
    CTestFormButtonControl* button = static_cast<CTestFormButtonControl*>(page->m_pChildControls[0]);
    EXPECT_EQ(CJString("Go Button"), button->m_ControlName);
    EXPECT_EQ(CJString("Go"), button->m_ButtonText);
    EXPECT_EQ(120, button->m_ControlPosition.x);
    EXPECT_EQ(240, button->m_ControlPosition.y);
    ASSERT_NE(nullptr, button->m_pAction);
    EXPECT_EQ(CJString("Second Page"),
              static_cast<CTestFormActionSwitchPage*>(button->m_pAction)->m_PageToSwitchTo);
    // Written back, every property appears (defaults too) in canonical order.
    ExpectGolden("form.canonical.txt", WriteTextOf(loaded.get()));
}

TEST(ObjectFileWrite, WritingAnUnchangedObjectLeavesTheFileAlone)
{
    auto record = MakeRecord(3);
    std::string const path = TempDir() + "/unchanged.txt";
    ASSERT_TRUE(record->WriteAscii(path.c_str(), FILEMODE_NAME_UNCHANGED));
    struct stat before;
    ASSERT_EQ(0, stat(path.c_str(), &before));
    // The second write meets a file that already holds exactly these bytes.
    ASSERT_TRUE(record->WriteAscii(path.c_str(), FILEMODE_NAME_UNCHANGED));
    struct stat after;
    ASSERT_EQ(0, stat(path.c_str(), &after));
    // An equal inode shows that the file was not replaced by a new one; the equal modification
    // times show that it was not written again in place.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(WriteTextOf(record.get()), ReadWholeFile(path));

    CTestRecord read;
    EXPECT_TRUE(read.ReadAscii(path.c_str(), FILEMODE_NAME_UNCHANGED));
    EXPECT_TRUE(read.IsSame(record.get()));
}

TEST(ObjectFileWrite, LoadingDoesNotRewriteTheDataFile)
{
    std::string const path = TempDir() + "/messy.txt";
    // This differs from the canonical form in its line ends, its indent and the absent Weight, so
    // a rewrite cannot go unnoticed.
    std::string const messy = "CTestLeaf\n{\n  Leaf Name=x\n}\n";
    WriteWholeFile(path, messy);
    CJString const name(path.c_str());
    // The third argument asks for the write back, but without the switch turned on the request has
    // no effect on the file.
    std::unique_ptr<CObject> loaded(CObject::NewAndLoad(&name, FILEMODE_NAME_UNCHANGED, true, nullptr));
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(messy, ReadWholeFile(path));

    // Behind the explicit switch, a load asked to write back puts the file
    // into canonical form; a load not asked to leaves it alone.
    CObject::SetWriteBackOnLoadAllowed(true);
    loaded.reset(CObject::NewAndLoad(&name, FILEMODE_NAME_UNCHANGED, false, nullptr));
    EXPECT_EQ(messy, ReadWholeFile(path));
    loaded.reset(CObject::NewAndLoad(&name, FILEMODE_NAME_UNCHANGED, true, nullptr));
    // The switch is static and outlasts this test, so it goes off before the next assertion, which
    // would leave the function on failure and keep it on for later tests.
    CObject::SetWriteBackOnLoadAllowed(false);
    ASSERT_NE(nullptr, loaded);
    // The canonical form has tabs and CRLF, and Weight now appears with its default of 5.
    EXPECT_EQ("CTestLeaf\r\n{\r\n\tLeaf Name=x\r\n\tWeight=5\r\n}\r\n", ReadWholeFile(path));
}

TEST(ObjectFileWrite, BinaryAndXmlFilesGoThroughTheFileLayer)
{
    auto record = MakeRecord(5);
    std::string const bin = TempDir() + "/record5.bin";
    ASSERT_TRUE(record->WriteBin(bin.c_str()));
    CTestRecord read;
    ASSERT_TRUE(read.ReadBin(bin.c_str()));
    EXPECT_TRUE(read.IsSame(record.get()));
    std::string const xml = TempDir() + "/record5.xml";
    ASSERT_TRUE(record->WriteXML(xml.c_str()));
    // The XML is not read back; the file must hold the same bytes as the text written by the
    // helper.
    EXPECT_EQ(WriteXmlOf(record.get()), ReadWholeFile(xml));
}
