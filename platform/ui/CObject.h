#pragma once
// The MFC object root with its run-time class information, as far as the
// programs ask IsKindOf of their objects (exceptions above all), and the
// creation of objects from their run-time class (frames, splitters and
// views make their panes this way).

#include "platform/base/WinTypes.h"

class CObject;

struct CRuntimeClass {
    const char* m_lpszClassName { nullptr };
    const CRuntimeClass* m_pBaseClass { nullptr };
    // Set by IMPLEMENT_DYNCREATE only: a class without it makes nothing.
    CObject* (*m_pfnCreateObject)() { nullptr };

    BOOL IsDerivedFrom(const CRuntimeClass* base) const;
    // A new object of exactly this class, or null when the class has no
    // creation support (never an object of a base class).
    CObject* CreateObject() const;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                     \
public:                                                 \
    static const CRuntimeClass class##class_name;       \
    const CRuntimeClass* GetRuntimeClass() const override;

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                                         \
    const CRuntimeClass class_name::class##class_name { #class_name, RUNTIME_CLASS(base_class_name) };         \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

// The class can be made from its run-time class (CreateObject); it needs
// a default constructor.
#define DECLARE_DYNCREATE(class_name)                   \
    DECLARE_DYNAMIC(class_name)                         \
    static CObject* CreateObject();

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                                       \
    CObject* class_name::CreateObject() { return new class_name; }                                             \
    const CRuntimeClass class_name::class##class_name { #class_name, RUNTIME_CLASS(base_class_name),           \
        &class_name::CreateObject };                                                                           \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

class CObject {
public:
    static const CRuntimeClass classCObject;

    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    BOOL IsKindOf(const CRuntimeClass* cls) const;
};
