// Assigning 8-bit text to a string, against a plain model: the text, the
// width, the capacity, whether the block is reused in place (only when held
// alone, 8-bit, with room), and that other holders never see the change;
// over every length up to 300 (across the block size classes), from a
// string's own text, on blocks that were freed before, and with strings
// made on one thread and dropped on another.
#include "core/text/CJString.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
enum class Start
{
    Empty,
    Small,  // held alone, capacity 5
    Middle, // held alone, capacity 40
    Large,  // held alone, capacity 300
    Shared, // capacity 40, a second holder
    Wide    // held alone, 16-bit, 300 characters
};

enum class How
{
    Operator,       // s = text
    SetText,        // s.Set(text)
    SetLength,      // s.Set(text, length)
    SetLonger,      // s.Set(text, length + 7), a zero after length bytes
    Construct,      // CJString(text)
    ConstructLength // CJString(text, length + 7)
};

CJString MakeStart(Start start)
{
    switch (start)
    {
    case Start::Empty:
        return CJString();
    case Start::Small:
        return CJString(std::string(5, 's').c_str());
    case Start::Middle:
    case Start::Shared:
        return CJString(std::string(40, 'm').c_str());
    case Start::Large:
        return CJString(std::string(300, 'l').c_str());
    case Start::Wide:
    {
        CJString s(static_cast<unsigned short>(0x263A), 300);
        return s;
    }
    }
    return CJString();
}

// The source text: length bytes, a zero, then bytes that must not be copied.
std::string Source(uint32_t length)
{
    std::string text;
    for (uint32_t i = 0; i < length; ++i)
        text += static_cast<char>('!' + (i * 7) % 90);
    text += '\0';
    text += "JUNKJUN";
    return text;
}
} // namespace

TEST(CJStringAssign, EveryLengthFromEveryStartingBlock)
{
    Start const starts[] = {Start::Empty, Start::Small,  Start::Middle,
                            Start::Large, Start::Shared, Start::Wide};
    How const hows[] = {How::Operator,  How::SetText,   How::SetLength,
                        How::SetLonger, How::Construct, How::ConstructLength};
    for (Start start : starts)
        for (How how : hows)
            for (uint32_t length = 0; length <= 300; ++length)
            {
                SCOPED_TRACE(::testing::Message() << "start " << static_cast<int>(start) << " how "
                                                  << static_cast<int>(how) << " length " << length);
                std::string const source = Source(length);
                std::string const expected = source.substr(0, length);
                bool const construct = how == How::Construct || how == How::ConstructLength;
                uint32_t const capacityAsked =
                    how == How::SetLonger || how == How::ConstructLength ? length + 7 : length;

                CJString s = MakeStart(start);
                CJString other;
                if (start == Start::Shared)
                    other = s;
                std::string const otherBefore = other.GetCharPtr();
                void const* blockBefore = s.GetBlock();
                uint32_t const capacityBefore = s.GetCapacity();
                bool const roomInPlace = !construct && start != Start::Empty && start != Start::Shared &&
                                         start != Start::Wide && capacityBefore >= capacityAsked;

                switch (how)
                {
                case How::Operator:
                    s = source.c_str();
                    break;
                case How::SetText:
                    s.Set(source.c_str());
                    break;
                case How::SetLength:
                case How::SetLonger:
                    s.Set(source.c_str(), capacityAsked);
                    break;
                case How::Construct:
                    s = CJString(source.c_str());
                    break;
                case How::ConstructLength:
                    s = CJString(source.c_str(), capacityAsked);
                    break;
                }

                ASSERT_EQ(std::string(s.GetCharPtr()), expected);
                EXPECT_EQ(s.GetLen(), length);
                EXPECT_FALSE(s.IsUnicode());
                EXPECT_EQ(std::string(other.GetCharPtr()), otherBefore);
                if (capacityAsked == 0)
                {
                    EXPECT_EQ(s.GetBlock(), CJString::GetGlobalEmptyString());
                    continue;
                }
                EXPECT_EQ(s.GetReferenceCount(), 1u);
                if (roomInPlace)
                {
                    EXPECT_EQ(s.GetBlock(), blockBefore);
                    EXPECT_EQ(s.GetCapacity(), capacityBefore);
                }
                else
                {
                    EXPECT_EQ(s.GetCapacity(), capacityAsked);
                }
                // The block holds all its capacity: filling it leaves the
                // terminator and the neighbours intact.
                char* buffer = s.GetBuffer(0);
                for (uint32_t i = 0; i < s.GetCapacity(); ++i)
                    buffer[i] = 'F';
                s.ReleaseBuffer(s.GetCapacity());
                EXPECT_EQ(s.GetLen(), s.GetCapacity());
                EXPECT_EQ(std::string(other.GetCharPtr()), otherBefore);
            }
}

TEST(CJStringAssign, FromTheStringsOwnText)
{
    // Every start and length inside a 70-character text, for a string held
    // alone (copied in place, overlapping) and a shared one.
    std::string const text = Source(70).substr(0, 70);
    for (bool shared : {false, true})
        for (uint32_t offset = 0; offset <= 70; offset += 3)
            for (uint32_t length = 0; offset + length <= 70; length += 5)
            {
                SCOPED_TRACE(::testing::Message() << shared << " " << offset << " " << length);
                std::string const expected = text.substr(offset, length);

                CJString s(text.c_str());
                CJString other;
                if (shared)
                    other = s;
                s.Set(s.GetCharPtr() + offset, length);
                EXPECT_EQ(std::string(s.GetCharPtr()), expected);
                EXPECT_EQ(std::string(other.GetCharPtr()), shared ? text : "");

                CJString t(text.c_str());
                CJString otherT;
                if (shared)
                    otherT = t;
                t = t.GetCharPtr() + offset;
                EXPECT_EQ(std::string(t.GetCharPtr()), text.substr(offset));
                EXPECT_EQ(std::string(otherT.GetCharPtr()), shared ? text : "");
            }
}

TEST(CJStringAssign, BlocksUsedBeforeReadAsNewOnes)
{
    // Strings dropped just before leave their blocks to be reused; a new
    // string of the same size must still start empty, with its terminators.
    for (uint32_t length : {1u, 4u, 5u, 19u, 20u, 21u, 36u, 37u, 100u, 299u})
    {
        SCOPED_TRACE(length);
        {
            CJString full(std::string(length, 'Z').c_str());
            CJString wide(static_cast<unsigned short>(0x263A), length);
        }
        CJString buffer;
        char* p = buffer.GetBuffer(length);
        EXPECT_EQ(p[0], 0);
        EXPECT_TRUE(buffer.IsEmpty());
        EXPECT_EQ(buffer.GetCapacity(), length);

        CJString narrow(static_cast<char const*>(nullptr), length);
        EXPECT_TRUE(narrow.IsEmpty());
        EXPECT_EQ(narrow.GetCapacity(), length);

        CJString wide(static_cast<unsigned short const*>(nullptr), length);
        EXPECT_TRUE(wide.IsUnicode());
        EXPECT_TRUE(wide.IsEmpty());
        EXPECT_EQ(wide.GetCapacity(), length);
        EXPECT_EQ(wide.GetUnicodePtr()[length], 0);
    }
}

TEST(CJStringAssign, StringsMadeOnOneThreadDroppedOnAnother)
{
    constexpr int kCount = 500;
    auto textOf = [](int i)
    {
        return std::string(static_cast<size_t>(i % 120), static_cast<char>('a' + i % 26)) + "#" +
               std::to_string(i);
    };

    // Made by a worker, read and dropped here.
    std::vector<CJString> made(kCount);
    std::thread maker(
        [&]
        {
            for (int i = 0; i < kCount; ++i)
                made[i] = textOf(i).c_str();
        });
    maker.join();
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(std::string(made[i].GetCharPtr()), textOf(i));
    made.clear();

    // Made here, dropped by a worker while copies stay here.
    std::vector<CJString> mine(kCount), copies(kCount);
    for (int i = 0; i < kCount; ++i)
    {
        mine[i] = textOf(i).c_str();
        copies[i] = mine[i];
    }
    std::thread dropper([&] { mine.clear(); });
    dropper.join();
    for (int i = 0; i < kCount; ++i)
    {
        ASSERT_EQ(std::string(copies[i].GetCharPtr()), textOf(i));
        EXPECT_EQ(copies[i].GetReferenceCount(), 1u);
    }

    // Each worker makes and drops its own strings while the others do too.
    std::vector<std::thread> workers;
    std::vector<int> bad(4, 0);
    for (int w = 0; w < 4; ++w)
        workers.emplace_back(
            [&, w]
            {
                CJString keep;
                for (int i = 0; i < kCount; ++i)
                {
                    CJString s(textOf(i + w).c_str());
                    keep = s;
                    s += "!";
                    if (std::string(keep.GetCharPtr()) != textOf(i + w) ||
                        std::string(s.GetCharPtr()) != textOf(i + w) + "!")
                        ++bad[w];
                }
            });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(bad, std::vector<int>(4, 0));
}
