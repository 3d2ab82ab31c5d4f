// Tests of the container templates: shared handle Pointer, growable Array, linked List.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/containers.h"
#include "foundation/wide_string.h"

using tarnel::C_WString;
using tarnel::common::Array;
using tarnel::common::List;
using tarnel::common::Pointer;

namespace {

// Counts its destructions, so a double or missing free shows.
struct Counted {
    static int destroyed;
    int id;
    Counted() : id(-1) {}
    explicit Counted(int value) : id(value) {}
    ~Counted() { ++destroyed; }
};
int Counted::destroyed = 0;

class ContainersPointer : public ::testing::Test {
protected:
    void SetUp() override { Counted::destroyed = 0; }
};

// Three handles share one object: the copy constructor and the copy assignment each add one to the
// shared count, releases take one away, and the object is destroyed only when the last handle,
// third, leaves the scope.
TEST_F(ContainersPointer, CopiesShareOneObjectAndTheLastReleaseFreesItOnce)
{
    Counted* object = new Counted(7);
    {
        Pointer<Counted> first;
        // As this file uses Attach, the second argument says whether the handle may delete the
        // object, the third is the element count and the fourth marks storage made with new[].
        first.Attach(object, true, 1, false);
        EXPECT_EQ(1, first.RefCount());
        Pointer<Counted> second(first);
        Pointer<Counted> third;
        third = second;
        // The count is 1 from Attach, plus 1 for second and plus 1 for third, which gives 3.
        EXPECT_EQ(3, first.RefCount());
        EXPECT_EQ(object, third.Get());

        // Release empties only this handle and drops the shared count from 3 to 2, so the object
        // and its id stay reachable through the others.
        first.Release();
        EXPECT_TRUE(first.IsNull());
        EXPECT_EQ(0, Counted::destroyed);
        EXPECT_EQ(7, second->id);
        EXPECT_EQ(2, second.RefCount());

        // After this release third is the only holder, with a count of 1, so nothing is destroyed
        // yet.
        second.Release();
        EXPECT_EQ(0, Counted::destroyed);
        EXPECT_EQ(7, (*third).id);
    }
    // Exactly one destruction shows the object was freed once, when third went out of scope.
    EXPECT_EQ(1, Counted::destroyed);
}

TEST_F(ContainersPointer, AssignmentReleasesTheOldHolderAndSelfAssignmentKeepsIt)
{
    Pointer<Counted> a;
    a.Attach(new Counted(1), true, 1, false);
    Pointer<Counted> b;
    b.Attach(new Counted(2), true, 1, false);

    // Self-assignment must keep the count at 1, so the object may not be freed before it is taken
    // up again.
    a = a;
    EXPECT_EQ(1, a.RefCount());
    EXPECT_EQ(1, a->id);

    // Object 1 had a count of 1, so it is freed, and object 2 is now held by a and b with a count
    // of 2.
    a = b;  // the only handle of object 1 lets go
    EXPECT_EQ(1, Counted::destroyed);
    EXPECT_EQ(2, a->id);
    EXPECT_EQ(2, b.RefCount());

    Pointer<Counted> empty;
    // Assigning an empty handle releases the old object; once both handles are empty, object 2 is
    // freed and an empty handle reports a count of 0.
    b = empty;
    a = empty;
    EXPECT_EQ(2, Counted::destroyed);
    EXPECT_EQ(0, a.RefCount());
}

TEST_F(ContainersPointer, ArrayHolderRunsEveryDestructorAndNonOwningHolderNone)
{
    {
        Pointer<Counted> many;
        // The object is made with new[], the count is 5 and the last flag is true; leaving the
        // scope must run all five destructors.
        many.Attach(new Counted[5], true, 5, true);
        EXPECT_EQ(5, many.ElementCount());
    }
    EXPECT_EQ(5, Counted::destroyed);

    Counted local(3);
    {
        Pointer<Counted> borrowed;
        // The false second argument makes this a borrowing handle: the handle and its copy share
        // the local object but never delete it.
        borrowed.Attach(&local, false, 1, false);
        Pointer<Counted> copy = borrowed;
        EXPECT_EQ(3, copy->id);
    }
    // The count stays at 5 because the local object is still alive here.
    EXPECT_EQ(5, Counted::destroyed);  // only the holder went
}

TEST_F(ContainersPointer, AttachOnAHeldHandleReleasesTheOldObject)
{
    Pointer<Counted> p;
    p.Attach(new Counted(1), true, 1, false);
    // Attaching to a handle that already holds an object first releases the old object, so object
    // 1 is freed.
    p.Attach(new Counted(2), true, 1, false);
    EXPECT_EQ(1, Counted::destroyed);
    EXPECT_EQ(2, p->id);
    // Attaching null with a count of 0 frees object 2 and leaves the handle null.
    p.Attach(nullptr, true, 0, false);
    EXPECT_TRUE(p.IsNull());
    EXPECT_EQ(2, Counted::destroyed);
}

TEST_F(ContainersPointer, MoveHandsOverWithoutChangingTheCount)
{
    Pointer<Counted> a;
    a.Attach(new Counted(4), true, 1, false);
    // A move leaves the source null and keeps the count at 1, so nothing is destroyed until the
    // explicit Release.
    Pointer<Counted> b(std::move(a));
    EXPECT_TRUE(a.IsNull());
    EXPECT_EQ(1, b.RefCount());
    Pointer<Counted> c;
    c = std::move(b);
    EXPECT_EQ(1, c.RefCount());
    EXPECT_EQ(0, Counted::destroyed);
    c.Release();
    EXPECT_EQ(1, Counted::destroyed);
}

class ContainersArray : public ::testing::Test {
protected:
    void SetUp() override { Counted::destroyed = 0; }
};

TEST_F(ContainersArray, The1025thAppendKeepsEveryPointerElementValid)
{
    {
        Array<Pointer<Counted>> array;
        for (int i = 0; i < 1025; ++i) {
            Pointer<Counted> p;
            p.Attach(new Counted(i), true, 1, false);
            array.Append(p);
            if (i == 1023) {
                // After 1024 appends the capacity is exactly 1024, so the 1025th append must grow
                // it, here to 2048.
                EXPECT_EQ(1024, array.Capacity());
            }
        }
        EXPECT_EQ(1025, array.Count());
        EXPECT_EQ(2048, array.Capacity());
        EXPECT_EQ(0, Counted::destroyed);
        for (int i = 0; i < 1025; ++i) {
            ASSERT_FALSE(array[i].IsNull()) << i;
            EXPECT_EQ(i, array[i]->id);
            // A count of 1 on every element shows that growth left no extra counted copies behind
            // in the old storage.
            EXPECT_EQ(1, array[i].RefCount()) << i;
        }
    }
    // Destroying the array frees each of the 1025 objects exactly once.
    EXPECT_EQ(1025, Counted::destroyed);
}

TEST_F(ContainersArray, AppendingAnOwnElementWhileGrowingCopiesItIntact)
{
    Array<C_WString> array;
    // The 1024 strings fill the capacity exactly, so the next append has to grow the storage.
    for (int i = 0; i < 1024; ++i) array.Append(C_WString(L"element that lives on the heap of the array ") + i);
    // The argument refers into the storage that growth replaces; the test expects the new element
    // to equal element 5 anyway.
    array.Append(array[5]);  // storage moves while the value is read
    EXPECT_EQ(1025, array.Count());
    EXPECT_TRUE(array[1024] == C_WString(L"element that lives on the heap of the array 5"));
    EXPECT_TRUE(array[5] == array[1024]);
}

TEST_F(ContainersArray, AppendingAnOwnPointerElementWhileGrowingSharesIt)
{
    // Growing moves the elements out of the old storage; the appended handle must still share
    // the object of the element it was read from.
    const int indexes[] = {0, 5, 1023};
    // Indexes 0, 5 and 1023 cover the first, a middle and the last slot of the full storage.
    for (int index : indexes) {
        Counted::destroyed = 0;
        {
            Array<Pointer<Counted>> array;
            for (int i = 0; i < 1024; ++i) {
                Pointer<Counted> p;
                p.Attach(new Counted(i), true, 1, false);
                array.Append(p);
            }
            array.Append(array[index]);
            EXPECT_EQ(1025, array.Count());
            ASSERT_FALSE(array[1024].IsNull()) << index;
            EXPECT_EQ(index, array[1024]->id);
            EXPECT_EQ(array[index].Get(), array[1024].Get());
            // The original and the appended element share one object, so its count is 2.
            EXPECT_EQ(2, array[index].RefCount()) << index;
            EXPECT_EQ(0, Counted::destroyed);
        }
        // There are 1024 distinct objects, and each is freed once even though one of them had two
        // handles.
        EXPECT_EQ(1024, Counted::destroyed) << index;
    }
}

TEST(ContainersArrayIndex, AtGrowsBeyondTheStorageOnly)
{
    struct Case {
        int prefill;
        int index;
        int count;
        int capacity;
    };
    // For {3, 1024, 1025, 1280}, the three appends give a capacity of 1024, index 1024 lies beyond
    // it, the count becomes 1025 and the capacity becomes 1024 + 256 = 1280; for {3, 500} the
    // element is written and read back by [] while the count stays 3.
    const Case cases[] = {
        {0, 0, 1, 256},                                              // empty array: grows to index + 256
        {0, 10, 11, 266}, {3, 1024, 1025, 1280}, {3, 500, 3, 1024},  // inside the storage: count unchanged
        {3, 2, 3, 1024},
    };
    for (const Case& c : cases) {
        Array<int> array;
        for (int i = 0; i < c.prefill; ++i) array.Append(i + 1);
        // At returns a reference, so the assignment stores 99 in place.
        array.At(c.index) = 99;
        EXPECT_EQ(c.count, array.Count()) << c.index;
        EXPECT_EQ(c.capacity, array.Capacity()) << c.index;
        EXPECT_EQ(99, array[c.index]);
        // The prefilled values must survive any growth that At causes.
        for (int i = 0; i < c.prefill; ++i) {
            if (i != c.index) {
                EXPECT_EQ(i + 1, array[i]) << c.index;
            }
        }
    }
}

TEST(ContainersArrayIndex, NegativeIndexTouchesNoElement)
{
    Array<int> array;
    array.Append(5);
    // A negative index writes to a scratch value, so the count and element 0 stay untouched.
    array.At(-1) = 42;
    EXPECT_EQ(1, array.Count());
    EXPECT_EQ(5, array[0]);
    EXPECT_EQ(0, array.At(-3));  // a fresh scratch value each time
}

TEST(ContainersArrayIndex, ReserveGrowsToExactlyNAndKeepsElements)
{
    Array<int> array;
    // Reserve sets the capacity to exactly the number asked for, with no rounding up to a larger
    // step.
    array.Reserve(10);
    EXPECT_EQ(10, array.Capacity());
    EXPECT_EQ(0, array.Count());
    for (int i = 0; i < 10; ++i) array.Append(i * 3);
    EXPECT_EQ(10, array.Capacity());
    array.Reserve(5);  // never shrinks
    EXPECT_EQ(10, array.Capacity());
    array.Reserve(40);
    EXPECT_EQ(40, array.Capacity());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(i * 3, array[i]);
    array.Append(1);  // room left: no growth
    EXPECT_EQ(40, array.Capacity());
}

// Walks the list front to back through First and Next until Next returns null, collecting the
// values.
std::vector<int> Walk(const List<int>& list)
{
    std::vector<int> values;
    for (List<int>::Node* n = list.First(); n; n = list.Next(n)) values.push_back(n->value);
    return values;
}

// Erases the first, the second and the last of four nodes, then checks the links in both
// directions and the first, last and cursor nodes.
TEST(ContainersList, EraseAtEveryPositionKeepsTheWalkIntact)
{
    struct Case {
        int eraseAt;
        std::vector<int> rest;
    };
    const Case cases[] = {
        {0, {2, 3, 4}},
        {1, {1, 3, 4}},
        {3, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        List<int> list;
        for (int v = 1; v <= 4; ++v) list.Append(v);
        List<int>::Node* node = list.First();
        for (int i = 0; i < c.eraseAt; ++i) node = list.Next(node);
        list.Erase(node);
        EXPECT_EQ(3, list.Count());
        EXPECT_EQ(c.rest, Walk(list)) << c.eraseAt;
        EXPECT_EQ(c.rest.front(), list.First()->value);
        EXPECT_EQ(c.rest.back(), list.Last()->value);
        // In all three cases, even when the first or second node is erased, the cursor ends on the
        // last node.
        EXPECT_EQ(list.Last(), list.Cursor());  // never the freed node
        // Backwards along prev gives the reverse order.
        std::vector<int> back;
        // Inserting each value at the front rebuilds the forward order from the backward walk,
        // which checks every Prev link.
        for (List<int>::Node* n = list.Last(); n; n = list.Prev(n)) back.insert(back.begin(), n->value);
        EXPECT_EQ(c.rest, back);
    }
}

TEST(ContainersList, ErasingEverythingWhileWalkingEmptiesTheList)
{
    List<int> list;
    for (int v = 0; v < 6; ++v) list.Append(v);
    int seen = 0;
    for (List<int>::Node* n = list.First(); n;) {
        ++seen;
        // Erase returns the node after the erased one, null after the last, so the loop advances
        // by it.
        n = list.Erase(n);
    }
    EXPECT_EQ(6, seen);
    EXPECT_EQ(0, list.Count());
    EXPECT_EQ(nullptr, list.First());
    EXPECT_EQ(nullptr, list.Last());
    // The emptied list accepts new nodes, and the cursor points at the appended node.
    list.Append(9);  // usable again
    EXPECT_EQ(std::vector<int>({9}), Walk(list));
    EXPECT_EQ(9, list.Cursor()->value);
}

TEST(ContainersList, ClearAndDestructionFreeEveryHeldPointer)
{
    Counted::destroyed = 0;
    {
        List<Pointer<Counted>> list;
        for (int i = 0; i < 3; ++i) {
            Pointer<Counted> p;
            p.Attach(new Counted(i), true, 1, false);
            list.Append(p);
        }
        // For a list of handles, DefaultValue is a null handle.
        EXPECT_TRUE(list.DefaultValue().IsNull());
        // Clear releases every handle; each object had a count of 1, so all three are freed.
        list.Clear();
        EXPECT_EQ(3, Counted::destroyed);
        EXPECT_EQ(0, list.Count());
        Pointer<Counted> p;
        p.Attach(new Counted(9), true, 1, false);
        list.Append(p);
    }
    // The list's destructor frees the one object appended after Clear, which makes four in all.
    EXPECT_EQ(4, Counted::destroyed);
}

TEST(ContainersList, CopyIsDeep)
{
    List<C_WString> a;
    a.Append(C_WString(L"x"));
    a.Append(C_WString(L"y"));
    // The copy gets its own nodes, so changing or erasing them in b leaves a with "x" and a count
    // of 2.
    List<C_WString> b(a);
    b.First()->value = L"changed";
    b.Erase(b.Last());
    EXPECT_TRUE(a.First()->value == C_WString(L"x"));
    EXPECT_EQ(2, a.Count());
    EXPECT_EQ(1, b.Count());
    // Assignment replaces a's two nodes with a copy of b's single node.
    a = b;
    EXPECT_EQ(1, a.Count());
    EXPECT_TRUE(a.First()->value == C_WString(L"changed"));
}

}  // namespace
