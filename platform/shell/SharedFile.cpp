/*
 * Keeps a file's bytes in one global memory block, with a single position shared by Write and
 * Read. The block can be longer than the file, because Write rounds its size up to whole steps.
 * Detach and SetHandle move ownership of the block out and in, and the destructor frees whatever
 * is still held.
 */
#include "platform/shell/SharedFile.h"

#include <algorithm>
#include <cstring>

CSharedFile::CSharedFile(UINT allocFlags, UINT growBytes)
    : m_allocFlags(allocFlags)
    , m_growBytes(growBytes != 0 ? growBytes : 4096)
{
}

CSharedFile::~CSharedFile()
{
    if (m_block != nullptr)
        GlobalFree(m_block);
}

bool CSharedFile::Write(const void* buffer, UINT count)
{
    if (count == 0)
        return true;
    if (buffer == nullptr)
        return false;
    const size_t end = m_position + count;
    const size_t have = m_block != nullptr ? GlobalSize(m_block) : 0;
    if (end > have) {
        // Rounds up to whole steps: with a step of 4096, writing 200 bytes at position 4000 gives
        // an end of 4200, two steps and a block of 8192.
        const size_t steps = (end + m_growBytes - 1) / m_growBytes;
        const size_t wanted = steps * m_growBytes;
        const HGLOBAL grown = m_block != nullptr ? GlobalReAlloc(m_block, wanted, m_allocFlags)
                                                 : GlobalAlloc(m_allocFlags, wanted);
        if (grown == nullptr)
            return false;
        m_block = grown;
    }
    auto* bytes = static_cast<BYTE*>(GlobalLock(m_block));
    std::memcpy(bytes + m_position, buffer, count);
    GlobalUnlock(m_block);
    m_position = end;
    // Overwriting earlier bytes after SeekToBegin must not shorten the file.
    m_length = std::max(m_length, end);
    return true;
}

UINT CSharedFile::Read(void* buffer, UINT count)
{
    if (buffer == nullptr || m_block == nullptr || m_position >= m_length)
        return 0;
    const size_t n = std::min<size_t>(count, m_length - m_position);
    std::memcpy(buffer, static_cast<const BYTE*>(GlobalLock(m_block)) + m_position, n);
    GlobalUnlock(m_block);
    m_position += n;
    return static_cast<UINT>(n);
}

HGLOBAL CSharedFile::Detach()
{
    const HGLOBAL block = m_block;
    m_block = nullptr;
    m_length = 0;
    m_position = 0;
    return block;
}

void CSharedFile::SetHandle(HGLOBAL block)
{
    // Setting the block already held must not free it; that only measures it again and rewinds.
    if (m_block != nullptr && m_block != block)
        GlobalFree(m_block);
    m_block = block;
    m_length = block != nullptr ? GlobalSize(block) : 0;
    m_position = 0;
}
