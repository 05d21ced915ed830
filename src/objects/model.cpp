// Synchronous observer lists.
#include "vyrel/model.h"

#include <cstdlib>
#include <cstring>

namespace {
// Delivers events to listeners by direct calls, in the order they were added, before the notifying
// call returns. The list links live inside the listener, so a listener can be in one model's list
// at a time. A dispatcher pairs a model for sending with a listener for receiving, and connecting
// two dispatchers puts each one's listener in the other's model.
void unlink_listener(ModelListener* l) {
    l->next = l->prev = nullptr;
    l->unlink = nullptr;
}
} // namespace

// Adding a listener already in this list changes nothing and returns 0. Callback, context and
// enabled are left as the caller set them.
int CModel::AddListener(ModelListener* l) {
    if (!l)
        return -1;
    for (ModelListener* it = m_pFirst; it; it = it->next)
        if (it == l)
            return 0;
    l->next = l->prev = nullptr;
    l->unlink = unlink_listener;
    l->model = this;
    if (m_pLast) {
        m_pLast->next = l;
        l->prev = m_pLast;
        m_pLast = l;
    } else {
        m_pFirst = m_pLast = l;
    }
    ++m_nCount;
    return 0;
}

// A listener that is not in this list is left untouched.
void CModel::RemoveListener(ModelListener* l) {
    if (!l)
        return;
    for (ModelListener* it = m_pFirst; it; it = it->next) {
        if (it != l)
            continue;
        (l->prev ? l->prev->next : m_pFirst) = l->next;
        (l->next ? l->next->prev : m_pLast) = l->prev;
        --m_nCount;
        if (m_nCount == 0)
            m_pFirst = m_pLast = nullptr;
        // The cleared next pointer is what ends a Notify walk when a listener removes itself.
        l->next = l->prev = nullptr;
        return;
    }
}

// Code 2 gets no extra step: no context in the library could take it safely.
void CModel::Notify(ModelEvent* e) {
    if (!e)
        return;
    e->model = this;
    for (ModelListener* l = m_pFirst; l;) {
        if (l->callback && l->enabled == 1)
            l->callback(l->context, e);
        l = l->next; // read after the callback: a listener that removed itself ends the walk
    }
}

// Size 0 marks data as a plain value, which CloneEvent will not follow as a pointer.
void CModel::NotifyEvent(int code, intptr_t data) {
    NotifyEvent(code, data, 0);
}

void CModel::NotifyEvent(int code, intptr_t data, int size) {
    // The event lives on the stack, so a listener that needs it after its callback has to copy it.
    ModelEvent e{code, 0, nullptr, size, data};
    Notify(&e);
}

// The delay is recorded in the event for listeners to read; delivery itself is immediate.
void CModel::NotifyDelay(ModelEvent* e, int delay) {
    if (!e)
        return;
    e->delay = delay;
    Notify(e);
}

// Returns two malloc blocks, the event and its data, and the caller frees both. The copy starts
// with no model and no delay.
ModelEvent* CloneEvent(ModelEvent* e) {
    if (!e)
        return nullptr;
    auto* c = static_cast<ModelEvent*>(std::malloc(sizeof(ModelEvent)));
    if (!c)
        return nullptr;
    const size_t size = e->size > 0 ? size_t(e->size) : 0;
    // At least one byte is requested because malloc(0) may return null, which would look like a
    // failure here.
    void* block = std::malloc(size ? size : 1);
    if (!block) {
        std::free(c);
        return nullptr;
    }
    if (size && e->data)
        std::memcpy(block, reinterpret_cast<const void*>(e->data), size);
    c->code = e->code;
    c->size = e->size;
    c->delay = 0;
    c->model = nullptr;
    c->data = reinterpret_cast<intptr_t>(block);
    return c;
}

// Enabled from the start, but Notify passes over the listener until a callback is set.
CEventDispatcher::CEventDispatcher() {
    m_Listener.next = m_Listener.prev = nullptr;
    m_Listener.callback = nullptr;
    m_Listener.context = nullptr;
    m_Listener.unlink = nullptr;
    m_Listener.model = nullptr;
    m_Listener.enabled = 1;
}

CEventDispatcher::~CEventDispatcher() {}

CModel* CEventDispatcher::GetEventModel() {
    return &m_EventModel;
}
ModelListener* CEventDispatcher::GetEventListener() {
    return &m_Listener;
}
void CEventDispatcher::SendModelEvent(int code, intptr_t data) {
    m_EventModel.NotifyEvent(code, data);
}
void CEventDispatcher::EnableEventHandle() {
    m_Listener.enabled = 1;
}
// The listener keeps its place in the list, so enabling it again preserves the call order.
void CEventDispatcher::DisableEnventHandle() {
    m_Listener.enabled = 0;
}

// Works in one direction: this dispatcher's own listener stays in the other's model until the
// other detaches it as well.
void CEventDispatcher::DetachDispatcher(CEventDispatcher* other) {
    if (other)
        m_EventModel.RemoveListener(other->GetEventListener());
}

void CEventDispatcher::ConnectDispatcher(CEventDispatcher* other) {
    if (!other)
        return;
    m_EventModel.AddListener(other->GetEventListener());
    other->GetEventModel()->AddListener(GetEventListener());
}
