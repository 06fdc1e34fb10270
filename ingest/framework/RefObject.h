#pragma once
// Intrusively counted objects shared between the ingest tools' windows and
// threads, and the pointer that holds one. A new object counts 0: its first
// holder makes it 1, and whoever drops the last reference deletes it, on any
// thread.

#include "platform/base/WinTypes.h"
#include "platform/kernel/Interlocked.h"

class CRefObject {
public:
    CRefObject() = default;
    CRefObject(const CRefObject&) = delete;
    CRefObject& operator=(const CRefObject&) = delete;
    virtual ~CRefObject() = default;

    LONG AddRef() { return InterlockedIncrement(&m_refCount); }
    // The new count; the object is gone when it is 0 or less.
    LONG Release()
    {
        const LONG count = InterlockedDecrement(&m_refCount);
        if (count <= 0)
            delete this;
        return count;
    }
    LONG RefCount() const { return m_refCount; }

private:
    LONG volatile m_refCount { 0 };
};

// Holds one reference to a T, or none: an empty pointer stands for "no item"
// throughout the ingest framework.
template <typename T>
class PTypedRefObject {
public:
    PTypedRefObject() = default;
    PTypedRefObject(T* object) { Attach(object); }
    PTypedRefObject(const PTypedRefObject& other) { Attach(other.m_object); }
    PTypedRefObject& operator=(const PTypedRefObject& other)
    {
        Assign(other);
        return *this;
    }
    virtual ~PTypedRefObject() { Release(); }

    virtual void Release()
    {
        T* held = m_object;
        m_object = nullptr;
        if (held != nullptr)
            held->Release();
    }
    virtual void Assign(const PTypedRefObject& other) { Attach(other.m_object); }
    // The new object's reference comes first, so attaching the object held
    // already keeps it alive.
    virtual void Attach(T* object)
    {
        if (object != nullptr)
            object->AddRef();
        T* old = m_object;
        m_object = object;
        if (old != nullptr)
            old->Release();
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    bool IsEmpty() const { return m_object == nullptr; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object { nullptr };
};
