/*
 * Tests two containers: CObjList, a doubly linked list of bare pointers, and the garbage list
 * through which a CCommonObject owns and deletes others. Tracked writes its id to g_deleted as it
 * is destroyed, and GarbageTest points that at its own vector, so the garbage tests can check
 * which objects died and in what order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vyrel/commonobject.h"

namespace {

std::vector<int>* g_deleted = nullptr;

struct Tracked : CCommonObject {
    explicit Tracked(int i) : id(i) {}
    ~Tracked() override {
        // This body runs before the base destructor that deletes the garbage, so an owner's id is
        // logged ahead of its entries' ids.
        if (g_deleted)
            g_deleted->push_back(id);
    }
    int id;
};

class GarbageTest : public ::testing::Test {
  protected:
    void SetUp() override { g_deleted = &deleted; }
    // Cleared because the vector dies with the fixture.
    void TearDown() override { g_deleted = nullptr; }
    std::vector<int> deleted;
};

std::vector<void*> contents(CObjList& list) {
    std::vector<void*> out;
    for (CObjItem* it = list.Next(nullptr); it; it = list.Next(it))
        out.push_back(it->m_pObj);
    return out;
}

} // namespace

TEST(ObjList, IterationAddRemoveClear) {
    CObjList list;
    EXPECT_EQ(list.Next(nullptr), nullptr);
    // The test uses only their addresses, so they stay uninitialised.
    int a, b, c;
    list.add(&a);
    ASSERT_NE(list.Next(nullptr), nullptr);
    EXPECT_EQ(list.Next(list.Next(nullptr)), nullptr);

    list.add(&b);
    list.add(&a);
    list.add(&c);
    EXPECT_EQ(list.m_nCount, 4);
    list.remove(&c); // not first: the tail link must move back
    EXPECT_EQ(contents(list), (std::vector<void*>{&a, &b, &a}));
    EXPECT_EQ(list.m_pLast->m_pObj, &a);
    // Takes out both the first and the last node, leaving b as both ends.
    list.remove(&a); // every node for the pointer goes
    EXPECT_EQ(contents(list), (std::vector<void*>{&b}));
    EXPECT_EQ(list.m_pFirst, list.m_pLast);
    EXPECT_EQ(list.m_pLast->m_pPrev, nullptr);

    int stranger;
    list.remove(&stranger);
    EXPECT_EQ(list.m_nCount, 1);
    list.remove(&b);
    EXPECT_EQ(list.m_nCount, 0);
    EXPECT_EQ(list.m_pFirst, nullptr);
    EXPECT_EQ(list.m_pLast, nullptr);

    list.add(&a);
    list.add(&b);
    list.clear();
    EXPECT_EQ(list.m_nCount, 0);
    EXPECT_EQ(list.Next(nullptr), nullptr);
    list.add(&c);
    EXPECT_EQ(contents(list), (std::vector<void*>{&c}));
    list.clear();
}

TEST_F(GarbageTest, OwnerDeletesEntriesOnceInInsertionOrder) {
    {
        Tracked owner(0);
        owner.AddGarbage(new Tracked(1));
        owner.AddGarbage(new Tracked(2));
        owner.AddGarbage(new Tracked(3));
        EXPECT_EQ(owner.m_nGarbageCount, 3);
    }
    EXPECT_EQ(deleted, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(GarbageTest, RemoveGarbageDeletesAtOnceAndKeepsOrder) {
    Tracked owner(0);
    auto* one = new Tracked(1);
    auto* two = new Tracked(2);
    auto* three = new Tracked(3);
    owner.AddGarbage(one);
    owner.AddGarbage(two);
    owner.AddGarbage(three);

    owner.RemoveGarbage(two);
    EXPECT_EQ(deleted, (std::vector<int>{2}));
    EXPECT_EQ(owner.m_nGarbageCount, 2);
    // The neighbours of the removed entry are joined in both directions.
    EXPECT_EQ(one->m_pNextGarbage, three);
    EXPECT_EQ(three->m_pPrevGarbage, one);

    // It lives on the stack, so deleting it by mistake would be fatal as well as logged.
    Tracked outsider(9);
    owner.RemoveGarbage(&outsider); // not listed: nothing deleted
    EXPECT_EQ(deleted.size(), 1u);

    owner.RemoveGarbage(three);
    owner.RemoveGarbage(one);
    EXPECT_EQ(owner.m_pFirstGarbage, nullptr);
    EXPECT_EQ(owner.m_pLastGarbage, nullptr);
    // Entries freed after being taken out of the list can be re-added elsewhere without stale
    // links.
    owner.AddGarbage(new Tracked(4));
    owner.ClearGarbage();
    EXPECT_EQ(deleted, (std::vector<int>{2, 3, 1, 4}));
    EXPECT_EQ(owner.m_nGarbageCount, 0);
}

TEST_F(GarbageTest, NestedOwnersDeleteDepthFirst) {
    auto* top = new Tracked(0);
    auto* mid = new Tracked(1);
    mid->AddGarbage(new Tracked(2));
    mid->AddGarbage(new Tracked(3));
    top->AddGarbage(mid);
    top->AddGarbage(new Tracked(4));
    delete top;
    // top logs 0, then deletes mid, whose own entries 2 and 3 go before the next entry 4.
    EXPECT_EQ(deleted, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(GarbageTest, CopyDoesNotShareOwnership) {
    Tracked owner(0);
    owner.AddGarbage(new Tracked(1));
    {
        // Copied links would make both objects delete entry 1. The copy carries id 0 too, and
        // owner is still alive at the check below, so the single 0 is the copy's.
        Tracked copy(owner);
        EXPECT_EQ(copy.m_nGarbageCount, 0);
        EXPECT_EQ(copy.m_pFirstGarbage, nullptr);
    }
    EXPECT_EQ(deleted, (std::vector<int>{0})); // only the copy itself
}
