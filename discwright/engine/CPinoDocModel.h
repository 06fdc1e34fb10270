#pragma once
// The source document model of one title: the movies the title is made of
// (from an edit-list project, a skip-point list, a single movie or an editor
// timeline), its output parameters, and what the rest of the program asks
// about the title. Every position it hands out is an edited frame: the kept
// stretches of its movies one after the other, from 0.

#include "discwright/engine/CMovieInfo.h"
#include "discwright/engine/CMovieItem.h"
#include "discwright/engine/CWriteMovieParam.h"
#include "discwright/engine/FileUtils.h"
#include "discwright/engine/HostContent.h"
#include "platform/gdi/Bitmaps.h"

#include <map>
#include <memory>
#include <vector>

using CMovieList = std::vector<std::unique_ptr<CMovieItem>>;

constexpr int kMaxChapters = 99;

// A movie's kept stretches: one for each in mark (the last runs to the
// movie's end when its out mark is missing).
LONG KeptStretchCount(const CMovieItem& movie);
// The index of the movie that holds the title's `part`-th kept stretch,
// and that stretch's number inside the movie; movies.size() past the last.
size_t FindPartStretch(const CMovieList& movies, LONG part, LONG& stretch);

class IPinoDocModel : public IOutputParamMovies {
public:
    ~IPinoDocModel() override = default;

    CMovieItem* GetMovie(int index) override = 0;
    virtual const CMovieList& GetMovieList() const = 0;
    virtual CWriteMovieParam& GetWriteMovieParam() = 0;
    virtual CMovieItem* GetFirstMovie() const = 0;
    virtual BOOL GetVideoInfo(MpegVideoInfo& info) const = 0;
    virtual BOOL GetAudioInfo(MpegAudioInfo& info) const = 0;
    virtual BOOL GetOutputVideoInfo(MpegVideoInfo& info, const CWriteMovieParam* parameters) const = 0;
    virtual BOOL GetOutputAudioInfo(MpegAudioInfo& info, const CWriteMovieParam* parameters) const = 0;
    virtual BOOL IsVideoCdCompliant() const = 0;
    virtual BOOL IsVideoCdVideo() const = 0;
    virtual BOOL IsVideoCdAudio() const = 0;
    virtual LONG GetTotalFrames() const = 0;
    virtual LONGLONG GetTotalDuration() const = 0;
    virtual BOOL IsDvdCompliant(BOOL strictAudio) const = 0;
    virtual BOOL AreMoviesJoinable() const = 0;
    virtual int GetSegmentCount() const = 0;
    virtual int GetChapterCount() = 0;
    virtual CMovieItem* GetMovieOfSegment(int index) const = 0;
    virtual int IndexOfMovie(const CMovieItem* movie) const = 0;
};

class CPinoDocModel : public IPinoDocModel {
public:
    CPinoDocModel();
    ~CPinoDocModel() override;
    CPinoDocModel(const CPinoDocModel&) = delete;
    CPinoDocModel& operator=(const CPinoDocModel&) = delete;

    CMovieItem* GetMovie(int index) override;
    const CMovieList& GetMovieList() const override { return m_movies; }
    CWriteMovieParam& GetWriteMovieParam() override { return m_parameters; }
    CMovieItem* GetFirstMovie() const override { return m_movies.empty() ? nullptr : m_movies.front().get(); }
    BOOL GetVideoInfo(MpegVideoInfo& info) const override;
    BOOL GetAudioInfo(MpegAudioInfo& info) const override;
    BOOL GetOutputVideoInfo(MpegVideoInfo& info, const CWriteMovieParam* parameters) const override;
    BOOL GetOutputAudioInfo(MpegAudioInfo& info, const CWriteMovieParam* parameters) const override;
    BOOL IsVideoCdCompliant() const override;
    BOOL IsVideoCdVideo() const override;
    BOOL IsVideoCdAudio() const override;
    LONG GetTotalFrames() const override;
    LONGLONG GetTotalDuration() const override;
    BOOL IsDvdCompliant(BOOL strictAudio) const override;
    BOOL AreMoviesJoinable() const override;
    int GetSegmentCount() const override;
    int GetChapterCount() override;
    CMovieItem* GetMovieOfSegment(int index) const override;
    int IndexOfMovie(const CMovieItem* movie) const override;

    void Clear();
    // Throws CPinoException (11218, 11219, 11213, 11214, ...); a failed load
    // leaves the model empty.
    void LoadDwjProject(const CString& path);
    static void CheckProjectPath(const CString& path);
    CMovieItem* AddMovieFile(const CString& pathOrRecord);
    CMovieItem* LoadImcFile(const CString& path);
    BOOL ReloadSource(const CString& path);

    BOOL IsHostContent() const;
    CHostContent* GetHostContent() const;
    // Each array holds kMaxChapters entries.
    int GetChapterFrames(DWORD* frames);
    int GetChapterTimes(LONGLONG* times);

    std::unique_ptr<BYTE[]> GetFrameDib(LONG editedFrame);
    HBITMAP CreateFrameBitmap(LONG editedFrame);
    // The open movie's picture decoder and decoded pictures go; a title
    // keeps them only while pictures are asked for one after another.
    void ReleaseFrameDecoding();
    CMovieItem* FindMovieAtFrame(LONG editedFrame, LONG& sourceFrame) const;
    CMovieInfo* GetMovieInfoFor(CMovieItem* movie);

    int GetDocumentNumber() const { return m_nDocumentNumber; }
    const CString& GetProjectPath() const { return m_strProjectPath; }
    BOOL IsModified() const { return m_bModified; }
    void SetModified(BOOL modified) { m_bModified = modified; }
    BOOL IsRelocated() const { return m_bRelocated; }

    CString m_strHostRecord; // the editor timeline's record text, kept by the menu document

private:
    bool RelocateMovie(CMovieItem& movie, const CString& projectPath);
    void AttachMovie(std::unique_ptr<CMovieItem> movie);
    static std::unique_ptr<CMovieInfo> OpenMovieInfo(const CString& path);
    void CheckMovieCompatible(const CMovieItem& movie) const;
    // The file rule: chapters from the movies' chapter marks, at most `limit`
    // (0: no limit) into `frames` when given; the count.
    int FileChapters(DWORD* frames, int limit) const;

    int m_nDocumentNumber { 0 };
    CString m_strProjectPath;
    CMovieList m_movies;
    CWriteMovieParam m_parameters;
    BOOL m_bModified { FALSE };
    BOOL m_bRelocated { FALSE };
    std::unique_ptr<CMovieInfo> m_pMovieInfo;
    CMovieItem* m_pMovieInfoItem { nullptr };
    // Old folder -> new folder, while a project loads (keys without case).
    CRelocationMap m_folderMap;
};
