#pragma once
// The SAN manager's two background tasks. The parser lists bins on its own
// thread (the root's first listing runs there); the thumbnail task runs
// with the connection but makes no pictures yet, and the parser leaves
// clips' properties alone until the list shows them.

#include "serverlink/app/BGTask.h"

class CSanConnMan;

class CSanBGTask : public CBGTask<unsigned long> {
public:
    explicit CSanBGTask(CSanConnMan* owner) : m_pOwner(owner) { }
    ~CSanBGTask() override { Stop(); }

    HRESULT Process(unsigned long* id) override;

protected:
    void OnThreadStart() override;

private:
    CSanConnMan* m_pOwner;
};

class CSanAsyncParser : public CBGTask<unsigned long> {
public:
    explicit CSanAsyncParser(CSanConnMan* owner) : m_pOwner(owner) { }
    ~CSanAsyncParser() override { Stop(); }

    // A bin is listed (ListBin); anything else is left alone. S_OK.
    HRESULT Process(unsigned long* id) override;
    // The manager's Refresh of the bin (reason 1); the bin counts as listed
    // afterwards, whatever the refresh gave. That result.
    HRESULT ListBin(DWORD id);

protected:
    void OnThreadStart() override;

private:
    CSanConnMan* m_pOwner;
};
