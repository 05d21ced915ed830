// Observable models, events, listeners and event dispatchers.
// A model never owns its listeners; an event and its data belong to the sender during Notify.
// No locks: Notify runs every callback on the calling thread; callers guard shared models.
#pragma once

#include <cstdint>

#include "vyrel/export.h"

class CModel;

struct ModelEvent {
    int code;
    int delay;
    CModel* model;
    int size;      // bytes data points to, when it points to a block
    intptr_t data; // a pointer or a plain value; wide enough for an address on every build
};

struct ModelListener {
    ModelListener* next;
    ModelListener* prev;
    void (*callback)(void* context, ModelEvent* event);
    void* context;
    void (*unlink)(ModelListener* self);
    CModel* model;
    int enabled; // delivered only while exactly 1
};

class VYREL_API CModel {
  public:
    CModel() {}
    ~CModel() {}

    int AddListener(ModelListener* l);
    void RemoveListener(ModelListener* l);
    void Notify(ModelEvent* e);
    void NotifyEvent(int code, intptr_t data);
    void NotifyEvent(int code, intptr_t data, int size);
    void NotifyDelay(ModelEvent* e, int delay);
    int GetCount() const { return m_nCount; }

    ModelListener* m_pFirst = nullptr;
    ModelListener* m_pLast = nullptr;
    int m_nCount = 0;
};

// A malloc'ed copy whose data is a malloc'ed copy of the event's size bytes; free both.
VYREL_API ModelEvent* CloneEvent(ModelEvent* e);

class VYREL_API CEventDispatcher {
  public:
    CEventDispatcher();
    virtual ~CEventDispatcher();

    virtual CModel* GetEventModel();
    virtual ModelListener* GetEventListener();
    virtual void SendModelEvent(int code, intptr_t data);
    virtual void EnableEventHandle();
    virtual void DisableEnventHandle();
    virtual void InitListener() = 0;
    virtual void DetachDispatcher(CEventDispatcher* other);
    virtual void ConnectDispatcher(CEventDispatcher* other);

    CModel m_EventModel;
    ModelListener m_Listener;
};

class VYREL_API CUIViewInterface {
  public:
    virtual void OnViewSwitchOut() {}
    virtual void OnViewSwitchIn() {}
};
