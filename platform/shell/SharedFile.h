#pragma once
// MFC's shared-memory file: a file in one moveable global block that grows
// by a step as it is written, handed over whole with Detach (for a data
// source's CacheGlobalData, say). The block is the file's until then and
// is freed with it.

#include "platform/shell/OleDrop.h"

class CSharedFile {
public:
    explicit CSharedFile(UINT allocFlags = GMEM_MOVEABLE, UINT growBytes = 4096);
    virtual ~CSharedFile();
    CSharedFile(const CSharedFile&) = delete;
    CSharedFile& operator=(const CSharedFile&) = delete;

    // Writes at the position, growing the block to the next whole step
    // past the end; false when the block cannot grow (nothing is written).
    bool Write(const void* buffer, UINT count);
    // Up to `count` bytes from the position; how many were read.
    UINT Read(void* buffer, UINT count);
    void SeekToBegin() { m_position = 0; }
    ULONGLONG GetLength() const { return m_length; }
    ULONGLONG GetPosition() const { return m_position; }

    // The block (as long as the steps made it; its first GetLength bytes
    // are the file), now the caller's; the file is empty again.
    HGLOBAL Detach();
    // Takes `block` as the file (all its bytes), freeing the one it had.
    void SetHandle(HGLOBAL block);

private:
    UINT m_allocFlags;
    size_t m_growBytes;
    HGLOBAL m_block { nullptr };
    size_t m_length { 0 };
    size_t m_position { 0 };
};
