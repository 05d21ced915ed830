/*
 * Drives CModel's intrusive listener list and the CEventDispatcher pair built on it, using
 * listeners that write down what they were sent. An event goes from NotifyEvent or SendModelEvent
 * through the list in the order of adding, and a callback finds its recorder through the
 * listener's context pointer. The listeners, recorders and logs are locals of the test, and the
 * list links the listener objects themselves, so they must stay in place while registered.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vyrel/model.h"

namespace {

struct Recorder {
    std::string name;
    std::vector<std::string>* log;
    CModel* remove_from = nullptr; // removes itself during its callback when set
    ModelListener* self = nullptr;
    ModelEvent last{};
};

void record(void* context, ModelEvent* e) {
    auto* r = static_cast<Recorder*>(context);
    r->log->push_back(r->name);
    // Copied by value, so a test can check the event after the notify call has returned. It
    // happens before the removal below, so a listener that removes itself still leaves its record.
    r->last = *e;
    if (r->remove_from)
        r->remove_from->RemoveListener(r->self);
}

ModelListener make_listener(Recorder* r) {
    ModelListener l{};
    l.callback = record;
    l.context = r;
    // The model calls a listener when enabled is exactly 1. The links and the model pointer start
    // as null from the value-initialisation.
    l.enabled = 1;
    // The listener's final address is not known here because l is returned by value; a test that
    // wants self-removal sets self afterwards.
    r->self = nullptr;
    return l;
}

} // namespace

TEST(Model, OrderRemovalAndEnabledRule) {
    std::vector<std::string> log;
    Recorder r1{"L1", &log}, r2{"L2", &log}, r3{"L3", &log}, r4{"L4", &log};
    ModelListener l1 = make_listener(&r1), l2 = make_listener(&r2), l3 = make_listener(&r3),
                  l4 = make_listener(&r4);
    CModel m;
    EXPECT_EQ(m.AddListener(nullptr), -1);
    EXPECT_EQ(m.AddListener(&l1), 0);
    EXPECT_EQ(m.AddListener(&l2), 0);
    EXPECT_EQ(m.AddListener(&l3), 0);
    EXPECT_EQ(m.AddListener(&l2), 0); // already there: unchanged
    EXPECT_EQ(m.GetCount(), 3);
    EXPECT_EQ(l2.model, &m);
    ASSERT_NE(l2.unlink, nullptr);

    m.NotifyEvent(7, 42);
    EXPECT_EQ(log, (std::vector<std::string>{"L1", "L2", "L3"}));
    EXPECT_EQ(r1.last.code, 7);
    EXPECT_EQ(r1.last.data, 42);
    EXPECT_EQ(r1.last.model, &m);

    log.clear();
    m.RemoveListener(&l2);
    EXPECT_EQ(l2.next, nullptr);
    EXPECT_EQ(l2.prev, nullptr);
    m.RemoveListener(&l4); // never added: nothing changes
    m.NotifyEvent(1, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"L1", "L3"}));

    log.clear();
    // Neither 0 nor 2 passes the enabled rule, so both listeners stay linked but the log stays
    // empty.
    l1.enabled = 0;
    l3.enabled = 2; // only exactly 1 counts
    m.NotifyEvent(1, 0);
    EXPECT_TRUE(log.empty());

    l1.enabled = 1;
    // A null callback is skipped without ending the walk: L1 is enabled again, yet the event goes
    // past it to L3.
    l1.callback = nullptr;
    l3.enabled = 1;
    m.NotifyEvent(1, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"L3"}));

    m.RemoveListener(&l1);
    m.RemoveListener(&l3);
    EXPECT_EQ(m.m_pFirst, nullptr);
    EXPECT_EQ(m.m_pLast, nullptr);
    EXPECT_EQ(m.GetCount(), 0);

    // The fields run code, delay, model, size, data, so this is code 3 with the rest zero.
    ModelEvent e{3, 0, nullptr, 0, 0};
    m.Notify(&e); // no listeners: only the model is stored
    EXPECT_EQ(e.model, &m);
    m.Notify(nullptr);
}

// RemoveListener clears the node's next pointer, and the walk reads next after the callback
// returns. With L1, L2, L3 and L2 removing itself, the walk finds null after L2 and stops; the
// second event runs over the relinked list L1, L3.
TEST(Model, ListenerRemovingItselfEndsTheWalk) {
    std::vector<std::string> log;
    Recorder r1{"L1", &log}, r2{"L2", &log}, r3{"L3", &log};
    ModelListener l1 = make_listener(&r1), l2 = make_listener(&r2), l3 = make_listener(&r3);
    CModel m;
    m.AddListener(&l1);
    m.AddListener(&l2);
    m.AddListener(&l3);
    r2.remove_from = &m;
    r2.self = &l2;
    m.NotifyEvent(1, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"L1", "L2"})); // L3 misses this event
    log.clear();
    m.NotifyEvent(1, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"L1", "L3"}));
}

TEST(Model, ListenerAddedDuringWalkIsCalledInSameWalk) {
    std::vector<std::string> log;
    Recorder late{"late", &log};
    ModelListener late_l = make_listener(&late);
    CModel m;
    struct Adder {
        CModel* m;
        ModelListener* l;
        std::vector<std::string>* log;
    } adder{&m, &late_l, &log};
    ModelListener first{};
    first.enabled = 1;
    first.context = &adder;
    // A lambda without captures converts to the plain function pointer the listener holds, so its
    // state has to come through context. The new node is appended before the walk reads first's
    // next pointer, which is why it is reached in the same pass.
    first.callback = [](void* c, ModelEvent*) {
        auto* a = static_cast<Adder*>(c);
        a->log->push_back("first");
        a->m->AddListener(a->l);
    };
    m.AddListener(&first);
    m.NotifyEvent(1, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "late"}));
}

TEST(Model, NotifyDelayDeliversAtOnceWithDelay) {
    std::vector<std::string> log;
    Recorder r{"L", &log};
    ModelListener l = make_listener(&r);
    CModel m;
    m.AddListener(&l);
    ModelEvent e{9, 0, nullptr, 0, 5};
    // The argument replaces the event's own delay of 0, and the delivery is done before the call
    // returns: the log already holds one entry.
    m.NotifyDelay(&e, 250);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(r.last.delay, 250);
    EXPECT_EQ(r.last.code, 9);
}

TEST(Model, DataCarriesFullAddress) {
    std::vector<std::string> log;
    Recorder r{"L", &log};
    ModelListener l = make_listener(&r);
    CModel m;
    m.AddListener(&l);
    static int target;
    m.NotifyEvent(5, reinterpret_cast<intptr_t>(&target), 4);
    EXPECT_EQ(reinterpret_cast<int*>(r.last.data), &target); // no truncation on 64 bits
    EXPECT_EQ(r.last.size, 4);
}

TEST(Model, CloneEventCopiesTheBlock) {
    unsigned char block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CModel m;
    // Here data is the address of an 8-byte block. Delay 99 and the model are set so that the
    // clone's 0 and null show they are reset, not copied.
    ModelEvent e{4, 99, &m, 8, reinterpret_cast<intptr_t>(block)};
    ModelEvent* c = CloneEvent(&e);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->code, 4);
    EXPECT_EQ(c->size, 8);
    EXPECT_EQ(c->delay, 0);
    EXPECT_EQ(c->model, nullptr);
    ASSERT_NE(c->data, e.data);
    // Changing the source after cloning proves the bytes were copied: the clone still starts with
    // 1.
    block[0] = 100;
    EXPECT_EQ(std::memcmp(reinterpret_cast<void*>(c->data), "\x01\x02\x03\x04\x05\x06\x07\x08", 8),
              0);
    // The caller owns two allocations, and the block goes first because its address is stored in
    // the clone.
    std::free(reinterpret_cast<void*>(c->data));
    std::free(c);

    ModelEvent empty{1, 0, nullptr, 0, 0};
    ModelEvent* ce = CloneEvent(&empty);
    ASSERT_NE(ce, nullptr);
    EXPECT_NE(ce->data, 0); // a zero-byte block of its own
    std::free(reinterpret_cast<void*>(ce->data));
    std::free(ce);
}

namespace {

struct Dispatcher : CEventDispatcher {
    // Must run before events are expected, since it supplies the callback. The context is this
    // object's address, so a connected Dispatcher must not be moved.
    void InitListener() override {
        m_Listener.callback = [](void* c, ModelEvent* e) {
            auto* d = static_cast<Dispatcher*>(c);
            d->received.push_back({e->code, e->data});
        };
        m_Listener.context = this;
    }
    std::vector<std::pair<int, intptr_t>> received;
};

} // namespace

TEST(Dispatcher, ConnectDisableDetach) {
    Dispatcher a, b;
    a.InitListener();
    b.InitListener();
    EXPECT_EQ(a.GetEventListener()->enabled, 1);
    // Links both directions: each side's listener joins the other's model, so what b sends reaches
    // a and the reverse.
    a.ConnectDispatcher(&b);

    b.SendModelEvent(7, 11);
    a.SendModelEvent(7, 22);
    ASSERT_EQ(a.received.size(), 1u);
    EXPECT_EQ(a.received[0], std::make_pair(7, intptr_t(11)));
    ASSERT_EQ(b.received.size(), 1u);
    EXPECT_EQ(b.received[0], std::make_pair(7, intptr_t(22)));

    a.DisableEnventHandle();
    b.SendModelEvent(7, 33);
    a.SendModelEvent(7, 44);
    EXPECT_EQ(a.received.size(), 1u); // disabled: receives nothing
    EXPECT_EQ(b.received.size(), 2u); // what it sends is unaffected
    a.EnableEventHandle();

    // Takes b's listener out of a's model. The event with 55 therefore reaches nobody, while 66
    // still goes from b to a.
    a.DetachDispatcher(&b); // one way only
    a.SendModelEvent(7, 55);
    b.SendModelEvent(7, 66);
    EXPECT_EQ(b.received.size(), 2u);
    ASSERT_EQ(a.received.size(), 2u);
    EXPECT_EQ(a.received[1].second, 66);

    // Handing out the listener again while registered leaves the lists intact.
    EXPECT_EQ(a.GetEventListener(), a.GetEventListener());
    // The one listener left in b's model is a's; the detach called on b removes it.
    EXPECT_EQ(b.GetEventModel()->GetCount(), 1);
    b.DetachDispatcher(&a);
    EXPECT_EQ(b.GetEventModel()->GetCount(), 0);
}

TEST(Model, CodeTwoIsDeliveredLikeAnyOther) {
    std::vector<std::string> log;
    Recorder r{"L", &log};
    ModelListener l = make_listener(&r);
    CModel m;
    m.AddListener(&l);
    m.NotifyEvent(2, 0); // no extra step touches the context object
    EXPECT_EQ(log.size(), 1u);
}
