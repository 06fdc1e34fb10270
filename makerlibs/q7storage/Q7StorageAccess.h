#pragma once
// The storage server's client object: a COM class of the program that
// reaches the SAN storage server over TCP and answers the calls Serverlink
// makes of it. The table keeps the server's slot numbers in its comments
// (0 to 2 are IUnknown's); slots the program never calls are left out.
// docs/makerlib-q7storage.md has the protocol, the bounds and the caps.

#include "platform/base/Guid.h"
#include "platform/base/WinError.h"
#include "platform/com/Bstr.h"
#include "platform/com/Dispatch.h"

inline constexpr CLSID CLSID_Q7StorageAccess { 0xA6D59292, 0x561C, 0x4A42,
    { 0x93, 0x1D, 0x08, 0x8A, 0xC7, 0x48, 0x88, 0x94 } };
inline constexpr IID IID_Q7StorageAccess { 0xE4E7A3AD, 0xAEA0, 0x4E75,
    { 0xA4, 0xEE, 0xEB, 0xB7, 0xEB, 0xEB, 0x34, 0x40 } };

// What the object hands to the event callback. The texts live until the
// callback returns; the second is the server path of the changed object.
struct SanEventRecord {
    void* context { nullptr };
    LONG eventKind { 0 };
    LONG objectKind { 0 };
    const WCHAR* text1 { nullptr };
    const WCHAR* path { nullptr };
    const WCHAR* text3 { nullptr };
};
using SanEventCallback = void (*)(SanEventRecord* record);

// The object's own failures; the server's results pass through as they are.
constexpr DWORD ERROR_NOT_CONNECTED = 2250;
constexpr DWORD ERROR_CONNECTION_REFUSED = 1225;
constexpr HRESULT SAN_E_NOT_CONNECTED = HRESULT_FROM_WIN32(ERROR_NOT_CONNECTED); // no connection, or it was lost
constexpr HRESULT SAN_E_UNREACHABLE = HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED); // no server at the name
constexpr HRESULT SAN_E_TIMEOUT = HRESULT_FROM_WIN32(ERROR_TIMEOUT);      // no answer within the bound
constexpr HRESULT SAN_E_BAD_ANSWER = HRESULT_FROM_WIN32(ERROR_INVALID_DATA); // an answer that does not read
constexpr HRESULT SAN_E_NOT_BMP = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);   // a thumbnail that is no BMP file

struct Q7StorageAccess : IDispatch {
    using InterfaceBase = IDispatch;
    static constexpr const IID& InterfaceId = IID_Q7StorageAccess;

    // 7: opens a connection to the server named and asks it to accept;
    // S_OK only when it does. Any connection before is closed first.
    virtual HRESULT Connect(BSTR server, BSTR drive, BSTR drive2, BSTR extra) = 0;
    // 8: tells the server and closes the connection; no event callback runs
    // once this has returned.
    virtual HRESULT Disconnect() = 0;
    // 9: the server's result for opening the storage behind the drive texts.
    virtual HRESULT OpenStorage(BSTR drive, BSTR drive2, BSTR extra) = 0;
    // 11: events from then on go to `callback` with `context`, on the
    // object's own thread; a null callback stops them, and once the call
    // has returned no earlier callback runs.
    virtual HRESULT SetEventCallback(SanEventCallback callback, void* context) = 0;
    // 12: writes the clip's thumbnail, a BMP file from the server, into a
    // new file at `file` (a POSIX path); an existing file or link there is
    // refused (HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)) and left as it is.
    virtual HRESULT SaveThumbnail(BSTR path, BSTR file) = 0;
    // 16: the property's value in *value, null when the server has none.
    virtual HRESULT GetProperty(BSTR path, BSTR name, BSTR* value) = 0;
    // 17: the server's result.
    virtual HRESULT SetProperty(BSTR path, BSTR name, BSTR value) = 0;
    // 24: on success *listing offers IXmlTextSource with the document the
    // server gave for the path.
    virtual HRESULT GetListing(BSTR path, LONG flags, IDispatch** listing) = 0;
};

// Registers CLSID_Q7StorageAccess with RegisterComClass.
void RegisterQ7StorageClasses();

// The server's port: SUITE_SAN_PORT (1 to 65535) when set, else 7411.
WORD DefaultSanStoragePort();
// How long a call waits for its answer, and a connection for the server
// to take it: SUITE_SAN_ANSWER_WAIT in milliseconds (1 to 600000) when
// set, else 10000.
DWORD SanAnswerWait();
