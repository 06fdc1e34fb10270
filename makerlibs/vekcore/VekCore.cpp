/*
 * Serves a small COM library from inside the program, through a registered module whose entry
 * points are functions defined here. A request passes from VekCoreGetClassObject to the class
 * object, whose CreateInstance picks a concrete class by interface id, so one class id covers
 * buffers, video and audio formats, files and the AVI writer. Format objects are filled through
 * setters and then hand out a separate description holding a copy of the values. The objects
 * defined here each hold a CServerObject on the one Server(), which ties their lifetimes to the
 * library's object count.
 */
#include "makerlibs/vekcore/VekCore.h"

#include "makerlibs/vekcore/AviWriter.h"

#include "platform/base/WinError.h"
#include "platform/com/InprocServer.h"
#include "platform/com/UnknownImpl.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/InstallLayout.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Declared ahead because the m_alive initialisers below need it, while its definition comes after
// the last class.
CInprocServer& Server();

// Hands a new object out through `out`, as the interface asked for.
template <class T, class... Args>
HRESULT MakeAs(REFIID iid, void** out, Args&&... args)
{
    // The local pointer holds a reference across QueryInterface. If the interface is refused, the
    // object goes away on return; otherwise the caller's reference keeps it alive.
    CComPtr<T> object = MakeComObject<T>(std::forward<Args>(args)...);
    return object->QueryInterface(iid, out);
}

// ---- media buffer ----

class CVekCoreBuffer final : public CUnknownImpl<IVekCoreBuffer> {
public:
    HRESULT Reserve(DWORD bytes) override { return Grow(bytes); }

    // The size changes only once the room is there, so a failed call leaves size and data as they
    // were. Shrinking keeps the block and its bytes: after sizes 100, 10 and 100 again, bytes 10
    // to 99 still hold their old contents, not zeros.
    HRESULT SetSize(DWORD bytes) override
    {
        const HRESULT hr = Grow(bytes);
        if (FAILED(hr))
            return hr;
        m_size = bytes;
        return S_OK;
    }

    DWORD GetSize() override { return m_size; }

    // The buffer keeps ownership of the block. The pointer goes stale when Reserve or SetSize asks
    // for more than the current room, since Grow then frees the old block.
    BYTE* GetData() override
    {
        // One byte even when empty, so a copy of 0 bytes has somewhere to go.
        if (!m_data && FAILED(Grow(1)))
            return nullptr;
        return m_data.get();
    }

private:
    // The block comes from calloc, so it must go back through free and not through delete.
    struct CFree {
        void operator()(BYTE* p) const { std::free(p); }
    };

    // Room for `bytes`, keeping every byte of the old room (a caller may
    // fill reserved room before it sets the size); the old block stays
    // where it is when it is large enough.
    HRESULT Grow(DWORD bytes)
    {
        if (bytes > kVekCoreMaxBufferSize)
            return E_OUTOFMEMORY;
        if (m_data && bytes <= m_room)
            return S_OK;
        // calloc may return null for 0 bytes, which would be taken for lack of memory. Otherwise
        // the room is exactly what was asked, with no slack, so growing in small steps copies the
        // block each time.
        const DWORD room = bytes == 0 ? 1 : bytes;
        // calloc leaves large blocks to the system's zero pages until they
        // are written.
        std::unique_ptr<BYTE, CFree> data(static_cast<BYTE*>(std::calloc(room, 1)));
        if (!data)
            return E_OUTOFMEMORY;
        // With an old block, this point is reached only when bytes exceeds m_room, so the copy
        // always fits. Growing from 16 to 40 copies 16 bytes and leaves the other 24 zero.
        if (m_data)
            std::memcpy(data.get(), m_data.get(), m_room);
        m_data = std::move(data);
        m_room = room;
        return S_OK;
    }

    // Declared first and so destroyed last: the object stays registered with the server until its
    // data has been freed.
    CServerObject m_alive { Server() };
    std::unique_ptr<BYTE, CFree> m_data;
    // Bytes allocated, never less than m_size.
    DWORD m_room { 0 };
    DWORD m_size { 0 };
};

// ---- video ----

struct CVideoValues {
    LONG width { 0 };
    LONG height { 0 };
    DWORD rateNumerator { 0 };
    DWORD rateDenominator { 0 };
    LONG aspectHorizontal { 0 };
    LONG aspectVertical { 0 };
    DWORD timecode { kVekCoreNoTimecode };
    DWORD fourCC { 0 };
    LONG bitCount { 0 };
    LONG fieldOrder { 0 };
    LONGLONG frameCount { 0 };
};

template <class T>
HRESULT Give(T* out, T value)
{
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

// Both pointers are checked before either is written, so a failed call changes neither.
template <class T>
HRESULT GivePair(T* first, T* second, T a, T b)
{
    if (!first || !second)
        return E_POINTER;
    *first = a;
    *second = b;
    return S_OK;
}

// One object answers both the format its reader fills and the
// description the converters read.
class CVekCoreVideo final : public CUnknownImpl<IVekCoreVideoFormat, IVekCoreVideoDescription> {
public:
    CVekCoreVideo() = default;
    explicit CVekCoreVideo(const CVideoValues& values)
        : m_values(values)
    {
    }

    HRESULT GetFieldOrder(LONG* fieldOrder) override { return Give(fieldOrder, m_values.fieldOrder); }
    HRESULT GetTimecode(DWORD* timecode) override { return Give(timecode, m_values.timecode); }
    HRESULT SetBitCount(LONG bits) override { return Set(m_values.bitCount, bits); }
    HRESULT SetFrameSize(LONG width, LONG height) override
    {
        m_values.width = width;
        m_values.height = height;
        return S_OK;
    }
    HRESULT SetAspectRatio(LONG horizontal, LONG vertical) override
    {
        m_values.aspectHorizontal = horizontal;
        m_values.aspectVertical = vertical;
        return S_OK;
    }
    HRESULT SetFourCC(DWORD fourCC) override { return Set(m_values.fourCC, fourCC); }
    HRESULT SetFrameRate(DWORD numerator, DWORD denominator) override
    {
        m_values.rateNumerator = numerator;
        m_values.rateDenominator = denominator;
        return S_OK;
    }
    HRESULT SetFieldOrder(LONG fieldOrder) override { return Set(m_values.fieldOrder, fieldOrder); }
    HRESULT SetFrameCount(LONGLONG frames) override { return Set(m_values.frameCount, frames); }
    HRESULT SetTimecode(DWORD timecode) override { return Set(m_values.timecode, timecode); }

    // The description is a new object built from a copy of m_values, so setters called on this one
    // afterwards don't reach it.
    HRESULT HandOut(IVekCoreVideoDescription** description) override
    {
        if (!description)
            return E_POINTER;
        *description = nullptr;
        return MakeAs<CVekCoreVideo>(IID_IVekCoreVideoDescription, reinterpret_cast<void**>(description), m_values);
    }
    HRESULT GetFrameSize(LONG* width, LONG* height) override
    {
        return GivePair(width, height, m_values.width, m_values.height);
    }
    HRESULT GetFrameRate(DWORD* numerator, DWORD* denominator) override
    {
        return GivePair(numerator, denominator, m_values.rateNumerator, m_values.rateDenominator);
    }
    HRESULT GetAspectRatio(LONG* horizontal, LONG* vertical) override
    {
        return GivePair(horizontal, vertical, m_values.aspectHorizontal, m_values.aspectVertical);
    }
    HRESULT GetFourCC(DWORD* fourCC) override { return Give(fourCC, m_values.fourCC); }
    HRESULT GetBitCount(LONG* bits) override { return Give(bits, m_values.bitCount); }
    LONG GetFieldOrderCode() override { return m_values.fieldOrder; }
    LONGLONG GetFrameCount() override { return m_values.frameCount; }

    // Packs the field order into bits 0 to 7 and the field count into bits 8 to 15, and keeps only
    // the upper 16 bits of options. If 1 is a two-field order, options 0x00050003 gives
    // 0x00050201. A valid layout has a field count of at least 1, so 0 can only mean refusal.
    DWORD MakeFieldLayout(LONG left, LONG top, LONG firstLine, LONG fieldOrder, DWORD options) override
    {
        if (left != 0 || top != 0 || firstLine != 0 || fieldOrder < 0 || fieldOrder > kVekCoreOneFieldPerFrame)
            return 0;
        const DWORD fields = fieldOrder == kVekCoreOneFieldPerFrame ? 1 : 2;
        return (options & 0xFFFF0000) | (fields << 8) | static_cast<DWORD>(fieldOrder);
    }

    // Returns the whole layout, option bits included, when its order and field count agree, else
    // 0. If 1 is a two-field order, 0x00050201 passes and 0x00050101 gives 0.
    DWORD GetFieldLayoutValue(DWORD layout) override
    {
        const DWORD first = layout & 0xFF;
        const DWORD fields = (layout >> 8) & 0xFF;
        const bool consistent = first == static_cast<DWORD>(kVekCoreOneFieldPerFrame) ? fields == 1 : first < 2 && fields == 2;
        return consistent ? layout : 0;
    }

private:
    template <class T>
    static HRESULT Set(T& field, T value)
    {
        field = value;
        return S_OK;
    }

    CServerObject m_alive { Server() };
    CVideoValues m_values;
};

// ---- audio ----

struct CAudioValues {
    std::u16string formatName;
    LONG channels { 0 };
    DWORD sampleRate { 0 };
    LONG bitsPerSample { 0 };
};

class CVekCoreAudio final : public CUnknownImpl<IVekCoreAudioFormat, IVekCoreAudioDescription> {
public:
    CVekCoreAudio() = default;
    explicit CVekCoreAudio(const CAudioValues& values)
        : m_values(values)
    {
    }

    HRESULT SetFormatName(LPCWSTR name) override
    {
        if (!name)
            return E_POINTER;
        // The text is copied, so the caller may free its string after the call.
        m_values.formatName = name;
        return S_OK;
    }
    HRESULT SetChannelCount(LONG channels) override
    {
        m_values.channels = channels;
        return S_OK;
    }
    HRESULT SetSampleRate(DWORD samplesPerSecond) override
    {
        m_values.sampleRate = samplesPerSecond;
        return S_OK;
    }
    HRESULT SetBitsPerSample(LONG bits) override
    {
        m_values.bitsPerSample = bits;
        return S_OK;
    }
    HRESULT GetChannelCount(LONG* channels) override { return Give(channels, m_values.channels); }
    HRESULT GetSampleRate(DWORD* samplesPerSecond) override { return Give(samplesPerSecond, m_values.sampleRate); }
    HRESULT GetBitsPerSample(LONG* bits) override { return Give(bits, m_values.bitsPerSample); }
    HRESULT HandOut(IVekCoreAudioDescription** description) override
    {
        if (!description)
            return E_POINTER;
        *description = nullptr;
        return MakeAs<CVekCoreAudio>(IID_IVekCoreAudioDescription, reinterpret_cast<void**>(description), m_values);
    }
    // The pointer leads into this object's own string, so it holds only until the next
    // SetFormatName or the object's release.
    HRESULT GetFormatName(LPCWSTR* name) override { return Give(name, static_cast<LPCWSTR>(m_values.formatName.c_str())); }

private:
    CServerObject m_alive { Server() };
    CAudioValues m_values;
};

// ---- file ----

class CVekCoreFile final : public CUnknownImpl<IVekCoreFile> {
public:
    // Closes a file the caller left open; after an explicit Close this does nothing.
    ~CVekCoreFile() override { Close(); }

    HRESULT Open(LPCWSTR path, DWORD access) override
    {
        if (!path)
            return E_POINTER;
        if (access != GENERIC_WRITE)
            return E_INVALIDARG;
        if (m_file != INVALID_HANDLE_VALUE)
            return E_UNEXPECTED;
        // An existing file is emptied, and others may read the file while it is being written.
        const HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return LastError();
        m_file = file;
        return S_OK;
    }

    HRESULT Close() override
    {
        if (m_file == INVALID_HANDLE_VALUE)
            return S_FALSE;
        const BOOL closed = CloseHandle(m_file);
        // The handle is forgotten even when closing fails, so it can't be closed twice.
        m_file = INVALID_HANDLE_VALUE;
        return closed ? S_OK : LastError();
    }

    HRESULT WriteAt(DWORD offsetLow, DWORD offsetHigh, const void* data, DWORD length, DWORD* written) override
    {
        if (!written || (!data && length > 0))
            return E_POINTER;
        *written = 0;
        if (m_file == INVALID_HANDLE_VALUE)
            return E_UNEXPECTED;
        LARGE_INTEGER offset {};
        // The high half is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined. High 1 and low 0x10 give 0x100000010; a high half with its top bit set comes
        // out negative and is refused below.
        offset.QuadPart = static_cast<LONGLONG>((static_cast<ULONGLONG>(offsetHigh) << 32) | offsetLow);
        if (offset.QuadPart < 0)
            return E_INVALIDARG;
        if (!SetFilePointerEx(m_file, offset, nullptr, FILE_BEGIN))
            return LastError();
        // An empty write still checks the handle and offset, but moving the file pointer alone
        // doesn't lengthen the file.
        if (length == 0)
            return S_OK;
        if (!WriteFile(m_file, data, length, written, nullptr))
            return LastError();
        return S_OK;
    }

private:
    // Must run before another system call can replace the error. Error 0 becomes E_FAIL because
    // HRESULT_FROM_WIN32(0) is S_OK and would pass for success.
    static HRESULT LastError()
    {
        const DWORD error = GetLastError();
        return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
    }

    CServerObject m_alive { Server() };
    HANDLE m_file { INVALID_HANDLE_VALUE };
};

// ---- class object and service ----

// The class object makes each object by the interface asked for, and is
// also the service that makes the tagged media buffers.
class CVekCoreClassObject final : public CUnknownImpl<IClassFactory, IVekCoreService> {
public:
    // The interface id alone selects the class, so asking for plain IUnknown ends in
    // E_NOINTERFACE: it names no particular class.
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        if (iid == IID_IVekCoreVideoFormat || iid == IID_IVekCoreVideoDescription)
            return MakeAs<CVekCoreVideo>(iid, out);
        if (iid == IID_IVekCoreAudioFormat || iid == IID_IVekCoreAudioDescription)
            return MakeAs<CVekCoreAudio>(iid, out);
        if (iid == IID_IVekCoreFile)
            return MakeAs<CVekCoreFile>(iid, out);
        if (iid == IID_IVekCoreBuffer)
            return MakeAs<CVekCoreBuffer>(iid, out);
        if (iid == IID_IVekCoreAviWriter)
            return MakeVekCoreAviWriter(Server(), iid, out);
        return E_NOINTERFACE;
    }

    HRESULT LockServer(BOOL lock) override
    {
        Server().LockServer(lock != FALSE);
        return S_OK;
    }

    // The source file and line are ignored, and kind 1, a media buffer, is the one kind accepted.
    HRESULT CreateTaggedObject(LPCSTR /*sourceFile*/, LONG /*line*/, LONG kind, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (kind != 1)
            return E_INVALIDARG;
        return MakeAs<CVekCoreBuffer>(IID_IVekCoreBuffer, out);
    }

private:
    CServerObject m_alive { Server() };
};

// The library's count of living objects and locks; its one class is served
// by the class object above, not by the server's own factory.
CInprocServer& Server()
{
    // Made on first use and never deleted, so objects released late in program exit still find a
    // living count.
    static auto* const server = new CInprocServer({});
    return *server;
}

HRESULT VekCoreGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (clsid != CLSID_VekCore)
        return CLASS_E_CLASSNOTAVAILABLE;
    // Each request makes a fresh class object, which registers with the server like the other
    // objects.
    return MakeAs<CVekCoreClassObject>(iid, out);
}

} // namespace

HMODULE RegisterVekCoreModule()
{
    // VekCoreGetClassObject is local to this source, so callers elsewhere reach it through the
    // address given here. The unload check is built on the same Server that the m_alive members
    // use.
    return RegisterModule({ kVekCoreModuleName, GetProgramFolder(),
        {
            { "DllGetClassObject", 0, EntryAddress(&VekCoreGetClassObject) },
            { "DllCanUnloadNow", 0, EntryAddress(&InprocCanUnloadNow<&Server>) },
        } });
}

LONG GetVekCoreObjectCount() { return Server().ObjectCount(); }
