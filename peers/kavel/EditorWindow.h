#pragma once
// The editor's main window in the peer: the window Serverlink finds by its
// class, answering the data request as scripted and reporting the records it
// gets; and the download-request and lock blocks of the shared-block layout
// (docs/peer-editor.md, "Main window").

#include <functional>
#include <memory>
#include <string_view>

class CEditorWindowScript {
public:
    using Reporter = std::function<void(std::string_view line)>;

    explicit CEditorWindowScript(Reporter report);
    ~CEditorWindowScript();
    CEditorWindowScript(const CEditorWindowScript&) = delete;
    CEditorWindowScript& operator=(const CEditorWindowScript&) = delete;

    // Runs a command of this part; false when the word is not one of its.
    bool Command(std::string_view word, std::string_view rest);
    // Lets a hung answer go, closes the window and ends its thread.
    void Stop();

    struct CState;

private:
    std::unique_ptr<CState> m_state;
};
