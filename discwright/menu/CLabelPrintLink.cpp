/*
 * Describes the disc project in an XML file and hands that file to an external label printing
 * program. The program is found through its registered open command and accepted only if its
 * interface version is high enough. The export then makes a new folder, writes titles, chapters,
 * encoding details and button pictures into it, and saves the parameter file last. Finding and
 * exporting each leave a path in a member, and launching needs both, so both must have succeeded
 * before it. The free functions at the end do the text, time and folder work and touch no state of
 * the class.
 */
#include "discwright/menu/CLabelPrintLink.h"

#include "discwright/common/AppMessageBox.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/FileUtils.h"
#include "discwright/engine/HostContent.h"
#include "discwright/engine/HostLink.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "discwright/menu/CDvdMenuModel.h"
#include "discwright/menu/CDvdMenuPage.h"
#include "discwright/menu/CDvdMenuTitleInfo.h"
#include "discwright/menu/CMenuItemImage.h"
#include "platform/com/ComPtr.h"
#include "platform/kernel/FileVersion.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Processes.h"
#include "platform/shell/ShellFolders.h"
#include "platform/ui/MessageBox.h"
#include "platform/kernel/Modules.h"
#include "skinlib/CVekRegKey.h"
#include "skinlib/CVekXMLAccess.h"

#include <algorithm>
#include <climits>

namespace {

constexpr const char16_t* kOpenCommandKey = u"Software\\Classes\\IFLabelmint.Document\\Shell\\Open\\Command";
constexpr const char16_t* kInterfaceKeyBase = u"Software\\Inkfold\\LABELMINT\\Public\\Command\\XML\\";
constexpr DWORD kOpenCommandChars = 260;
// The first interface version whose parameter file this program writes.
constexpr DWORD kLeastInterfaceVersion = 100;

constexpr UINT IDS_LABEL_CHANNELS_1_0 = 373;
constexpr UINT IDS_LABEL_CHANNELS_1_1 = 374;
constexpr UINT IDS_LABEL_CHANNELS_2_0 = 375;
constexpr UINT IDS_LABEL_CHANNELS_3_2 = 376;
constexpr UINT IDS_LABEL_CHANNELS_3_2_1 = 377;
// "Failed to save output file.\n\nFile name : %s"
constexpr UINT IDS_LABEL_SAVE_FAILED = 11319;

// Stands for a value that could not be found, so that such a field holds a space and not an empty
// string. The project path and user name do not pass through it and may be written empty.
constexpr const char16_t* kBlank = u" ";
// The files whose versions the label is told of, in the program's folder.
constexpr const char16_t* kVersionFiles[] = { u"Discwright.exe", u"PlugIn\\VekSystemExtension.tpi", u"Kavel.exe",
    u"Kavel Lumen.exe", u"Kavel Brisk.exe", u"Brellin.exe" };
// There are more candidates than this, so the order of the list above decides which files are
// named when more than three are present.
constexpr size_t kVersionEntries = 3;

CString OrBlank(const CString& text) { return text.IsEmpty() ? CString(kBlank) : text; }

// Paths go to the label program as the files are named on this system:
// every separator a "/", which is how the file layer reads a backslash.
CString NativeSeparators(CString path)
{
    path.Replace(u'\\', u'/');
    return path;
}

// Title and chapter count from 0 here; MENU_INDEX_FIRST shifts them to the numbering of the menu
// items. A negative chapter asks for the title's own item. The result is null when there is no
// such title or item.
CDvdMenuItem* FindMenuItem(const CDvdMenuModel& model, int title, int chapter, int role)
{
    if (chapter < 0)
        return model.FindTitleMenuItem(title + MENU_INDEX_FIRST, role);
    const CDvdMenuTitleInfo* info = model.GetTitle(title);
    return info != nullptr ? info->FindChapterMenuItem(chapter + MENU_INDEX_FIRST, role) : nullptr;
}

// The frame requests of a rendering wait for the editor's answer.
class CSynchronousFrames {
public:
    // The flag is shared by the whole process. Setting it and fetching the old value is one step,
    // and the destructor puts the old value back, so a nested guard does not switch off the outer
    // one.
    CSynchronousFrames()
        : m_previous(HostLinkFlags().FramesSynchronous.exchange(TRUE))
    {
    }
    ~CSynchronousFrames() { HostLinkFlags().FramesSynchronous = m_previous; }
    CSynchronousFrames(const CSynchronousFrames&) = delete;
    CSynchronousFrames& operator=(const CSynchronousFrames&) = delete;

private:
    BOOL m_previous;
};

// Builds the element tree; the first failure stops all further writing
// and is kept.
class CParamWriter {
public:
    explicit CParamWriter(CVekXMLAccess& access)
        : m_access(access)
    {
    }

    CComPtr<IVekXmlNode> Container(IVekXmlNode* parent, const char16_t* name)
    {
        CComPtr<IVekXmlNode> child;
        if (FAILED(m_hr))
            return child;
        // A null parent is normally the result of an earlier failure, which the test above has
        // already caught. One that arrives without such a failure becomes an error here, as does a
        // call that reports success but yields no node.
        const HRESULT hr = parent != nullptr ? parent->CreateChildElement(nullptr, nullptr, name, &child) : E_INVALIDARG;
        if (FAILED(hr) || !child)
            m_hr = FAILED(hr) ? hr : E_UNEXPECTED;
        return child;
    }
    void Text(IVekXmlNode* node, const char16_t* name, const CString& text)
    {
        if (SUCCEEDED(m_hr))
            Keep(m_access.AddChildText(node, name, text));
    }
    void Integer(IVekXmlNode* node, const char16_t* name, LONG value)
    {
        if (SUCCEEDED(m_hr))
            Keep(AddChildInteger(node, name, value));
    }
    HRESULT Result() const { return m_hr; }

private:
    // Called only while no failure is recorded, so the first one is never overwritten.
    void Keep(HRESULT hr)
    {
        if (FAILED(hr))
            m_hr = hr;
    }

    CVekXMLAccess& m_access;
    HRESULT m_hr { S_OK };
};

void ShowSaveFailure(const CString& path)
{
    CString format, text;
    format.LoadString(IDS_LABEL_SAVE_FAILED);
    text.Format(format.GetString(), path.GetString());
    ShowAppMessageBox(text, MB_ICONERROR);
}

bool IsFolder(const CString& path)
{
    const DWORD attributes = GetFileAttributesW(path.GetString());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool EndsInSeparator(const CString& path)
{
    return !path.IsEmpty() && (path[path.GetLength() - 1] == u'\\' || path[path.GetLength() - 1] == u'/');
}

bool FileExists(const CString& path)
{
    WIN32_FIND_DATAW found {};
    const HANDLE find = FindFirstFileW(path.GetString(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    return true;
}

CString ReadOpenCommand(DWORD flags)
{
    CUserMachineKey key(kOpenCommandKey, flags);
    WCHAR buffer[kOpenCommandChars + 1] = {};
    // One less than the buffer holds, so the last element stays zero and the text is terminated.
    DWORD length = kOpenCommandChars;
    if (key.ReadString(nullptr, buffer, &length) != S_OK)
        return CString();
    return CString(buffer);
}

// A missing key or value counts as version 0, which is below the least accepted version and so
// rules the program out.
DWORD ReadInterfaceVersion(const CString& programName)
{
    CUserMachineKey key((CString(kInterfaceKeyBase) + programName).GetString(), VEK_REG_MACHINE_READ);
    DWORD version = 0;
    if (key.ReadDword(u"Version", &version) != S_OK)
        return 0;
    return version;
}

} // namespace

CLabelPrintLink::CLabelPrintLink(CDvdMenuDocument* document)
    : m_pDocument(document)
{
}

CLabelPrintLink::~CLabelPrintLink() = default;

// The user's registration is tried before the machine's, and one that fails a check does not end
// the search. The first token of the open command is the program: from "C:\Apps\Label.exe" "%1"
// comes C:\Apps\Label.exe, whose version is looked up under Label. The stored path is cleared
// first, so that after a failed search Launch has nothing to start.
BOOL CLabelPrintLink::FindLabelProgram()
{
    m_strProgramPath.Empty();
    for (const DWORD flags : { VEK_REG_USER_READ, VEK_REG_MACHINE_READ }) {
        std::vector<CString> tokens;
        SplitCommandLine(ReadOpenCommand(flags), tokens);
        if (tokens.empty() || tokens.front().IsEmpty() || !FileExists(tokens.front()))
            continue;
        if (ReadInterfaceVersion(LabelProgramName(tokens.front())) >= kLeastInterfaceVersion) {
            m_strProgramPath = tokens.front();
            return TRUE;
        }
    }
    return FALSE;
}

// Returns TRUE only when the file has been saved completely. On failure the user is told the
// file's name, the stored path stays empty so that Launch refuses, and whatever was already put
// into the new folder remains there.
BOOL CLabelPrintLink::WriteParamXml()
{
    m_strParamFile.Empty();
    CString projectPath, userName;
    // Missing project information is no error. With an empty path the base folder is empty too,
    // and the label folder goes into the user's documents.
    if (!HostGetProjectInfo(projectPath, userName)) {
        projectPath.Empty();
        userName.Empty();
    }
    // Either separator may come last. Without one both searches give -1, and the base stays empty.
    const int slash = std::max(projectPath.ReverseFind(u'\\'), projectPath.ReverseFind(u'/'));
    const CString base = slash >= 0 ? projectPath.Left(slash + 1) : CString();

    CString folder;
    if (!MakeLabelFolder(base, folder)) {
        ShowSaveFailure(folder + u"Param.xml");
        return FALSE;
    }
    const CString paramFile = folder + u"Param.xml";

    // Stays a failure when there is no XML document or no menu document.
    HRESULT hr = E_FAIL;
    {
        CVekXMLAccess access;
        CComPtr<IVekXmlNode> root;
        // The helpers that fill in the elements use m_pDocument mostly without a test of their
        // own; on this path they rely on this one.
        if (access.Document() != nullptr && m_pDocument != nullptr)
            hr = access.CreateRoot(&root);
        if (SUCCEEDED(hr) && !root)
            hr = E_UNEXPECTED;
        if (SUCCEEDED(hr)) {
            const CDvdMenuModel& model = m_pDocument->GetModel();
            CParamWriter w(access);
            const CComPtr<IVekXmlNode> label = w.Container(root, u"dvdlabel");

            const CComPtr<IVekXmlNode> info = w.Container(label, u"info");
            w.Integer(info, u"category", 1);
            w.Integer(info, u"paper", 1);
            w.Text(info, u"media", u"DVD");
            w.Text(info, u"userName", userName);
            w.Text(info, u"style", GetStylePath());
            w.Text(info, u"projectFile", projectPath);
            w.Text(info, u"tempFolder", folder);
            w.Text(info, u"application", u"Kavel");
            w.Text(info, u"detail", BuildVersionDetail());
            const CComPtr<IVekXmlNode> menu = w.Container(info, u"menu");
            w.Text(menu, u"start", GetPlayAction(0));
            w.Text(menu, u"afterPlayTitle", GetPlayAction(1));
            w.Text(menu, u"afterPlayAll", GetPlayAction(2));

            const CComPtr<IVekXmlNode> titles = w.Container(label, u"titles");
            const int titleCount = model.GetTitleCount();
            LONGLONG totalDuration = 0;
            // The durations are added before they are turned into seconds, so the fraction is
            // dropped only once: two titles of 1.6 seconds give 3, where adding their rounded
            // lengths would give 2.
            for (int t = 0; t < titleCount; ++t) {
                const CPinoDocModel* source = model.GetTitle(t)->GetSourceModel();
                totalDuration += source != nullptr ? source->GetTotalDuration() : 0;
            }
            w.Integer(titles, u"count", titleCount);
            w.Integer(titles, u"length", LabelSeconds(totalDuration));
            // Title -1 stands for the title menu, and page 0 is its first page. A negative index
            // means that there is no such page.
            w.Integer(titles, u"useMenu", m_pDocument->FindPageIndex(-1, 0) >= 0 ? 1 : 0);
            w.Text(titles, u"name", GetMenuName(-1));
            // Arguments are worked out before the writer checks its state, so without the test of
            // the result a broken tree would still have a thumbnail rendered for each remaining
            // title.
            for (int t = 0; t < titleCount && SUCCEEDED(w.Result()); ++t) {
                const CComPtr<IVekXmlNode> title = w.Container(titles, u"title");
                w.Integer(title, u"number", t + 1);
                w.Integer(title, u"length", GetLengthSeconds(t, -1));
                // Chapter -1 asks these helpers for the title as a whole.
                w.Text(title, u"name", GetButtonName(t, -1));
                w.Text(title, u"thumbnail", WriteThumbnail(folder, t, -1));

                const CComPtr<IVekXmlNode> chapters = w.Container(title, u"chapters");
                const int chapterCount = model.GetTitle(t)->GetChapterCount();
                w.Integer(chapters, u"count", chapterCount);
                w.Integer(chapters, u"useMenu", m_pDocument->FindPageIndex(t, 0) >= 0 ? 1 : 0);
                w.Text(chapters, u"name", GetMenuName(t));
                // Tested for the same reason as in the title loop.
                for (int c = 0; c < chapterCount && SUCCEEDED(w.Result()); ++c) {
                    const CComPtr<IVekXmlNode> chapter = w.Container(chapters, u"chapter");
                    w.Integer(chapter, u"number", c + 1);
                    w.Integer(chapter, u"length", GetLengthSeconds(t, c));
                    w.Text(chapter, u"name", GetButtonName(t, c));
                    w.Text(chapter, u"thumbnail", WriteThumbnail(folder, t, c));
                }

                const CComPtr<IVekXmlNode> encode = w.Container(title, u"encode");
                const CComPtr<IVekXmlNode> video = w.Container(encode, u"video");
                w.Text(video, u"type", GetEncodeText(t, TRUE, 0));
                w.Text(video, u"aspect", GetEncodeText(t, TRUE, 1));
                w.Text(video, u"resolution", GetEncodeText(t, TRUE, 2));
                w.Text(video, u"bitrate", GetEncodeText(t, TRUE, 3));
                const CComPtr<IVekXmlNode> audio = w.Container(encode, u"audio");
                w.Text(audio, u"type", GetEncodeText(t, FALSE, 0));
                w.Text(audio, u"channel", GetEncodeText(t, FALSE, 1));
                w.Text(audio, u"bitrate", GetEncodeText(t, FALSE, 2));
            }
            hr = w.Result();
        }
        if (SUCCEEDED(hr))
            hr = access.Document()->Save(paramFile);
        if (SUCCEEDED(hr))
            hr = access.Document()->AfterSave();
    }
    if (FAILED(hr)) {
        ShowSaveFailure(paramFile);
        return FALSE;
    }
    // Set only now, so that Launch never passes on a file that was not saved.
    m_strParamFile = paramFile;
    return TRUE;
}

CString CLabelPrintLink::GetStylePath() const
{
    const CDvdMenuStyle* style = m_pDocument != nullptr ? m_pDocument->GetModel().GetStyle() : nullptr;
    return style != nullptr ? OrBlank(NativeSeparators(style->GetPath())) : CString(kBlank);
}

CString CLabelPrintLink::GetPlayAction(int which) const
{
    const CDvdMenuModel& model = m_pDocument->GetModel();
    switch (which) {
    case 0: return model.m_nFirstPlay != 0 ? u"play" : u"menu";
    case 1: return model.m_nNextPlay != 0 ? u"play" : u"menu";
    // Only this setting has a third outcome: 0 is the menu, 1 plays, and any other value stops.
    default: return model.m_nLastPlay == 0 ? u"menu" : model.m_nLastPlay == 1 ? u"play" : u"stop";
    }
}

CString CLabelPrintLink::GetMenuName(int title) const
{
    const CDvdMenuPage* page = m_pDocument->GetModel().GetPage(title, 0);
    const CDvdMenuItem* item = page != nullptr ? page->GetPageLabelItem() : nullptr;
    return item != nullptr ? OrBlank(item->GetText()) : CString(kBlank);
}

CString CLabelPrintLink::GetButtonName(int title, int chapter) const
{
    const CDvdMenuModel& model = m_pDocument->GetModel();
    // With the title menu off and just one title, the heading of that title's own first menu page
    // serves as its name. Chapters and all other cases take the text beside the button.
    if (chapter < 0 && !model.m_bEnableTitleMenu && model.GetTitleCount() < 2)
        return GetMenuName(title);
    return GetButtonLabel(title, chapter);
}

CString CLabelPrintLink::GetButtonLabel(int title, int chapter) const
{
    // The text is looked up under MENU_ROLE_FREE, while WriteThumbnail finds the picture for the
    // same title and chapter under MENU_ROLE_BUTTON.
    const CDvdMenuItem* item = FindMenuItem(m_pDocument->GetModel(), title, chapter, MENU_ROLE_FREE);
    return item != nullptr ? OrBlank(item->GetText()) : CString(kBlank);
}

// Gives 0 when the title, its source or the chapter is missing.
LONG CLabelPrintLink::GetLengthSeconds(int title, int chapter) const
{
    const CDvdMenuTitleInfo* info = m_pDocument->GetModel().GetTitle(title);
    const CPinoDocModel* source = info != nullptr ? info->GetSourceModel() : nullptr;
    if (source == nullptr)
        return 0;
    if (chapter < 0)
        return LabelSeconds(source->GetTotalDuration());
    const CDvdMenuChapterInfo* current = info->GetChapter(chapter);
    if (current == nullptr)
        return 0;
    // A chapter lasts until the next one starts. The last has no successor and runs to the title's
    // final frame.
    const CDvdMenuChapterInfo* next = info->GetChapter(chapter + 1);
    const LONGLONG total = source->GetTotalFrames();
    return LabelChapterSeconds(source->GetTotalDuration(), current->m_dwFrame,
        next != nullptr ? LONGLONG { next->m_dwFrame } : total, total);
}

// The field numbers depend on the stream. For video they are type, aspect, resolution and bit rate
// from 0 to 3; for audio they are type, channels and bit rate from 0 to 2.
CString CLabelPrintLink::GetEncodeText(int title, BOOL video, int field) const
{
    const CDvdMenuTitleInfo* info = m_pDocument->GetModel().GetTitle(title);
    CPinoDocModel* source = info != nullptr ? info->GetSourceModel() : nullptr;
    if (source == nullptr)
        return kBlank;
    CWriteMovieParam& parameters = source->GetWriteMovieParam();
    CString text;
    if (video) {
        if (field == 0)
            return u"MPEG-2";
        if (field == 3) {
            LONG rate = parameters.m_video.bitrate;
            // The rate in the parameters counts only in mode 1 and when it is set. Otherwise the
            // movie that the parameters refer to supplies it, and without such a movie the text
            // becomes "0.0Mbps".
            if (parameters.m_nMode != 1 || rate == 0) {
                const CMovieItem* base = source->GetMovie(parameters.m_nParamMovieIndex);
                rate = base != nullptr ? base->m_video.bitrate : 0;
            }
            // A negative rate would turn into a huge unsigned number, so it is raised to 0 first.
            return LabelBitRateText(static_cast<DWORD>(std::max<LONG>(rate, 0)), TRUE);
        }
        MpegVideoInfo output {};
        // One test serves both remaining fields, so an unknown aspect also leaves the resolution
        // blank.
        if (!source->GetOutputVideoInfo(output, &parameters) || output.mpegVersion == 1 || output.aspectX == 0
            || output.aspectY == 0)
            return kBlank;
        if (field == 1)
            text.Format(u"%d:%d", static_cast<int>(output.aspectX), static_cast<int>(output.aspectY));
        else
            text.Format(u"%dx%d", static_cast<int>(output.width), static_cast<int>(output.height));
        return text;
    }
    if (field == 0)
        return u"Dolby Digital (AC-3)";
    MpegAudioInfo audio {};
    if (!source->GetOutputAudioInfo(audio, &parameters))
        return kBlank;
    if (field == 1)
        return LabelChannelText(audio.channelLayout, audio.option6);
    return LabelBitRateText(static_cast<DWORD>(std::max<LONG>(audio.bitrate, 0)), FALSE);
}

// Gives the path of the saved picture, or a blank when there is no button or rendering or saving
// fails. A missing picture therefore does not stop the export.
CString CLabelPrintLink::WriteThumbnail(const CString& folder, int title, int chapter) const
{
    CDvdMenuItem* item = FindMenuItem(m_pDocument->GetModel(), title, chapter, MENU_ROLE_BUTTON);
    if (item == nullptr)
        return kBlank;
    // The second argument tells a title's button from a chapter's.
    item->SetMenuKindOverride(TRUE, chapter < 0 ? TRUE : FALSE);
    CMenuItemImage image;
    BOOL rendered = FALSE;
    {
        // The inner block keeps frame requests synchronous for the rendering alone; the earlier
        // setting is back before the picture is saved.
        const CSynchronousFrames synchronous;
        rendered = item->Render(image);
    }
    CString path;
    // The numbers in the name count from 1 like the number elements in the XML: title 0 with
    // chapter 2 gives Thumbnail-1-3.png. The folder already ends in a separator.
    if (chapter < 0)
        path.Format(u"%sThumbnail-%d.png", folder.GetString(), title + 1);
    else
        path.Format(u"%sThumbnail-%d-%d.png", folder.GetString(), title + 1, chapter + 1);
    if (!rendered || image.IsNull() || FAILED(image.Save(path)))
        return kBlank;
    return path;
}

// The two kinds of "no version" differ on purpose of the result: empty means that the file could
// not be read, and BuildVersionDetail leaves it out; a blank means that the file is there but
// carries no usable version, and it is still listed.
CString GetFileVersionText(const CString& path)
{
    const DWORD size = GetFileVersionInfoSizeW(path.GetString(), nullptr);
    if (size == 0)
        return GetLastError() == ERROR_RESOURCE_TYPE_NOT_FOUND ? CString(kBlank) : CString();
    std::vector<BYTE> block(size);
    LPVOID value = nullptr;
    UINT length = 0;
    // A translation entry is two 16-bit words, language and code page, so fewer than 4 bytes
    // cannot hold one.
    if (!GetFileVersionInfoW(path.GetString(), 0, size, block.data())
        || !VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length) || length < 4)
        return kBlank;
    const WORD* translation = static_cast<const WORD*>(value);
    CString name;
    // Only the first translation is used. Words 0x0409 and 0x04B0 give
    // \StringFileInfo\040904b0\FileVersion.
    name.Format(u"\\StringFileInfo\\%04x%04x\\FileVersion", static_cast<int>(translation[0]),
        static_cast<int>(translation[1]));
    if (!VerQueryValueW(block.data(), name.GetString(), &value, &length) || length < 1)
        return kBlank;
    // The value points into the block, so it has to be copied before the block is freed on return.
    return OrBlank(CString(static_cast<const char16_t*>(value)));
}

CString BuildVersionDetail(const CString& folder)
{
    CString base = folder;
    // Without a folder the running program's own is used, cut just after its last separator.
    if (base.IsEmpty()) {
        WCHAR program[MAX_PATH] = {};
        if (GetModuleFileNameW(nullptr, program, MAX_PATH) != 0) {
            base = program;
            base = base.Left(std::max(base.ReverseFind(u'\\'), base.ReverseFind(u'/')) + 1);
        }
    }
    if (!EndsInSeparator(base))
        base += u'/';
    CString detail;
    size_t entries = 0;
    for (const char16_t* name : kVersionFiles) {
        const CString version = GetFileVersionText(base + name);
        // A skipped file does not use up an entry. If A.exe has version 2.1, B.exe is absent and
        // C.exe has 1.0, the text is "A.exe 2.1  C.exe 1.0", with room for one more.
        if (version.IsEmpty())
            continue;
        if (entries > 0)
            detail += u"  ";
        detail += CString(name) + u" " + version;
        if (++entries == kVersionEntries)
            break;
    }
    return detail;
}

DWORD CLabelPrintLink::Launch()
{
    // Returns 0 unless both the program and the parameter file are known, and also when the start
    // fails; otherwise the new process's id.
    if (m_strProgramPath.IsEmpty() || m_strParamFile.IsEmpty())
        return 0;
    // The switch and the path are joined without a space and form a single argument.
    return StartProcess(m_strProgramPath, CString(u"/KAVEL/") + m_strParamFile);
}

// Splits at spaces outside quotes and strips the quotes: "C:\My Apps\L.exe" /p "%1" becomes C:\My
// Apps\L.exe, /p and %1. Empty tokens are dropped, so an empty command gives an empty list.
void SplitCommandLine(const CString& text, std::vector<CString>& tokens)
{
    tokens.clear();
    const auto keep = [&tokens](CString token) {
        // The second trim of spaces removes those that stood just inside the quotes.
        token.Trim();
        token.Trim(u'"');
        token.Trim();
        if (!token.IsEmpty())
            tokens.push_back(token);
    };
    CString token;
    bool quoted = false;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t ch = text[i];
        if (ch == u'"') {
            token += ch;
            // A closing quote ends the token even when no space follows it.
            if (quoted) {
                keep(token);
                token.Empty();
            }
            quoted = !quoted;
        } else if (ch == u' ' && !quoted) {
            keep(token);
            token.Empty();
        } else {
            token += ch;
        }
    }
    // The last token has no delimiter after it. A quote that is never closed takes in the rest of
    // the text.
    keep(token);
}

CString LabelProgramName(const CString& programPath)
{
    // Without a separator the result is -1, and the name starts at 0. Only the last extension is
    // cut off, so C:\Apps\Label.v2.exe gives Label.v2.
    const int slash = std::max(programPath.ReverseFind(u'\\'), programPath.ReverseFind(u'/'));
    CString name = programPath.Mid(slash + 1);
    const int dot = name.ReverseFind(u'.');
    if (dot >= 0)
        name = name.Left(dot);
    return name;
}

DWORD StartProcess(const CString& program, const CString& argument)
{
    PROCESS_INFORMATION information {};
    // The program's path is passed as the first argument too, the place where a process expects
    // its own name.
    if (!CreateProcessFromArguments(program, { program, argument }, &information))
        return 0;
    // Closing the handles does not end the process. It runs on, and only its id is handed back.
    CloseHandle(information.hThread);
    CloseHandle(information.hProcess);
    return information.dwProcessId;
}

CString LabelBitRateText(DWORD rate, BOOL megabits)
{
    CString text;
    // Video rates are shown in megabits even below one million. Tenths are cut, not rounded:
    // 448000 gives "448kbps" for audio, 800000 gives "0.8Mbps" for video, and 1536000 gives
    // "1.5Mbps" for both.
    if (rate < 1000000 && !megabits) {
        text.Format(u"%dkbps", static_cast<int>(rate / 1000));
    } else {
        const DWORD tenths = rate / 100000;
        text.Format(u"%d.%dMbps", static_cast<int>(tenths / 10), static_cast<int>(tenths % 10));
    }
    return text;
}

// The low-frequency channel makes a difference only in mode 7. Modes without a text of their own,
// such as 3 to 6, give a space, as does a string that cannot be loaded.
CString LabelChannelText(BYTE codingMode, BYTE lowFrequency)
{
    UINT id = 0;
    switch (codingMode) {
    case 0: id = IDS_LABEL_CHANNELS_1_1; break;
    case 1: id = IDS_LABEL_CHANNELS_1_0; break;
    case 2: id = IDS_LABEL_CHANNELS_2_0; break;
    case 7: id = lowFrequency != 0 ? IDS_LABEL_CHANNELS_3_2_1 : IDS_LABEL_CHANNELS_3_2; break;
    default: return CString(u" ");
    }
    CString text;
    if (!text.LoadString(id) || text.IsEmpty())
        return CString(u" ");
    return text;
}

LONG LabelSeconds(LONGLONG duration)
{
    // Durations are in units of 100 nanoseconds, ten million to the second. The fraction is
    // dropped, so 19,999,999 gives 1.
    return static_cast<LONG>(duration / 10000 / 1000);
}

LONG LabelChapterSeconds(LONGLONG duration, LONGLONG start, LONGLONG end, LONGLONG totalFrames)
{
    // A title without frames has chapters without length, not a division
    // by zero.
    if (totalFrames <= 0 || end <= start)
        return 0;
    // Multiplying comes first, because the share of frames alone would be 0 in whole numbers. A
    // 60-second title of 1500 frames with a chapter from 300 to 900 gives 600,000,000 * 600 / 1500
    // = 240,000,000, or 24 seconds. Two hours at 30 frames a second stay near 1.6e16, well within
    // 64 bits.
    return LabelSeconds(duration * (end - start) / totalFrames);
}

// Makes a folder that did not exist before, so the files of an earlier export are not overwritten.
// An empty base means the user's documents folder; if that cannot be found, the output stays
// empty.
BOOL MakeLabelFolder(const CString& baseFolder, CString& folder)
{
    folder.Empty();
    CString base = baseFolder;
    if (base.IsEmpty()) {
        WCHAR documents[MAX_PATH] = {};
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, documents)) || documents[0] == 0)
            return FALSE;
        base = documents;
    }
    base = NativeSeparators(base);
    if (!EndsInSeparator(base))
        base += u'/';
    CString candidate = base + u"Label/";
    // If Label and Label1 exist, Label2 is taken. The limit is tested before n is raised, which
    // keeps the counter from overflowing.
    for (int n = 1; IsFolder(candidate); ++n) {
        if (n == INT_MAX)
            return FALSE;
        candidate.Format(u"%sLabel%d/", base.GetString(), n);
    }
    CreateFolderTree(candidate);
    // The path is handed out even when creation failed, so that the caller's message can name it.
    // Success is judged by whether the folder now exists.
    folder = candidate;
    return IsFolder(candidate) ? TRUE : FALSE;
}
