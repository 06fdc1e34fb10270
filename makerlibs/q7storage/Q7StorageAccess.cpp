/*
 * A COM object that passes storage requests to a server over a CSanLink and saves or hands back
 * what it answers. Most methods pack their texts into a CSanWriter and go through Call, which
 * returns the server's result or the link's own failure. m_connecting lets one Connect or
 * Disconnect run at a time, while m_lock guards just the link pointer and is not held during a
 * request. Events from the link enter m_events under the generation read when connecting. The port
 * and the answer wait come from the environment, with defaults.
 */
#include "makerlibs/q7storage/Q7StorageAccess.h"

#include "makerlibs/q7storage/SanEventQueue.h"
#include "makerlibs/q7storage/SanLink.h"
#include "platform/base/CString.h"
#include "platform/base/TextConv.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/UnknownImpl.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"
#include "platform/xml/XmlDom.h"

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr WORD kDefaultPort = 7411;
constexpr DWORD kDefaultWait = 10000;

// A whole decimal number from `min` to `max` in the variable, else 0.
unsigned long EnvironmentNumber(const char* name, unsigned long min, unsigned long max)
{
    const char* text = std::getenv(name);
    // strtoul would skip spaces and accept a sign, turning "-1" into a huge number, so the first
    // character has to be a digit.
    if (text == nullptr || *text < '0' || *text > '9')
        return 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    // Trailing text such as "10s" is refused. An overflow gives ULONG_MAX, which is above the
    // limits the callers pass.
    return *end == 0 && value >= min && value <= max ? value : 0;
}

// The document of one listing, for CXmlLib::LoadFromObject.
class CSanListing final : public CUnknownImpl<IXmlTextSource> {
public:
    explicit CSanListing(std::u16string text)
        : m_text(std::move(text))
    {
    }
    // A new string for each call, which the caller frees. The explicit length keeps embedded
    // zeros.
    HRESULT get_xml(BSTR* text) override
    {
        if (text == nullptr)
            return E_POINTER;
        *text = SysAllocStringLen(m_text.data(), static_cast<UINT>(m_text.size()));
        return *text != nullptr ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::u16string m_text;
};

// Writes `bytes` into a new file; the name must be free (CREATE_NEW never
// follows a link there). A file that could not be written whole is removed.
HRESULT WriteNewFile(BSTR file, const std::vector<BYTE>& bytes)
{
    if (file == nullptr || SysStringLen(file) == 0)
        return E_INVALIDARG;
    const CString path(BstrView(file).data(), static_cast<int>(SysStringLen(file)));
    const HANDLE handle = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return HRESULT_FROM_WIN32(GetLastError());
    DWORD written = 0;
    const BOOL wrote = WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // Read before CloseHandle, which could overwrite the last error.
    const DWORD error = wrote ? 0 : GetLastError();
    const BOOL closed = CloseHandle(handle);
    if (!wrote || written != bytes.size() || !closed) {
        DeleteFileW(path);
        // A short write or a failed close leaves `error` at 0 and is reported as a write fault.
        return HRESULT_FROM_WIN32(error != 0 ? error : ERROR_WRITE_FAULT);
    }
    return S_OK;
}

class CQ7StorageAccess final : public CUnknownImpl<Q7StorageAccess> {
public:
    // The connection goes first, so that nothing is queued while the event
    // thread stops.
    ~CQ7StorageAccess() override { DropLink(); }

    HRESULT Connect(BSTR server, BSTR drive, BSTR drive2, BSTR extra) override
    {
        std::lock_guard serial(m_connecting);
        // The old link is given up before the arguments are checked, so a Connect that fails
        // leaves the object unconnected.
        DropLink();
        m_events.Silence();

        std::string host;
        CSanWriter request;
        if (!Utf16ToUtf8(BstrView(server), host) || !AddTexts(request, { server, drive, drive2, extra }))
            return E_INVALIDARG;
        // Read after Silence and captured by value, so that this link's events carry this
        // connection's number even if they arrive later.
        const unsigned generation = m_events.Generation();
        std::unique_ptr<CSanLink> link;
        HRESULT hr = CSanLink::Open(host, DefaultSanStoragePort(), SanAnswerWait(),
            [this, generation](CSanEvent&& event) { m_events.Post(generation, std::move(event)); }, link);
        if (FAILED(hr))
            return hr;
        CSanAnswer answer;
        hr = link->Call(SanOp::Connect, request.Body(), answer);
        // Anything but S_OK drops the new link, even a success code such as S_FALSE.
        if (FAILED(hr) || answer.result != S_OK) {
            link.reset();
            m_events.Silence();
            return FAILED(hr) ? hr : answer.result;
        }
        // Published only once the server has accepted; until then other methods return
        // SAN_E_NOT_CONNECTED.
        std::lock_guard held(m_lock);
        m_link = std::shared_ptr<CSanLink>(std::move(link));
        return S_OK;
    }

    HRESULT Disconnect() override
    {
        std::lock_guard serial(m_connecting);
        std::shared_ptr<CSanLink> link;
        {
            std::lock_guard held(m_lock);
            // Taken out first, so that new calls find no connection while the server is still
            // being told.
            link = std::move(m_link);
        }
        HRESULT hr = SAN_E_NOT_CONNECTED;
        if (link) {
            CSanAnswer answer;
            hr = link->Call(SanOp::Disconnect, {}, answer);
            if (SUCCEEDED(hr))
                hr = answer.result;
            // Closed whatever the server answered; a refused Disconnect still ends the connection
            // here.
            link->Close();
        }
        m_events.Silence();
        return hr;
    }

    HRESULT OpenStorage(BSTR drive, BSTR drive2, BSTR extra) override
    {
        CSanAnswer answer;
        return CallWithTexts(SanOp::OpenStorage, { drive, drive2, extra }, answer);
    }

    HRESULT SetEventCallback(SanEventCallback callback, void* context) override
    {
        m_events.SetCallback(callback, context);
        return S_OK;
    }

    HRESULT SaveThumbnail(BSTR path, BSTR file) override
    {
        CSanAnswer answer;
        const HRESULT hr = CallWithTexts(SanOp::SaveThumbnail, { path }, answer);
        if (FAILED(hr))
            return hr;
        // Checked before WriteNewFile, so that an answer that is no BMP creates no file.
        if (!IsBmpFile(answer.bytes))
            return SAN_E_NOT_BMP;
        return WriteNewFile(file, answer.bytes);
    }

    HRESULT GetProperty(BSTR path, BSTR name, BSTR* value) override
    {
        if (value == nullptr)
            return E_POINTER;
        *value = nullptr;
        CSanAnswer answer;
        const HRESULT hr = CallWithTexts(SanOp::GetProperty, { path, name }, answer);
        // Looked at before hr: a text that comes with a failing server result is still handed out.
        // After a failure of the link itself the answer is empty and *value stays null.
        if (answer.text) {
            *value = SysAllocStringLen(answer.text->data(), static_cast<UINT>(answer.text->size()));
            if (*value == nullptr)
                return E_OUTOFMEMORY;
        }
        return hr;
    }

    HRESULT SetProperty(BSTR path, BSTR name, BSTR value) override
    {
        CSanAnswer answer;
        return CallWithTexts(SanOp::SetProperty, { path, name, value }, answer);
    }

    HRESULT GetListing(BSTR path, LONG flags, IDispatch** listing) override
    {
        if (listing == nullptr)
            return E_POINTER;
        *listing = nullptr;
        CSanWriter request;
        if (!AddTexts(request, { path }))
            return E_INVALIDARG;
        // The flags follow the path in the request, so the order of these two steps is part of
        // what the server reads.
        request.Int(flags);
        CSanAnswer answer;
        const HRESULT hr = Call(SanOp::GetListing, request, answer);
        // Success without a text leaves *listing null. Detach passes the reference to the caller.
        if (SUCCEEDED(hr) && answer.text)
            *listing = MakeComObject<CSanListing>(std::move(*answer.text)).Detach();
        return hr;
    }

private:
    static bool AddTexts(CSanWriter& request, std::initializer_list<BSTR> texts)
    {
        for (BSTR text : texts) {
            // SysStringLen of a null BSTR is 0, so the third argument is what tells null from an
            // empty text.
            if (!request.WideText(text, SysStringLen(text), text == nullptr))
                return false;
        }
        return true;
    }

    void DropLink()
    {
        std::shared_ptr<CSanLink> link;
        {
            std::lock_guard held(m_lock);
            // Moved out under the lock but closed outside it, so that closing does not hold up
            // methods that need the pointer.
            link = std::move(m_link);
        }
        if (link)
            link->Close();
    }

    HRESULT CallWithTexts(SanOp op, std::initializer_list<BSTR> texts, CSanAnswer& answer)
    {
        CSanWriter request;
        if (!AddTexts(request, texts))
            return E_INVALIDARG;
        return Call(op, request, answer);
    }

    // One call on the connection there is now: the server's result, or
    // the object's failure (the answer is then empty).
    HRESULT Call(SanOp op, const CSanWriter& request, CSanAnswer& answer)
    {
        std::shared_ptr<CSanLink> link;
        {
            std::lock_guard held(m_lock);
            // The copy keeps the link object alive until this call is done, even if Disconnect
            // takes the member meanwhile. The lock is released before waiting for the answer.
            link = m_link;
        }
        if (!link)
            return SAN_E_NOT_CONNECTED;
        const HRESULT hr = link->Call(op, request.Body(), answer);
        if (FAILED(hr)) {
            // Clears whatever a failed call may have filled in, which GetProperty relies on.
            answer = CSanAnswer {};
            return hr;
        }
        return answer.result;
    }

    std::mutex m_connecting; // one Connect or Disconnect at a time
    std::mutex m_lock;       // the connection pointer
    // Null while not connected.
    std::shared_ptr<CSanLink> m_link;
    // Used by the link's handler through `this`, so the link has to be closed before this member
    // is destroyed; the destructor's body does that.
    CSanEventQueue m_events;
};

} // namespace

void RegisterQ7StorageClasses() { RegisterComClass(CLSID_Q7StorageAccess, CreateComInstance<CQ7StorageAccess>); }

WORD DefaultSanStoragePort()
{
    const unsigned long port = EnvironmentNumber("SUITE_SAN_PORT", 1, 65535);
    // Zero lies outside the accepted range, so it can stand for an unset or unusable variable.
    return port != 0 ? static_cast<WORD>(port) : kDefaultPort;
}

DWORD SanAnswerWait()
{
    // "0", "10s" and 600001 are all refused and give the default of 10000.
    const unsigned long wait = EnvironmentNumber("SUITE_SAN_ANSWER_WAIT", 1, 600000);
    return wait != 0 ? static_cast<DWORD>(wait) : kDefaultWait;
}
