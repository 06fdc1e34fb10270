#pragma once
// The MFC object root with its run-time class information, as far as the
// programs ask IsKindOf of their objects (exceptions above all).

#include "platform/base/WinTypes.h"

struct CRuntimeClass {
    const char* m_lpszClassName { nullptr };
    const CRuntimeClass* m_pBaseClass { nullptr };

    BOOL IsDerivedFrom(const CRuntimeClass* base) const;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                     \
public:                                                 \
    static const CRuntimeClass class##class_name;       \
    const CRuntimeClass* GetRuntimeClass() const override;

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                                         \
    const CRuntimeClass class_name::class##class_name { #class_name, RUNTIME_CLASS(base_class_name) };         \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

class CObject {
public:
    static const CRuntimeClass classCObject;

    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    BOOL IsKindOf(const CRuntimeClass* cls) const;
};
