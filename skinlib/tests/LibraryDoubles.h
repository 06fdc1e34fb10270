/*
 * Each double keeps its state in static members, one set per pair of class id and SourceId. A
 * loader reaches GetClassObject through the registered export, gets a CFactory and makes CObjects
 * from it, and both kinds are counted in `live`. CanUnloadNow answers from that count alone. Tests
 * set the switches after Register, because Register resets them.
 */
#pragma once
// Doubles of the maker's COM libraries for the loaders' tests: each is
// registered in the module table under the name and folder a test gives,
// with DllGetClassObject and, unless told otherwise, DllCanUnloadNow.

#include "skinlib/VekCoreLoaders.h"

#include "platform/com/UnknownImpl.h"
#include "platform/kernel/Modules.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

inline constexpr IID IID_ITestMedia { 0x0D5C3A10, 0x7E21, 0x4B8C, { 0x91, 0x5A, 0x3C, 0x44, 0x10, 0x7B, 0x20, 0x01 } };

struct ITestMedia : IUnknown {
    using InterfaceBase = IUnknown;
    // Gives the interface its id as a member, so that code can find it from the type.
    static constexpr const IID& InterfaceId = IID_ITestMedia;
    // Which library made the object.
    virtual int Source() = 0;
};

// One double per class id; `SourceId` tells its objects apart.
template <const CLSID& ClassId, int SourceId>
class CLibraryDouble {
public:
    // Objects and class objects alive.
    static inline std::atomic<int> live { 0 };
    // Counted on entry, so refused requests count too. Atomic, like the switches, because loaders
    // may call from several threads.
    static inline std::atomic<int> classObjectCalls { 0 };
    static inline std::atomic<bool> offersMedia { true };
    static inline std::atomic<bool> offersService { true };
    // Time DllGetClassObject takes, to widen a race.
    static inline std::atomic<int> classObjectDelayMs { 0 };
    // What the service was last asked.
    static inline std::string lastFile;
    static inline LONG lastLine { 0 };
    static inline LONG lastKind { 0 };

    // A false `canUnloadNow` leaves that export out, for loaders that must cope without it.
    static HMODULE Register(const char16_t* name, const std::u16string& folder, bool canUnloadNow = true)
    {
        Reset();
        std::vector<CModuleExport> exports { { "DllGetClassObject", 0, EntryAddress(&GetClassObject) } };
        if (canUnloadNow)
            exports.push_back({ "DllCanUnloadNow", 0, EntryAddress(&CanUnloadNow) });
        return RegisterModule({ name, folder, std::move(exports) });
    }

    // Leaves `live` alone, since objects from before may still be alive and will count themselves
    // down. The service's last values stay as well.
    static void Reset()
    {
        classObjectCalls = 0;
        offersMedia = true;
        offersService = true;
        classObjectDelayMs = 0;
    }

    static HRESULT GetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out)
    {
        ++classObjectCalls;
        // The wait comes after the count, so a second thread's call is counted even while the
        // first is still sleeping.
        if (classObjectDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(classObjectDelayMs.load()));
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Another class id is refused before a factory is made, so `live` does not move.
        if (clsid != ClassId)
            return CLASS_E_CLASSNOTAVAILABLE;
        return MakeComObject<CFactory>()->QueryInterface(iid, out);
    }

    // A class object that a loader still caches is enough to give S_FALSE.
    static HRESULT CanUnloadNow() { return live == 0 ? S_OK : S_FALSE; }

private:
    class CObject final : public CUnknownImpl<ITestMedia> {
    public:
        CObject() { ++live; }
        ~CObject() override { --live; }
        int Source() override { return SourceId; }
    };

    // Class object and service are one object, so the service is reached by QueryInterface on the
    // factory, as CVekCoreLoader::GetService does.
    class CFactory final : public CUnknownImpl<IClassFactory, IVekCoreService> {
    public:
        CFactory() { ++live; }
        ~CFactory() override { --live; }

        HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override
        {
            if (!out)
                return E_POINTER;
            *out = nullptr;
            if (outer)
                return CLASS_E_NOAGGREGATION;
            // Only the media interface is withheld; other ids still go to a new object.
            if (iid == IID_ITestMedia && !offersMedia)
                return E_NOINTERFACE;
            return MakeComObject<CObject>()->QueryInterface(iid, out);
        }
        // Locks are not counted, so they do not affect CanUnloadNow.
        HRESULT LockServer(BOOL) override { return S_OK; }
        HRESULT CreateTaggedObject(LPCSTR sourceFile, LONG line, LONG kind, void** out) override
        {
            // A null file name is stored as empty text, as a std::string cannot be built from
            // null.
            lastFile = sourceFile != nullptr ? sourceFile : "";
            lastLine = line;
            lastKind = kind;
            // The tagged object is an ordinary media object, so offersMedia governs it too.
            return CreateInstance(nullptr, IID_ITestMedia, out);
        }

    protected:
        void* FindInterface(REFIID iid) override
        {
            // Hides the service while the class object itself goes on working, so a test can make
            // only the service step fail.
            if (iid == IID_IVekCoreService && !offersService)
                return nullptr;
            return CUnknownImpl::FindInterface(iid);
        }
    };
};
