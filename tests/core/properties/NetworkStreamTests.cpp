// The network message stream: the byte layouts it fixes, range coding, list
// index translation, object deltas and malformed messages.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/memory/CMemoryPool.h"
#include "core/objects/CVirtualArray.h"
#include "core/properties/CNetworkMessageStream.h"
#include "support/objects/TestFamily.h"

namespace
{
// Copies out the bytes used so far, a part-filled last byte included, so three written bits
// already show as one byte.
std::vector<unsigned char> Bytes(CNetworkMessageStream const& stream)
{
    return std::vector<unsigned char>(stream.GetBuffer(), stream.GetBuffer() + stream.GetLength());
}
} // namespace

TEST(NetworkStream, BitsAndRawValuesPackAsFixed)
{
    CNetworkMessageStream stream;
    stream.WriteRaw(true);
    stream.WriteRaw(false);
    stream.WriteRaw(true);
    EXPECT_EQ((std::vector<unsigned char>{0x05}), Bytes(stream));
    // Whole values start on a fresh byte: the five bits left in the first byte stay zero, and 7
    // follows as four bytes, low byte first.
    stream.WriteRaw(int32_t(7));
    EXPECT_EQ((std::vector<unsigned char>{0x05, 0x07, 0x00, 0x00, 0x00}), Bytes(stream));

    CNetworkMessageStream nine;
    // Bits fill each byte from its lowest bit up, so eight ones make 0xFF and the ninth lands in
    // bit 0 of the second byte, leaving seven free.
    nine.WriteBits(0x1FF, 9);
    EXPECT_EQ((std::vector<unsigned char>{0xFF, 0x01}), Bytes(nine));
    EXPECT_EQ(7u, nine.GetWriteBitsFree());
}

TEST(NetworkStream, RangeCodesTakeOnlyTheBitsTheRangeNeeds)
{
    // The range 0 to 4 needs up to three bits, but the top one is sent only when the reader cannot
    // work it out. For 2 the low bits 10 are enough, because 2 + 4 lies above the maximum, so six
    // bits stay free. For 0 and 4 the low bits are both 00 and the third bit must tell them apart.
    // Values outside the range are clamped first: 9 goes as 4, -9 as 0.
    struct
    {
        int32_t value, min, max;
        std::vector<unsigned char> bytes;
        unsigned bitsFree;
    } const cases[] = {
        {5, 0, 7, {0x05}, 5}, {4, 0, 4, {0x04}, 5}, {0, 0, 4, {0x00}, 5},
        {2, 0, 4, {0x02}, 6}, {9, 0, 4, {0x04}, 5}, {-9, 0, 4, {0x00}, 5},
    };
    for (auto const& c : cases)
    {
        CNetworkMessageStream stream;
        stream.WriteIntAsBits(c.value, c.min, c.max);
        EXPECT_EQ(c.bytes, Bytes(stream)) << c.value;
        EXPECT_EQ(c.bitsFree, stream.GetWriteBitsFree()) << c.value;
    }
    CNetworkMessageStream none;
    // A range of one value carries no information: nothing is written, and the reader gives back 3
    // from an empty stream.
    none.WriteIntAsBits(12, 3, 3);
    EXPECT_EQ(0u, none.GetLength());
    EXPECT_EQ(3, none.ReadIntAsBits(3, 3));
}

TEST(NetworkStream, RangeCodingRoundTripsExhaustivelyOverSmallRanges)
{
    // The length of a code depends on its value, so the codes of a whole range are written back to
    // back: a reader that takes one bit too many or too few gets the following values wrong.
    for (int32_t min = -3; min <= 3; ++min)
        for (int32_t max = min; max <= min + 40; ++max)
        {
            CNetworkMessageStream stream;
            for (int32_t v = min; v <= max; ++v)
                stream.WriteIntAsBits(v, min, max);
            for (int32_t v = min; v <= max; ++v)
                ASSERT_EQ(v, stream.ReadIntAsBits(min, max)) << min << ".." << max;
            EXPECT_FALSE(stream.ReadFailed());
        }
}

TEST(NetworkStream, ListIndicesCrossWithTheirNamesOnce)
{
    CDynamicList sender;
    sender.Add("Apple");
    sender.Add("Banana");
    sender.Add("Cherry");
    CNetworkMessageStream stream;
    // The first use of the list sends its count, 3, as four bytes, then the index, then the item's
    // name with a closing zero. Index 1 in the range 0 to 2 takes a single bit, hence the byte
    // 0x01, and the name starts on a fresh byte.
    stream.WriteTranslatableListIndexBits(1, &sender);
    std::vector<unsigned char> const first = Bytes(stream);
    std::vector<unsigned char> expected{0x03, 0x00, 0x00, 0x00, 0x01};
    for (char c : std::string("Banana"))
        expected.push_back(static_cast<unsigned char>(c));
    expected.push_back(0);
    EXPECT_EQ(expected, first);
    EXPECT_TRUE(stream.GetListDataWritten());
    stream.WriteTranslatableListIndexBits(1, &sender);
    EXPECT_EQ(first.size() + 1, stream.GetLength()); // one bit in a new byte
    stream.WriteTranslatableListIndexBits(2, &sender);

    // The receiver holds the same names in another order.
    CDynamicList receiver;
    receiver.Add("cherry");
    receiver.Add("BANANA");
    receiver.Add("apple");
    CNetworkMessageStream in;
    in.SetMessage(stream.GetBuffer(), stream.GetLength());
    // Names match without regard to case. Banana sits at 1 in both lists, but Cherry is 2 for the
    // sender and 0 here. The second read finds no name in the message, so the stream must remember
    // the translation made by the first.
    EXPECT_EQ(1u, in.ReadAndTranslateListIndexBits(&receiver));
    EXPECT_EQ(1u, in.ReadAndTranslateListIndexBits(&receiver));
    EXPECT_EQ(0u, in.ReadAndTranslateListIndexBits(&receiver));
    EXPECT_FALSE(in.ReadFailed());
}

TEST(NetworkStream, IndicesOutsideTheListKeepTheMessageInStep)
{
    CDynamicList names;
    names.Add("Apple");
    names.Add("Banana");
    CDynamicList none;
    CNetworkMessageStream stream;
    stream.WriteTranslatableListIndexBits(0xFFFFFFFFu, &names); // goes as the first item
    // The number behind the index shows that the reader takes exactly the bytes the writer put
    // down; one byte off and 99 would not come back.
    stream.WriteRaw(int32_t(99));
    CNetworkMessageStream in;
    in.SetMessage(stream.GetBuffer(), stream.GetLength());
    EXPECT_EQ(0u, in.ReadAndTranslateListIndexBits(&names));
    int32_t after = 0;
    EXPECT_TRUE(in.ReadRaw(&after));
    EXPECT_EQ(99, after);

    // An empty list sends its count of 0, which the receiver refuses.
    CNetworkMessageStream empty;
    empty.WriteTranslatableListIndexBits(0, &none);
    EXPECT_EQ((std::vector<unsigned char>{0x00, 0x00, 0x00, 0x00}), Bytes(empty));
    CNetworkMessageStream refused;
    refused.SetMessage(empty.GetBuffer(), empty.GetLength());
    EXPECT_EQ(0xFFFFFFFFu, refused.ReadAndTranslateListIndexBits(&none));
    EXPECT_TRUE(refused.ReadFailed());
}

TEST(NetworkStream, MalformedMessagesFailWithoutEndingTheProcess)
{
    CDynamicList list;
    list.Add("Only");
    list.Add("Two");
    // With two items in the list, a well-formed first use is the count 2, one index bit padded to
    // a byte, and a name with its zero. Each case breaks one step of that: 0x51 0xC3 is 50001,
    // just above the limit, and the last case ends before the index bit.
    struct
    {
        char const* what;
        std::vector<unsigned char> bytes;
    } const cases[] = {
        {"list count above 50000", {0x51, 0xC3, 0x00, 0x00}},
        {"list count 0", {0x00, 0x00, 0x00, 0x00}},
        {"short count", {0x02, 0x00}},
        {"name without terminator", {0x02, 0x00, 0x00, 0x00, 0x00, 'T', 'w'}},
        {"unknown name", {0x02, 0x00, 0x00, 0x00, 0x00, 'X', 0}},
        {"index bits missing", {0x02, 0x00, 0x00, 0x00}},
    };
    for (auto const& c : cases)
    {
        CNetworkMessageStream in;
        in.SetMessage(c.bytes.data(), static_cast<unsigned>(c.bytes.size()));
        EXPECT_EQ(0xFFFFFFFFu, in.ReadAndTranslateListIndexBits(&list)) << c.what;
        EXPECT_TRUE(in.ReadFailed()) << c.what;
    }

    CNetworkMessageStream shortInt;
    unsigned char const three[] = {1, 2, 3};
    shortInt.SetMessage(three, 3);
    int32_t target = 42;
    // A raw read takes all four bytes or none: with three left it returns false and leaves the
    // target alone.
    EXPECT_FALSE(shortInt.ReadRaw(&target));
    EXPECT_EQ(42, target);
    EXPECT_EQ(0x0201u, shortInt.ReadBits(16)); // the position did not move
    EXPECT_EQ(3u, shortInt.ReadBits(8));
    shortInt.ReadBits(1); // past the end: no invented bytes
    EXPECT_TRUE(shortInt.ReadFailed());

    // This stream is built with the list itself, so a failure while translating against that list
    // is reported as a badly formatted message. The result 0 from FindString means the report
    // begins with the text.
    CNetworkMessageStream types(&list);
    unsigned char const big[] = {0x51, 0xC3, 0x00, 0x00};
    types.SetMessage(big, 4);
    types.SetCurrentMessageTypeName("Chat");
    types.ReadAndTranslateListIndexBits(&list);
    EXPECT_EQ(
        0, types.GetLastError().FindString("Encountered fatal error while trying to process a message from a "
                                           "networked computer.  Received an improperly formatted message of "
                                           "type \"Chat\""));

    // Any other list keeps its not-found report, naming the other computer.
    CNetworkMessageStream other;
    unsigned char const unknown[] = {0x02, 0x00, 0x00, 0x00, 0x00, 'X', 0};
    other.SetMessage(unknown, sizeof unknown);
    other.SetCurrentMessageTypeName("Chat");
    EXPECT_EQ(0xFFFFFFFFu, other.ReadAndTranslateListIndexBits(&list));
    std::string const report = other.GetLastError().GetCharPtr();
    EXPECT_EQ(0u, report.find("The game is looking for some data or a file but can not find it.  The item we are "
                              "looking for is \"X\"\r\n\r\nThat list does contain the following items but \"X\" "
                              "is missing:\r\n 0) Only\r\n 1) Two\r\n\r\nThe item was referenced by "
                              "\"Networked Computer Chat\""))
        << report;
}

TEST(NetworkStream, ObjectDeltasCarryChangesOnly)
{
    CTestRecord original;
    original.ResetToDefault();
    FillTestRecord(&original, 3);

    CNetworkMessageStream full;
    original.WriteDeltasToNetwork(&full, nullptr);
    CTestRecord copy;
    copy.ResetToDefault();
    CNetworkMessageStream in;
    in.SetMessage(full.GetBuffer(), full.GetLength());
    copy.ReadDeltasFromNetwork(&in);
    EXPECT_FALSE(in.ReadFailed());
    // Dynamic property values do not travel; everything else does.
    copy.Remove(copy.GetDynamicPropertyRegistry()->FindPropertyByName("Comment"));
    CTestRecord expected;
    expected.Copy(&original);
    expected.Remove(expected.GetDynamicPropertyRegistry()->FindPropertyByName("Comment"));
    EXPECT_TRUE(copy.IsSame(&expected));

    CTestRecord changed;
    changed.Copy(&original);
    changed.m_Count = 50;
    CNetworkMessageStream delta;
    changed.WriteDeltasToNetwork(&delta, &original);
    EXPECT_LT(delta.GetLength(), full.GetLength() / 4);

    // A receiver that holds the previous state ends with the new one.
    changed.m_Position.x += 5; // points travel too
    // The delta must reach into the nested object and carry its new value. The cast relies on
    // FillTestRecord having put a CTestLeaf there.
    static_cast<CTestLeaf*>(changed.m_pChild)->m_Weight = 77;
    CNetworkMessageStream changes;
    changed.WriteDeltasToNetwork(&changes, &original);
    CTestRecord receiver;
    // A delta is only complete on top of the state it was computed against, so the receiver starts
    // as a copy of original.
    receiver.Copy(&original);
    CNetworkMessageStream received;
    received.SetMessage(changes.GetBuffer(), changes.GetLength());
    receiver.ReadDeltasFromNetwork(&received);
    EXPECT_FALSE(received.ReadFailed());
    EXPECT_TRUE(receiver.IsSame(&changed));

    // The same changes reaching a receiver without the nested object: its
    // class never crossed, so the message does not fit and is refused.
    CTestRecord empty;
    empty.Copy(&original);
    delete empty.m_pChild;
    empty.m_pChild = nullptr;
    CNetworkMessageStream misfit;
    misfit.SetMessage(changes.GetBuffer(), changes.GetLength());
    empty.ReadDeltasFromNetwork(&misfit);
    EXPECT_TRUE(misfit.ReadFailed());
    EXPECT_EQ(nullptr, empty.m_pChild);

    // Every truncation of a message fails cleanly.
    for (unsigned n = 0; n < full.GetLength(); ++n)
    {
        // A fresh target for each length keeps one failed read from affecting the next. Length 0
        // counts too: an empty message is a failure, not an object without changes.
        CTestRecord target;
        target.ResetToDefault();
        CNetworkMessageStream cut;
        cut.SetMessage(full.GetBuffer(), n);
        target.ReadDeltasFromNetwork(&cut);
        EXPECT_TRUE(cut.ReadFailed()) << n;
    }
}

TEST(NetworkStream, DeeplyNestedObjectsFailInsteadOfExhaustingTheStack)
{
    CTestFormControl top;
    top.ResetToDefault();
    CTestFormControl* level = &top;
    for (int i = 0; i < 300; ++i)
    {
        CTestFormControl* child = new CTestFormControl();
        child->ResetToDefault();
        level->m_pChildControls =
            static_cast<CObject**>(CMemoryPoolArray::Instance().Allocate(sizeof(CObject*)));
        level->m_pChildControls[0] = child;
        level->m_ChildCount = 1;
        level->m_ChildCapacity = 1;
        level = child;
    }
    CNetworkMessageStream out;
    top.WriteDeltasToNetwork(&out, nullptr);
    CNetworkMessageStream in;
    in.SetMessage(out.GetBuffer(), out.GetLength());
    CTestFormControl read;
    read.ResetToDefault();
    // The reader has to give up through its failure flag; running out of stack would end the test
    // process before the check below.
    read.ReadDeltasFromNetwork(&in);
    EXPECT_TRUE(in.ReadFailed());
}
