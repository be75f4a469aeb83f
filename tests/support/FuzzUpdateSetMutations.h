// Mutations of an update package that its checks exist for, which byte
// mutations reach only by rare chance: a member copied under its name in
// other letter case (a lookup ignores case, so only one of the two could
// ever be read), a byte of a member's data changed with its CRC-32 left as
// it was, a library file added (which a merge leaves out), and a member
// named at the longest length an archive serves or a byte either side of
// it. Each is made in the package itself or, mostly, in an update set it
// carries ("<set>.upd"), the archives around it left whole.
#pragma once

#include "core/files/CZipArchive.h"
#include "tests/support/FuzzZipMutator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

enum class EUpdateSetMutation
{
    CopyInOtherCase, // a member copied under its name with one letter in the other case
    DamageData,      // a byte of a member's data changed, its CRC-32 kept
    AddLibraryFile,  // a library file added, its name's letters in any case
    NameAtTheLimit   // a member renamed to the longest name an archive serves, a byte less or more
};

// The library files the merge of the "Lumaro" set leaves out, under this
// platform's name and the first platform's.
char const* const kFuzzLibraryFiles[] = {"NimbrelSolution.so", "OrvaneLumaro.dll"};

namespace fuzz_update_set_mutations
{
inline bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The mutation made in the archive of the members; false when it has no
// member to make it in. The archive's bytes are written into out, with a
// damaged member's CRC-32 left as it was.
inline bool MutateMembers(std::vector<CFuzzZipMember>& members, uint32_t signature, EUpdateSetMutation how,
                          std::minstd_rand& random, FuzzByteMutator mutate, std::vector<uint8_t>& out)
{
    if (how == EUpdateSetMutation::AddLibraryFile)
    {
        // Beside the other members, at any place, with a few bytes of its own.
        CFuzzZipMember library;
        library.name = kFuzzLibraryFiles[random() % std::size(kFuzzLibraryFiles)];
        for (char& c : library.name)
            if (IsLetter(c) && random() % 4 == 0)
                c ^= 0x20;
        library.data.assign({0x7F, 'E', 'L', 'F'});
        members.insert(members.begin() + long(random() % (members.size() + 1)), std::move(library));
        out = WriteFuzzZip(members, signature);
        return true;
    }
    std::vector<size_t> candidates;
    for (size_t i = 0; i < members.size(); ++i)
    {
        std::string const& name = members[i].name;
        bool const fits = how == EUpdateSetMutation::CopyInOtherCase
                              ? std::count_if(name.begin(), name.end(), IsLetter) > 0
                          : how == EUpdateSetMutation::DamageData ? !members[i].data.empty()
                                                                  : !name.empty() && name.back() != '/';
        if (fits)
            candidates.push_back(i);
    }
    if (candidates.empty())
        return false;
    if (how == EUpdateSetMutation::NameAtTheLimit)
    {
        // The member's own name below folders of up to 250 letters each (as
        // a file system holds them) that bring it to the length.
        std::string& name = members[candidates[random() % candidates.size()]].name;
        size_t const length = kMaxZipMemberName - 1 + random() % 3;
        std::string const own = name.size() < length / 2 ? name : name.substr(name.size() - length / 2);
        std::string folders;
        while (folders.size() + own.size() < length)
        {
            // Every part holds a letter: an empty one is no part of the
            // name an archive serves.
            size_t const left = length - own.size() - folders.size();
            size_t part = std::min<size_t>(250, left - 1);
            if (left - (part + 1) == 1)
                --part;
            folders += std::string(part, 'n') + "/";
        }
        name = folders + own;
        out = WriteFuzzZip(members, signature);
        return true;
    }
    size_t const chosen = candidates[random() % candidates.size()];
    if (how == EUpdateSetMutation::CopyInOtherCase)
    {
        CFuzzZipMember copy = members[chosen];
        std::vector<size_t> letters;
        for (size_t i = 0; i < copy.name.size(); ++i)
            if (IsLetter(copy.name[i]))
                letters.push_back(i);
        copy.name[letters[random() % letters.size()]] ^= 0x20;
        // Half of the copies bring bytes of their own, so that which of the
        // two a lookup serves shows.
        if (random() % 2 && mutate)
        {
            size_t const length = copy.data.size();
            copy.data.resize(length + 64);
            copy.data.resize(mutate(copy.data.data(), length, copy.data.size()));
        }
        members.insert(members.begin() + long(random() % (members.size() + 1)), std::move(copy));
        out = WriteFuzzZip(members, signature);
        return true;
    }
    // The archive as it is written (a local header of 30 bytes and the name
    // before each member's data), then one byte of the chosen member's data
    // changed behind its CRC-32's back.
    out = WriteFuzzZip(members, signature);
    size_t at = 0;
    for (size_t i = 0; i < chosen; ++i)
        at += 30 + std::min<size_t>(members[i].name.size(), 0xFFFF) + members[i].data.size();
    at += 30 + std::min<size_t>(members[chosen].name.size(), 0xFFFF) + random() % members[chosen].data.size();
    out[at] ^= uint8_t(1 + random() % 255);
    return true;
}
} // namespace fuzz_update_set_mutations

// The mutation made in the package at data (size bytes, at most maxSize
// after): in one of its update sets three times in four, else in the package
// itself. Returns the new size, or 0 when the bytes are no archive, there is
// nowhere to make it or no room.
inline size_t MutateUpdatePackageLikeItsChecks(uint8_t* data, size_t size, size_t maxSize, EUpdateSetMutation how,
                                               std::minstd_rand& random, FuzzByteMutator mutate)
{
    using fuzz_update_set_mutations::MutateMembers;
    std::vector<CFuzzZipMember> package;
    uint32_t signature = 0;
    if (!ReadFuzzZip(data, size, package, signature) || package.empty())
        return 0;
    std::vector<size_t> sets;
    for (size_t i = 0; i < package.size(); ++i)
    {
        std::string const& name = package[i].name;
        if (name.size() > 4 && (name.compare(name.size() - 4, 4, ".upd") == 0 ||
                                name.compare(name.size() - 4, 4, ".UPD") == 0))
            sets.push_back(i);
    }
    std::vector<uint8_t> out;
    if (!sets.empty() && random() % 4 != 0)
    {
        CFuzzZipMember& set = package[sets[random() % sets.size()]];
        std::vector<CFuzzZipMember> members;
        uint32_t setSignature = 0;
        std::vector<uint8_t> inner;
        if (!ReadFuzzZip(set.data.data(), set.data.size(), members, setSignature) ||
            !MutateMembers(members, setSignature, how, random, mutate, inner))
            return 0;
        set.data = inner;
        out = WriteFuzzZip(package, signature);
    }
    else if (!MutateMembers(package, signature, how, random, mutate, out))
        return 0;
    if (out.size() > maxSize)
        return 0;
    std::copy(out.begin(), out.end(), data);
    return out.size();
}
