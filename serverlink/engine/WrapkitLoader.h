#pragma once
// What the two MXF conversions share: Wrapkit found through the module
// table, the free-space check of the output's volume and the time stamp
// that marks an output complete.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"
#include "serverlink/engine/GxfConv.h"
#include "serverlink/engine/ResultCodes.h"

// Three entries of Wrapkit, bound by name.
struct CWrapkitEntries {
    HMODULE module { nullptr };
    FARPROC entries[3] {};
};

// Loads "Wrapkit.dll" from the program's folder, else from the Common
// Files folder joined with "Orvane Shared", and binds `names`. E_FAIL
// when there is no Common Files folder, 0x8004F021 when neither folder
// holds the library or it lacks one of the entries (nothing stays
// loaded then). `loaded` is filled only on success.
HRESULT LoadWrapkitExport(const char* const (&names)[3], CWrapkitEntries& loaded);
// Clears the entries and frees the library when it is loaded.
void FreeWrapkitExport(CWrapkitEntries& loaded);

// The output stops when the volume offers this user less than this.
constexpr ULONGLONG kMinimumFreeOutputBytes = 134217728; // 128 MiB
// True when the folder of `outputPath` offers less than 128 MiB to this
// user; false also when the question cannot be answered.
bool OutputSpaceLow(const CString& outputPath);
// True for a failure of the writer library's own facility.
constexpr bool IsWrapkitFailure(HRESULT hr)
{
    return hr < 0 && (static_cast<DWORD>(hr) & 0x07000000u) == 0x07000000u;
}

// What `body` returns; a thrown HRESULT is itself, any other exception
// 0x8004F01A (an MFC exception is deleted).
template <class Body> HRESULT ResultOfConversion(Body&& body)
{
    try {
        return body();
    } catch (CException* e) {
        e->Delete();
    } catch (HRESULT thrown) {
        return thrown;
    } catch (...) {
    }
    return SL_E_CONVERSION;
}

// A co-converter that writes through Wrapkit: Start loads the three
// entries into `loaded` (the conversion's process-wide record) before the
// base's Start, Close frees them after the base's Close. A library that
// cannot be loaded ends the conversion with its failure.
class CWrapkitCoConv : public CGxfCoConv {
public:
    CWrapkitCoConv(const boost::shared_ptr<CByteStream>& stream, const boost::shared_ptr<TASKITEM>& item,
        const char* const (&names)[3], CWrapkitEntries& loaded)
        : CGxfCoConv(stream, item)
        , m_names(names)
        , m_loaded(loaded)
    {
    }
    HRESULT Start() override;
    HRESULT Close() override;

protected:
    // The entries as Run calls them, copied by Start: a thread left
    // running by Close keeps calling through these.
    FARPROC m_entries[3] {};
    template <class Fn> Fn Entry(int which) const { return EntryAs<Fn>(m_entries[which]); }

private:
    const char* const (&m_names)[3];
    CWrapkitEntries& m_loaded;
};
