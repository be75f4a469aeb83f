// The fuzzers' archive mutator (support/FuzzZipMutator.h): what it reads of
// an archive is what Python's zipfile wrote, and what it writes after
// mutating a member (of the archive, or of an update set the archive
// carries) Python's zipfile reads whole, every CRC-32 right.
#include "support/FuzzZipMutator.h"
#include "support/FuzzUpdateSetMutations.h"

#include "ZipTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <set>
#include <string>
#include <vector>

namespace
{
// A byte mutator as libFuzzer's answers: the bytes changed in place, the new
// size never above maxSize.
size_t StandInMutate(uint8_t* data, size_t size, size_t maxSize)
{
    static std::minstd_rand random(7);
    unsigned const how = random() % 3;
    if (how == 0 && size < maxSize)
    {
        size_t const at = random() % (size + 1);
        std::copy_backward(data + at, data + size, data + size + 1);
        data[at] = uint8_t(random());
        return size + 1;
    }
    if (how == 1 && size > 1)
    {
        size_t const at = random() % size;
        std::copy(data + at + 1, data + size, data + at);
        return size - 1;
    }
    if (size > 0)
        data[random() % size] ^= uint8_t(1 + random() % 255);
    return size;
}

std::vector<uint8_t> Bytes(std::string const& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Python's view of each archive, a line each: "whole" or "broken", then for
// each member named "*.upd", "set whole" or "set broken".
std::vector<std::string> PythonViews(std::vector<std::string> const& paths)
{
    std::vector<std::string> argv = {
        PythonProgram(), "-c",
        "import io, sys, zipfile\n"
        "def whole(source):\n"
        "    try:\n"
        "        z = zipfile.ZipFile(source)\n"
        "        ok = z.testzip() is None and all(i.compress_type == 0 for i in z.infolist())\n"
        "        return ok, z\n"
        "    except Exception:\n"
        "        return False, None\n"
        "for path in sys.argv[1:]:\n"
        "    ok, z = whole(path)\n"
        "    line = 'whole' if ok else 'broken'\n"
        "    if ok:\n"
        "        for i in z.infolist():\n"
        "            if i.filename.endswith('.upd'):\n"
        "                line += ' set ' + ('whole' if whole(io.BytesIO(z.read(i)))[0] else 'broken')\n"
        "    print(line)\n"};
    argv.insert(argv.end(), paths.begin(), paths.end());
    ChildResult const r = RunProgram(argv);
    std::vector<std::string> lines;
    for (size_t at = 0; at < r.out.size();)
    {
        size_t const end = r.out.find('\n', at);
        lines.push_back(r.out.substr(at, end - at));
        at = end == std::string::npos ? r.out.size() : end + 1;
    }
    return lines;
}

// The update packages the update fuzz targets start from: the whole update's
// and the checks' (whole update sets, several kilobytes each).
std::vector<std::string> SeedPackages()
{
    std::vector<std::string> packages;
    for (char const* target : {"api_update_package", "api_update_check"})
    {
        std::string const folder = std::string(NIMBREL_SOURCE_DIR) + "/fuzz/corpus/" + target;
        if (DIR* listing = opendir(folder.c_str()))
        {
            while (dirent* entry = readdir(listing))
                if (entry->d_name[0] != '.')
                    packages.push_back(TempDir::ReadFile(folder + "/" + entry->d_name));
            closedir(listing);
        }
    }
    return packages;
}
} // namespace

TEST(FuzzZipMutator, ReadsWhatPythonWroteAndWritesWhatPythonReads)
{
    TempDir dir;
    // An extra field and a comment in Python's archive, which the rewrite
    // leaves out; the engine's end record kept.
    Members const members = {
        {"Lumaro.upd", "set bytes"}, {"Notes/ReadMe.txt", ""}, {"a", std::string(300, 'x')}};
    ASSERT_EQ(PythonArchive(dir.Path("in.zip"), members, "stored", "a comment").exitCode, 0);
    std::vector<uint8_t> const in = Bytes(TempDir::ReadFile(dir.Path("in.zip")));
    std::vector<CFuzzZipMember> read;
    uint32_t signature = 0;
    ASSERT_TRUE(ReadFuzzZip(in.data(), in.size(), read, signature));
    EXPECT_EQ(signature, uint32_t(ZIP_END_SIGNATURE));
    ASSERT_EQ(read.size(), members.size());
    for (size_t i = 0; i < members.size(); ++i)
    {
        EXPECT_EQ(read[i].name, members[i].first);
        EXPECT_EQ(std::string(read[i].data.begin(), read[i].data.end()), members[i].second);
    }
    for (uint32_t end : {uint32_t(ZIP_END_SIGNATURE), uint32_t(ZIP_END_SIGNATURE_QZ)})
    {
        std::vector<uint8_t> const out = WriteFuzzZip(read, end);
        std::string const path = dir.WriteFile("out.zip", std::string(out.begin(), out.end()));
        EXPECT_EQ(PythonCheck(path), "ok");
        EXPECT_EQ(ZipGet32(out.data() + out.size() - 22), end);
        std::vector<CFuzzZipMember> again;
        uint32_t kept = 0;
        ASSERT_TRUE(ReadFuzzZip(out.data(), out.size(), again, kept));
        EXPECT_EQ(kept, end);
        EXPECT_EQ(again.size(), read.size());
    }
    // What is not an archive is not read as one.
    for (std::string const& bytes : {std::string(), std::string("PK\5\6"), std::string(40, 'P'),
                                     std::string(in.begin(), in.begin() + long(in.size() / 2))})
    {
        std::vector<uint8_t> const b = Bytes(bytes);
        EXPECT_FALSE(ReadFuzzZip(b.data(), b.size(), read, signature)) << bytes.size();
    }
}

TEST(FuzzZipMutator, AMemberMutatedInsideLeavesThePackageWholeAndMostlyItsSetsToo)
{
    TempDir dir;
    std::vector<std::string> paths;
    unsigned mutated = 0, changed = 0;
    for (std::string const& package : SeedPackages())
        for (unsigned seed = 0; seed < 40; ++seed)
        {
            // Room as the checks' target gives (its longest input).
            std::vector<uint8_t> bytes(16384);
            ASSERT_LE(package.size(), bytes.size());
            std::copy(package.begin(), package.end(), bytes.begin());
            std::minstd_rand random(seed);
            std::vector<uint8_t> out;
            if (!MutateInsideFuzzZip(bytes.data(), package.size(), bytes.size(), random, &StandInMutate,
                                     false, out))
                continue;
            ++mutated;
            changed += std::string(out.begin(), out.end()) != package;
            EXPECT_LE(out.size(), bytes.size());
            paths.push_back(
                dir.WriteFile("p" + std::to_string(paths.size()), std::string(out.begin(), out.end())));
        }
    ASSERT_GE(mutated, 350u) << "every seed package is an archive";
    EXPECT_GE(changed, mutated * 3 / 4);
    std::vector<std::string> const views = PythonViews(paths);
    ASSERT_EQ(views.size(), paths.size());
    unsigned sets = 0, setsWhole = 0;
    for (size_t i = 0; i < views.size(); ++i)
    {
        EXPECT_EQ(views[i].substr(0, 5), "whole") << paths[i];
        for (size_t at = views[i].find(" set "); at != std::string::npos; at = views[i].find(" set ", at + 1))
            ++sets, setsWhole += views[i].compare(at + 5, 5, "whole") == 0;
    }
    // A set's own bytes are mutated as they stand now and then (its
    // container checks are explored too); its members most of the time.
    EXPECT_GE(setsWhole, sets * 3 / 4) << setsWhole << " of " << sets;
}

TEST(FuzzZipMutator, TheUpdateCheckMutationsMakeLibraryFilesAndNamesAtTheLimitFromSeedsWithout)
{
    // From the seed packages that hold neither a library file nor a long
    // name, the update check target's own mutations add a library file (its
    // name in any letter case) or name a member at the longest length an
    // archive serves or a byte either side, in the package or a set it
    // carries; Python's zipfile reads each result whole and finds it there.
    std::vector<std::string> seeds;
    for (char const* name : {"form", "picture", "font", "sets", "othercase"})
        seeds.push_back(TempDir::ReadFile(std::string(NIMBREL_SOURCE_DIR) + "/fuzz/corpus/api_update_check/" +
                                          name + ".qzd"));
    std::string const look =
        "import io, sys, zipfile\n"
        "libraries = {'nimbrelsolution.so', 'orvanelumaro.dll'}\n"
        "def names(source):\n"
        "    z = zipfile.ZipFile(source)\n"
        "    assert z.testzip() is None\n"
        "    found = [i.filename for i in z.infolist()]\n"
        "    for i in z.infolist():\n"
        "        if i.filename.endswith('.upd'):\n"
        "            found += names(io.BytesIO(z.read(i)))\n"
        "    return found\n"
        "for path in sys.argv[1:]:\n"
        "    try:\n"
        "        found = names(path)\n"
        "    except Exception:\n"
        "        print('broken')\n"
        "        continue\n"
        "    served = ['/'.join(p for p in n.split('/') if p not in ('', '.')) for n in found]\n"
        "    line = 'library' if any(n.lower() in libraries for n in served) else 'none'\n"
        "    lengths = sorted(len(n) for n in served if len(n) > 1000)\n"
        "    print(line + ''.join(' %d' % n for n in lengths))\n";
    for (EUpdateSetMutation const how : {EUpdateSetMutation::AddLibraryFile, EUpdateSetMutation::NameAtTheLimit})
    {
        bool const library = how == EUpdateSetMutation::AddLibraryFile;
        SCOPED_TRACE(library ? "a library file" : "a name at the limit");
        TempDir dir;
        std::vector<std::string> argv = {PythonProgram(), "-c", look};
        for (std::string const& package : seeds)
            for (unsigned seed = 0; seed < 20; ++seed)
            {
                std::vector<uint8_t> bytes(16384);
                std::copy(package.begin(), package.end(), bytes.begin());
                std::minstd_rand random(seed);
                size_t const size =
                    MutateUpdatePackageLikeItsChecks(bytes.data(), package.size(), bytes.size(), how, random, nullptr);
                ASSERT_GT(size, 0u) << "every seed has room and a member";
                argv.push_back(dir.WriteFile("p" + std::to_string(argv.size()),
                                             std::string(bytes.begin(), bytes.begin() + long(size))));
            }
        ChildResult const r = RunProgram(argv);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::set<std::string> lengths;
        unsigned lines = 0;
        for (size_t at = 0; at < r.out.size(); ++lines)
        {
            size_t const end = r.out.find('\n', at);
            std::string const line = r.out.substr(at, end - at);
            at = end == std::string::npos ? r.out.size() : end + 1;
            if (library)
            {
                EXPECT_EQ(line, "library") << lines;
                continue;
            }
            ASSERT_EQ(line.substr(0, 5), "none ") << lines;
            EXPECT_EQ(line.find(' ', 5), std::string::npos) << "one long name: " << line;
            lengths.insert(line.substr(5));
        }
        EXPECT_EQ(lines, argv.size() - 3);
        if (!library)
        {
            EXPECT_EQ(lengths, (std::set<std::string>{"1022", "1023", "1024"}));
        }
    }
}
