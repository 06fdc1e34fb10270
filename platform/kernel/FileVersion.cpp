/*
 * Answers version queries by writing a version resource into one flat block and searching that
 * block later. The size query and the copy each build the block anew from the same resource, so
 * the reported size is what the copy needs. A lookup uses the caller's bytes alone: it checks the
 * tag, walks the entries by their sizes and compares whole keys without case. What it returns is a
 * pointer into the block, valid only while the caller keeps that buffer.
 */
#include "platform/kernel/FileVersion.h"

#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Modules.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The block: a header (tag, whole size), then entries, each a header (its
// size, the key's characters with the terminator, the value's kind and
// bytes), the key and the value, each padded to 4 bytes.
constexpr DWORD kBlockTag = 0x52455653; // "SVER"
// Makes VerQueryValueW report the value's length in bytes, where kTextValue makes it report
// characters.
constexpr WORD kBinaryValue = 0;
constexpr WORD kTextValue = 1;

// Twelve bytes without gaps. It is copied in and out with memcpy, so the caller's buffer needs no
// particular alignment.
struct EntryHeader {
    DWORD size;
    WORD keyChars;
    WORD kind;
    DWORD valueBytes;
};

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
size_t Padded(size_t bytes) { return (bytes + 3) & ~size_t { 3 }; }

class CBlockWriter {
public:
    // Reserves the tag and the whole size, which Finish fills in once the length is known; the
    // first entry therefore starts at offset 8.
    CBlockWriter() { m_bytes.resize(8); }

    // Appends one entry. The root key "\" with its 52-byte value takes 12 + 4 + 52 = 68 bytes from
    // offset 8, so the next entry starts at 76.
    void Add(const std::u16string& key, WORD kind, const void* value, size_t valueBytes)
    {
        const size_t keyBytes = (key.size() + 1) * sizeof(char16_t);
        const size_t size = sizeof(EntryHeader) + Padded(keyBytes) + Padded(valueBytes);
        const size_t at = m_bytes.size();
        // Zero-fills the padding too. The storage may move here, so positions are kept as the
        // index `at` and not as pointers.
        m_bytes.resize(at + size, 0);
        const EntryHeader header { static_cast<DWORD>(size), static_cast<WORD>(key.size() + 1), kind,
            static_cast<DWORD>(valueBytes) };
        std::memcpy(&m_bytes[at], &header, sizeof header);
        std::memcpy(&m_bytes[at + sizeof header], key.c_str(), keyBytes);
        // A resource without translations may pass a null pointer with 0 bytes, and memcpy must
        // not be given null even then.
        if (valueBytes > 0)
            std::memcpy(&m_bytes[at + sizeof header + Padded(keyBytes)], value, valueBytes);
    }
    void AddText(const std::u16string& key, const std::u16string& text)
    {
        Add(key, kTextValue, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    }

    // To be called once and last: the bytes are moved out, and with them the room for the block's
    // header.
    std::vector<BYTE> Finish()
    {
        const DWORD size = static_cast<DWORD>(m_bytes.size());
        std::memcpy(&m_bytes[0], &kBlockTag, 4);
        std::memcpy(&m_bytes[4], &size, 4);
        return std::move(m_bytes);
    }

private:
    std::vector<BYTE> m_bytes;
};

std::vector<BYTE> MakeBlock(const CVersionResource& version)
{
    CBlockWriter writer;
    const VS_FIXEDFILEINFO fixed { VS_FFI_SIGNATURE, VS_FFI_STRUCVERSION, version.fileVersionMS, version.fileVersionLS,
        version.productVersionMS, version.productVersionLS, version.fileFlagsMask, version.fileFlags, version.fileOS,
        version.fileType, version.fileSubtype, 0, 0 };
    writer.Add(u"\\", kBinaryValue, &fixed, sizeof fixed);
    writer.Add(u"\\VarFileInfo\\Translation", kBinaryValue, version.translations.data(),
        version.translations.size() * sizeof(WORD));
    for (const CVersionStringTable& table : version.stringTables) {
        for (const auto& [name, text] : table.values)
            writer.AddText(u"\\StringFileInfo\\" + table.key + u"\\" + name, text);
    }
    return writer.Finish();
}

// The version resource of the path, or the error that says why there is
// none.
std::shared_ptr<const CVersionResource> VersionOf(LPCWSTR path, DWORD& error)
{
    error = ERROR_SUCCESS;
    if (path == nullptr || *path == 0) {
        error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    std::shared_ptr<const CVersionResource> version = FindVersionResource(path);
    // The reason goes back through `error` because GetFileAttributesW may itself change the last
    // error; the callers set it afterwards.
    if (version == nullptr)
        error = GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES ? ERROR_FILE_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
    return version;
}

// "\StringFileInfo\x\" and "\a\\b" name what "\StringFileInfo\x" and "\a\b" do.
std::u16string NormalSubBlock(LPCWSTR subBlock)
{
    // Beginning with a backslash lets a sub-block without one match and turns an empty one into
    // the root key. "VarFileInfo\Translation\" becomes "\VarFileInfo\Translation".
    std::u16string out(u"\\");
    for (const char16_t* p = subBlock; *p != 0; ++p) {
        if (*p != u'\\' || out.back() != u'\\')
            out.push_back(*p);
    }
    if (out.size() > 1 && out.back() == u'\\')
        out.pop_back();
    return out;
}

} // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle)
{
    if (handle != nullptr)
        *handle = 0;
    DWORD error = 0;
    const auto version = VersionOf(path, error);
    if (version == nullptr) {
        SetLastError(error);
        return 0;
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(MakeBlock(*version).size());
}

BOOL GetFileVersionInfoW(LPCWSTR path, DWORD, DWORD length, LPVOID data)
{
    DWORD error = 0;
    const auto version = VersionOf(path, error);
    if (version == nullptr) {
        SetLastError(error);
        return FALSE;
    }
    const std::vector<BYTE> block = MakeBlock(*version);
    if (data == nullptr || length < block.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, block.data(), block.size());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* value, UINT* length)
{
    if (value != nullptr)
        *value = nullptr;
    if (length != nullptr)
        *length = 0;
    if (block == nullptr || subBlock == nullptr || value == nullptr || length == nullptr)
        return FALSE;
    const BYTE* bytes = static_cast<const BYTE*>(block);
    DWORD tag = 0, size = 0;
    std::memcpy(&tag, bytes, 4);
    std::memcpy(&size, bytes + 4, 4);
    if (tag != kBlockTag)
        return FALSE;
    const std::u16string wanted = NormalSubBlock(subBlock);
    for (size_t at = 8; at + sizeof(EntryHeader) <= size;) {
        EntryHeader header {};
        std::memcpy(&header, bytes + at, sizeof header);
        const size_t keyBytes = size_t { header.keyChars } * sizeof(char16_t);
        // An entry must have room for its own parts and end within the block. The lower bound also
        // keeps header.size at 12 or more, so the walk always advances, and the test for 0
        // characters keeps keyChars - 1 below from going negative.
        if (header.size < sizeof header + Padded(keyBytes) + Padded(header.valueBytes) || header.size > size - at
            || header.keyChars == 0)
            return FALSE;
        std::u16string key(header.keyChars - 1, u'\0');
        // Leaves out the stored terminator, since the string supplies its own and would otherwise
        // compare as one character longer.
        std::memcpy(key.data(), bytes + at + sizeof header, keyBytes - sizeof(char16_t));
        if (EqualsNoCase(key, wanted)) {
            *value = const_cast<BYTE*>(bytes + at + sizeof header + Padded(keyBytes));
            *length = header.kind == kTextValue ? static_cast<UINT>(header.valueBytes / sizeof(char16_t))
                                                : static_cast<UINT>(header.valueBytes);
            return TRUE;
        }
        at += header.size;
    }
    return FALSE;
}
