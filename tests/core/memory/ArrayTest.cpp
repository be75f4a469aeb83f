// The growable arrays: growth sequence, removal, insertion, ownership of
// pointed-to objects, search, and where POD storage comes from.
#include "core/memory/CArrayBase.h"
#include "core/memory/CList.h"
#include "core/text/CJString.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Each step adds a fifth, rounded down, but at least one: 9 goes to 10, 10 to 12, and 14 to 16
// because 16.8 loses its fraction.
std::vector<uint32_t> const kGrowth = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 19, 22, 26, 31, 37, 44};

// The distinct capacities seen while adding one element at a time.
template <class Container, class Value> std::vector<uint32_t> CapacitiesWhileAdding(Container& c, Value v)
{
    // Comparing with the last entry is enough because adding doesn't shrink the capacity. The loop
    // counts capacities, not elements: 44 appears on the 38th Add, when 37 slots are full.
    std::vector<uint32_t> seen;
    while (seen.size() < kGrowth.size())
    {
        c.Add(v);
        if (seen.empty() || seen.back() != c.GetCapacity())
            seen.push_back(c.GetCapacity());
    }
    return seen;
}

// The counter is static and outlives a test, so a test that uses it must reset it first. The
// virtual destructor lets a delete through Counted* reach Derived.
struct Counted
{
    static int s_Destroyed;
    virtual ~Counted() { ++s_Destroyed; }
};
int Counted::s_Destroyed = 0;

// Destroying one Derived runs both destructors and so raises both counters.
struct Derived : Counted
{
    static int s_DerivedDestroyed;
    ~Derived() override { ++s_DerivedDestroyed; }
};
int Derived::s_DerivedDestroyed = 0;

struct Record
{
    uint32_t id;
    float weight;
};
} // namespace

TEST(ArrayGrowth, CapacitiesRunByOneThenByAFifth)
{
    CList<int> list;
    CArrayPOD<Record> pod;
    CArrayNonPOD<CJString> strings;
    EXPECT_EQ(CapacitiesWhileAdding(list, 1), kGrowth);
    EXPECT_EQ(CapacitiesWhileAdding(pod, Record{1, 2.0f}), kGrowth);
    EXPECT_EQ(CapacitiesWhileAdding(strings, CJString("s")), kGrowth);

    // The tenth element fills a capacity of 10 and the eleventh grows it to 12, so count and
    // capacity differ here. The loop below checks that the values survived every move.
    CArrayPOD<int> eleven;
    for (int i = 0; i < 11; ++i)
        eleven.Add(i);
    EXPECT_EQ(eleven.GetCapacity(), 12u);
    EXPECT_EQ(eleven.GetCount(), 11u);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(eleven[i], i);
}

TEST(ArrayGrowth, NextCapacityAtTheLimits)
{
    EXPECT_EQ(NextArrayCapacity(0, 0), 1u);
    EXPECT_EQ(NextArrayCapacity(100, 100), 120u);
    EXPECT_EQ(NextArrayCapacity(70000, 70000), 84000u);
    // A fifth more than 0xF0000000 passes 32 bits. A wrapped result would be smaller than the
    // number of elements already held.
    EXPECT_EQ(NextArrayCapacity(0xF0000000u, 0xF0000000u), 0xFFFFFFFFu) << "saturates";
    EXPECT_EQ(NextArrayCapacity(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFFu);
}

// The argument refers into the storage that growth replaces, so Add must secure the value before
// the old storage goes. These arrays are full at each self-add (capacities 1 and 2), which forces
// the move every time.
TEST(ArrayGrowth, AddOfOwnElementWhileGrowing)
{
    CArrayNonPOD<CJString> strings;
    strings.Add(CJString("first"));
    strings.Add(strings[0]); // capacity 1 -> 2: the source moves
    strings.Add(strings[1]);
    EXPECT_STREQ(strings[2].GetCharPtr(), "first");
    CList<CJString> list;
    list.Add(CJString("x"));
    list.Add(list[0]);
    EXPECT_STREQ(list[1].GetCharPtr(), "x");
    CArrayPOD<Record> pod;
    pod.Add(Record{7, 1.0f});
    pod.Add(pod[0]);
    EXPECT_EQ(pod[1].id, 7u);
}

TEST(ArrayRemoval, RemoveByIndex)
{
    CArrayPOD<int> a;
    for (int i = 0; i < 5; ++i)
        a.Add(i);
    a.RemoveByIndex(4);
    EXPECT_EQ(a.GetCount(), 4u);
    EXPECT_EQ(a.GetCapacity(), 5u);
    // The later elements close the gap in order: 0, 1, 2, 3 becomes 0, 2, 3.
    a.RemoveByIndex(1);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{0, 2, 3}));
    // Index 3 equals the count, the first one out of range. Such an index is ignored, as is one
    // far beyond.
    a.RemoveByIndex(3);
    a.RemoveByIndex(1000);
    EXPECT_EQ(a.GetCount(), 3u);

    CList<CJString> list;
    for (char const* s : {"a", "b", "c"})
        list.Add(CJString(s));
    list.RemoveByIndex(0);
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_STREQ(list[0].GetCharPtr(), "b");
    EXPECT_STREQ(list[1].GetCharPtr(), "c");
    list.RemoveByIndex(2);
    EXPECT_EQ(list.GetCount(), 2u);
}

TEST(ArrayRemoval, StringElementsKeepTheirReferencesRight)
{
    CJString kept("kept");
    {
        CArrayNonPOD<CJString> strings;
        for (int i = 0; i < 4; ++i)
            strings.Add(kept);
        // Four elements share the text with the local variable, which makes five references.
        EXPECT_EQ(kept.GetReferenceCount(), 5u);
        strings.RemoveByIndex(1);
        EXPECT_EQ(kept.GetReferenceCount(), 4u) << "the removed element's reference is released";
        *strings.InsertAt(0) = CJString("new");
        // Opening a slot at the front shifts three elements holding the text. The shift must
        // neither add nor lose a reference, so the count stays at three elements plus the local.
        EXPECT_EQ(kept.GetReferenceCount(), 4u);
        EXPECT_STREQ(strings[0].GetCharPtr(), "new");
        EXPECT_STREQ(strings[1].GetCharPtr(), "kept");
    }
    EXPECT_EQ(kept.GetReferenceCount(), 1u);
}

TEST(ArrayRemoval, DestroyByIndexDeletesThroughTheVirtualDestructor)
{
    // Both counters persist between tests, so they start from zero here.
    Counted::s_Destroyed = Derived::s_DerivedDestroyed = 0;
    CArrayPOD<Counted*> a;
    a.Add(new Derived);
    a.Add(nullptr);
    a.Add(new Counted);
    a.DestroyByIndex(1); // null: only the slot goes
    EXPECT_EQ(a.GetCount(), 2u);
    EXPECT_EQ(Counted::s_Destroyed, 0);
    a.DestroyByIndex(0);
    // The slot's type is Counted*, yet the Derived destructor runs as well as the base one.
    EXPECT_EQ(Derived::s_DerivedDestroyed, 1);
    EXPECT_EQ(Counted::s_Destroyed, 1);
    a.DestroyByIndex(7); // out of range: nothing
    EXPECT_EQ(a.GetCount(), 1u);

    CList<Counted*> list;
    // Both containers now hold the same pointer. The list deletes the object, so the slot left in
    // a must not be dereferenced or destroyed afterwards.
    list.Add(a[0]);
    list.DestroyByIndex(0);
    EXPECT_EQ(Counted::s_Destroyed, 2);
    EXPECT_EQ(list.GetCount(), 0u);
    // The list is empty, so index 0 is already out of range and nothing is deleted.
    list.DestroyByIndex(0);
}

// InsertAt opens a slot and returns its address, and the caller assigns the value. Inserting at 2
// turns 1, 2, 4 into 1, 2, 3, 4; an index past the end yields the slot after the last element.
TEST(ArrayInsert, InsertAtShiftsAndChecksTheIndex)
{
    CArrayPOD<int> a;
    for (int i : {1, 2, 4})
        a.Add(i);
    *a.InsertAt(2) = 3;
    *a.InsertAt(0) = 0;
    *a.InsertAt(100) = 5; // past the end: appended
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{0, 1, 2, 3, 4, 5}));

    CArrayPOD<int> empty;
    *empty.InsertAt(3) = 9;
    // Index 3 in an empty array leaves no gap: the element lands at index 0.
    EXPECT_EQ(empty.GetCount(), 1u);
    EXPECT_EQ(empty[0], 9);
}

TEST(ArraySearch, FindWithHint)
{
    CArrayNonPOD<CJString> a;
    for (char const* s : {"x", "y", "x", "z"})
        a.Add(CJString(s));
    EXPECT_EQ(a.Find(CJString("x"), 2), 2) << "the hint is taken when it matches";
    // Element 1 is "y", so the hint fails. The search restarts at 0 rather than going on from the
    // hint, which would have found 2.
    EXPECT_EQ(a.Find(CJString("x"), 1), 0) << "else the first match from 0";
    EXPECT_EQ(a.Find(CJString("z"), 100), 3) << "a hint past the end searches from 0";
    EXPECT_EQ(a.Find(CJString("w"), 0), -1);
}

TEST(ArrayLists, ZeroKeepsElementsUntilOverwritten)
{
    CJString text("held");
    CList<CJString> list;
    list.Add(text);
    // Zero resets the count only. The string in slot 0 stays alive until the next Add assigns over
    // it, so its reference is released late.
    list.Zero();
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(text.GetReferenceCount(), 2u) << "the storage still holds the old element";
    list.Add(CJString("other"));
    EXPECT_EQ(text.GetReferenceCount(), 1u);
    list.Add(text);
    // Unlike Zero, RemoveAll releases the elements at once and gives up the storage too.
    list.RemoveAll();
    EXPECT_EQ(text.GetReferenceCount(), 1u);
    EXPECT_EQ(list.GetCapacity(), 0u);
    EXPECT_EQ(list.GetItems(), nullptr);
}

TEST(ArrayLists, CopiesAreIndependent)
{
    CArrayNonPOD<CJString> a;
    a.Add(CJString("one"));
    CArrayNonPOD<CJString> b(a);
    // Copied strings share their text by reference count, so the write must give b[0] a text of
    // its own or a[0] would change too.
    b[0].SetCharacter(0, 'O');
    EXPECT_STREQ(a[0].GetCharPtr(), "one");
    CArrayPOD<int> p;
    p.Add(1);
    CArrayPOD<int> q;
    q = p;
    q[0] = 2;
    EXPECT_EQ(p[0], 1);
    CList<CJString> l1;
    l1.Add(CJString("l"));
    CList<CJString> l2(l1);
    l2[0] = CJString("m");
    EXPECT_STREQ(l1[0].GetCharPtr(), "l");
}

// POD storage of up to 500 bytes comes from the pools; larger storage from
// the general heap, and the old pooled storage goes back to its pool.
TEST(ArrayStorage, PodStorageMovesFromPoolToHeapAbove500Bytes)
{
    if (!CMemoryPoolArray::kPooling)
        GTEST_SKIP() << "every piece is a heap block in this build";
    CMemoryPoolArray& pools = CMemoryPoolArray::Instance();
    int const pool420 = pools.GetPoolIndex(420);
    ASSERT_GE(pool420, 0);
    CArrayPOD<uint32_t> a;
    // 105 elements of 4 bytes are exactly 420 bytes. Reserving them up front keeps the loop below
    // from growing the array, so its storage stays in that one pool.
    a.GrowToSize(105);
    for (uint32_t i = 0; i < 105; ++i)
        a.Add(i);
    EXPECT_EQ(a.GetCapacity(), 105u);
    EXPECT_TRUE(pools.GetPool(pool420).Owns(a.GetItems()));
    // The pool array is shared by the whole process and other pieces may be in use, so the check
    // after growth is relative to this count.
    uint32_t inUse = pools.GetPool(pool420).GetPiecesInUse();

    a.Add(105); // 105 * 1.2 = 126 elements, 504 bytes
    EXPECT_EQ(a.GetCapacity(), 126u);
    EXPECT_EQ(pools.GetPoolIndex(504), -1);
    for (uint32_t i = 0; i < pools.GetPoolCount(); ++i)
        EXPECT_FALSE(pools.GetPool(i).Owns(a.GetItems())) << "pool " << i;
    // One piece fewer shows that the old storage went back to the pool it came from.
    EXPECT_EQ(pools.GetPool(pool420).GetPiecesInUse(), inUse - 1);
    for (uint32_t i = 0; i < 106; ++i)
        ASSERT_EQ(a[i], i);
}
