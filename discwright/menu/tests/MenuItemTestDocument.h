/*
 * Gives menu item tests a document whose answers are plain fields, and turns values stated by hand
 * into the bytes a CBlobStream reads. Word, Block and Text append to one buffer and return the
 * builder, so calls chain in the order of the record. AttachRecord puts the total length in front
 * and attaches the result to a stream; StreamBytes copies a stream's bytes out.
 */
#pragma once
// A document stand-in for menu items, and a builder of records word by word
// so that tests can state a record's layout themselves.

#include "discwright/engine/CBlobStream.h"
#include "discwright/menu/IDvdMenuItemDocument.h"

#include <cstring>
#include <string>
#include <vector>

class CTestMenuDocument : public IDvdMenuItemDocument {
public:
    int GetCurrentTitle() const override { return m_nTitle; }
    BOOL Is16x9() const override { return m_bWide; }
    SIZE GetStylePageSize() const override { return m_page; }
    CString GetStyleResourceFolder() const override { return m_strFolder; }

    int m_nTitle { -1 };
    BOOL m_bWide { FALSE };
    SIZE m_page { 720, 480 };
    CString m_strFolder { u"/styles/Blue/" };
};

class CRecordWords {
public:
    CRecordWords& Word(DWORD value)
    {
        // Low byte first: 0x01020304 is stored as 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<BYTE>(value >> (8 * i)));
        return *this;
    }
    CRecordWords& Block(const std::vector<BYTE>& bytes)
    {
        // The length leaves out the padding: 5 bytes give the word 5, the bytes and 3 zeros.
        Word(static_cast<DWORD>(bytes.size()));
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        while (m_bytes.size() % 4 != 0)
            m_bytes.push_back(0);
        return *this;
    }
    CRecordWords& Text(const std::u16string& text)
    {
        std::vector<BYTE> bytes;
        // The closing zero counts too, so u"Hi" is a block of 6 bytes.
        for (char16_t unit : text + u'\0') {
            bytes.push_back(static_cast<BYTE>(unit));
            bytes.push_back(static_cast<BYTE>(unit >> 8));
        }
        return Block(bytes);
    }
    const std::vector<BYTE>& Bytes() const { return m_bytes; }

private:
    std::vector<BYTE> m_bytes;
};

inline std::vector<BYTE> StreamBytes(const CBlobStream& s)
{
    return s.GetData() != nullptr ? std::vector<BYTE>(s.GetData(), s.GetData() + s.GetSize()) : std::vector<BYTE>();
}

// A reading stream over the bytes.
inline void AttachRecord(CBlobStream& stream, const std::vector<BYTE>& bytes)
{
    std::vector<BYTE> framed(4 + bytes.size());
    const DWORD n = static_cast<DWORD>(bytes.size());
    std::memcpy(framed.data(), &n, 4);
    if (!bytes.empty())
        std::memcpy(framed.data() + 4, bytes.data(), bytes.size());
    stream.Attach(framed.data(), static_cast<DWORD>(framed.size()));
}
