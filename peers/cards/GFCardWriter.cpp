/*
 * Turns a card description into folders and files on disk. WriteGFCard drives the work: it first
 * obtains one small MXF clip and one BMP, then writes the root documents, then for each bin its
 * clip list, clip documents and copies of that media, and last the playlists. Each document is
 * built here unless the description brings a replacement text. Lists and files take their default
 * names from the same helpers, so they agree until a description overrides one side. Declaring or
 * withdrawing the volume is a separate step that needs just the folder path.
 */
#include "peers/cards/GFCardWriter.h"

#include "platform/base/CString.h"
#include "platform/base/TextConv.h"
#include "platform/kernel/DeclaredVolumes.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <cstdio>
#include <stdexcept>

namespace fs = std::filesystem;

namespace cards {

namespace {

// Pads to at least four digits and never cuts: 7 gives "0007" and 12345 stays "12345".
std::string Number4(int value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d", value);
    return text;
}

std::string InfoPath(const GFCardClip& clip, const std::string& listed)
{
    if (!clip.infoPath.empty())
        return clip.infoPath;
    // Drops the first folder only, so "A/B/C.XML" becomes "B/C.XML"; a name without a slash is
    // used whole.
    const auto slash = listed.find('/');
    return slash == std::string::npos ? listed : listed.substr(slash + 1);
}

std::string ListedName(const GFCardClip& clip)
{
    return clip.listedName.empty() ? "CLIP/" + Number4(clip.number) + "M01.XML" : clip.listedName;
}

// Gives both the folder on disk and the default path in the bin list, so a folder override moves
// the two together.
std::string BinFolder(const GFCardBin& bin) { return bin.folder.empty() ? "BIN" + Number4(bin.number) : bin.folder; }

// Matches the whole name exactly. It is asked about media files only; an information file is left
// out through writeInfo instead.
bool IsMissing(const GFCardClip& clip, const std::string& name)
{
    for (const std::string& missing : clip.missingFiles) {
        if (missing == name)
            return true;
    }
    return false;
}

std::string FileList(const char* element, const std::vector<std::string>& files)
{
    // The count is taken from the vector, so it agrees with the entries even for an empty list,
    // which gives 0.
    std::string xml = std::string("<") + element + " count=\"" + std::to_string(files.size()) + "\">";
    for (const std::string& file : files)
        xml += "<File><FileName>" + file + "</FileName></File>";
    return xml + "</" + element + ">";
}

void Write(const fs::path& path, const std::string& text)
{
    // The path can hold folders of its own, from an infoPath for example, and they must exist
    // before the file is written.
    fs::create_directories(path.parent_path());
    WriteWholeFile(path, text);
}

// The MXF clip and the thumbnail every clip of the card copies.
struct CMedia {
    fs::path mxf;
    fs::path bmp;
};

// Makes each file only if it does not exist yet, so cards that share a media folder share one MXF
// clip and one ffmpeg run. A file already there is taken as it is.
CMedia MakeMedia(const fs::path& folder)
{
    fs::create_directories(folder);
    CMedia media { folder / "clip.mxf", folder / "thumbnail.bmp" };
    if (!fs::exists(media.mxf)) {
        TestClipOptions options;
        // The real length of every copied clip, whatever durationFrames says: the documents
        // describe the card, not this media.
        options.frames = 2;
        MakeMxfTestMedia(folder, "clip.mxf", options);
    }
    if (!fs::exists(media.bmp)) {
        // With 64 x 48 the size reads "64x48" and the box is 32 wide and 24 high, starting at the
        // top left corner.
        const std::string size = std::to_string(kThumbnailWidth) + "x" + std::to_string(kThumbnailHeight);
        const std::string box = "drawbox=x=0:y=0:w=" + std::to_string(kThumbnailWidth / 2)
            + ":h=" + std::to_string(kThumbnailHeight / 2) + ":color=blue:t=fill";
        // The -nostdin switch keeps ffmpeg from reading the standard input of the calling process,
        // and bgr24 fixes the BMP at three bytes a pixel.
        RunTestProgram({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                           "color=c=red:s=" + size, "-vf", box, "-frames:v", "1", "-pix_fmt", "bgr24",
                           media.bmp.string() },
            folder / "ffmpeg-thumbnail.log");
    }
    return media;
}

void WriteClip(const fs::path& binFolder, const GFCardClip& clip, const CMedia& media)
{
    if (clip.writeInfo) {
        const std::string info = InfoPath(clip, ListedName(clip));
        Write(binFolder / info, clip.infoXml.empty() ? ClipInfoXml(clip) : clip.infoXml);
    }
    const auto copyMedia = [&](const char* sub, const std::vector<std::string>& files) {
        for (const std::string& file : files) {
            // Skipped names still appear in the clip's document. A slash or ".." anywhere rules a
            // name out, so nothing is copied outside the VIDEO and AUDIO folders; even "A..MXF" is
            // only listed.
            if (IsMissing(clip, file) || file.find('/') != std::string::npos || file.find("..") != std::string::npos)
                continue;
            fs::create_directories(binFolder / sub);
            // Clips of one bin share these folders and by default the name VIDEO.MXF, so a second
            // clip meets the first one's file. Without the overwrite option copy_file would throw.
            fs::copy_file(media.mxf, binFolder / sub / file, fs::copy_options::overwrite_existing);
        }
    };
    copyMedia("VIDEO", clip.videoFiles);
    copyMedia("AUDIO", clip.audioFiles);
    if (clip.thumbnail) {
        // Named by the clip number alone, so clip 3 gets "0003TYPC.bmp"; missingFiles has no
        // effect on it.
        const fs::path picture = binFolder / "PIC" / (Number4(clip.number) + "TYPC.bmp");
        fs::create_directories(picture.parent_path());
        if (clip.damagedThumbnail) {
            std::string bytes = ReadWholeFile(media.bmp);
            // Forty bytes end inside the 54 bytes of BMP headers, so the file still starts like a
            // bitmap but holds no pixels.
            bytes.resize(40);
            WriteWholeFile(picture, bytes);
        } else {
            fs::copy_file(media.bmp, picture, fs::copy_options::overwrite_existing);
        }
    }
}

std::string ClipListXml(const GFCardBin& bin)
{
    // Any negative value means the real number; 0 is an override and yields a list that claims to
    // be empty.
    const int count = bin.listCount >= 0 ? bin.listCount : static_cast<int>(bin.clips.size());
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<ClipList xmlns:clp=\"urn:example:gf:cliplist\"><List count=\""
        + std::to_string(count) + "\">";
    // Clips with writeInfo off are listed too, which leaves an entry whose file is not on the
    // card.
    for (const GFCardClip& clip : bin.clips)
        xml += "<Clip><clp:No.>" + std::to_string(clip.number) + "</clp:No.><ClipInfFile>" + ListedName(clip)
            + "</ClipInfFile></Clip>";
    return xml + "</List></ClipList>";
}

std::string BinListXml(const GFCardDescription& card)
{
    int listed = 0;
    std::string bins;
    for (const GFCardBin& bin : card.bins) {
        // An unlisted bin is left out of the list and its count, yet WriteGFCard still writes its
        // folder.
        if (!bin.listed)
            continue;
        ++listed;
        const std::string path = bin.listedPath.empty() ? "./" + BinFolder(bin) + "/" : bin.listedPath;
        bins += "<Bin><No.>" + std::to_string(bin.number) + "</No.><BinTitle>" + bin.title + "</BinTitle><BinPath>"
            + path + "</BinPath></Bin>";
    }
    // Chosen after the loop because the default is the number of bins that passed: three bins with
    // one unlisted give 2.
    const int count = card.binListCount >= 0 ? card.binListCount : listed;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BinList><List count=\"" + std::to_string(count) + "\">" + bins
        + "</List></BinList>";
}

} // namespace

std::string ClipInfoXml(const GFCardClip& clip)
{
    std::string audios;
    // Each audio file gets an Audio element of its own with a count of 1, while all video files
    // share one list.
    for (const std::string& file : clip.audioFiles)
        audios += "<Audio>" + FileList("AudioFiles", { file }) + "</Audio>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Clip gid=\"GID" + Number4(clip.number) + "\"><No.>"
        + std::to_string(clip.number) + "</No.><Title>" + clip.title
        + "</Title><StartDate>2026-12-01T10:00:00</StartDate><EndDate>2026-12-01T10:01:00</EndDate>"
        + "<ClipDuration>" + std::to_string(clip.durationFrames) + "</ClipDuration><StartTC>01:00:00:00</StartTC>"
        + "<DropFrame>" + clip.dropFrame + "</DropFrame><UBits>00000000</UBits><InputSource>SDI</InputSource>"
        + "<Device><Manufacturer>Maker</Manufacturer><Model>GF-1</Model><SerialNo.>42</SerialNo.></Device>"
        + "<ClipMemo>memo</ClipMemo><Video><VideoCodec>MPEG2</VideoCodec><GOPStructure>LongGOP</GOPStructure>"
        + "<ChromaFormat>4:2:0</ChromaFormat><Bitrate>" + clip.bitrate + "</Bitrate>"
        + "<DisplaySize>1920x1080</DisplaySize><AspectRatio>16:9</AspectRatio><FrameRate>" + clip.frameRate
        + "</FrameRate>" + FileList("VideoFiles", clip.videoFiles) + "</Video>"
        + "<Audios><AudioCodec>LPCM</AudioCodec><Channels>1</Channels><BitsPerSample>24</BitsPerSample>"
        + "<SamplesPerSec>48000</SamplesPerSec>" + audios + "</Audios></Clip>";
}

std::string PlaylistXml(const GFCardPlaylist& playlist)
{
    std::string entries;
    // Bin and clip numbers are not checked against the card, so an entry can point at a clip that
    // does not exist.
    for (const GFCardEntry& entry : playlist.entries)
        entries += "<InOut><BinNo.>" + std::to_string(entry.bin) + "</BinNo.><ClipNo.>" + std::to_string(entry.clip)
            + "</ClipNo.><InFrame>" + std::to_string(entry.inFrame) + "</InFrame><OutFrame>"
            + std::to_string(entry.outFrame) + "</OutFrame><AudioOffset>0</AudioOffset></InOut>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PlayList gid=\"PL" + playlist.fileName + "\"><Title>"
        + playlist.title + "</Title><CreatedDate>2026-12-02</CreatedDate><ModifiedDate>2026-12-03</ModifiedDate>"
        + "<PlayDuration>" + std::to_string(playlist.durationFrames) + "</PlayDuration>"
        + "<StartTC>00:00:00:00</StartTC><DropFrame>" + playlist.dropFrame + "</DropFrame><UBits>00000000</UBits>"
        + "<List count=\"" + std::to_string(playlist.entries.size()) + "\">" + entries + "</List></PlayList>";
}

// Adds to what is already at the root and overwrites files of the same name; nothing is deleted,
// so leftovers of an earlier card stay.
void WriteGFCard(const fs::path& root, const GFCardDescription& card)
{
    fs::create_directories(root);
    // For a root "tmp/card" the default is "tmp/card-media", which keeps the source media out of
    // the card's own tree.
    const fs::path mediaFolder
        = card.mediaFolder.empty() ? root.parent_path() / (root.filename().string() + "-media") : card.mediaFolder;
    const CMedia media = MakeMedia(mediaFolder);
    if (card.writeInfoFile)
        Write(root / "GFPAKINF.XML",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GFPackageInfo><Version>1.0</Version></GFPackageInfo>");
    if (card.writeBinList)
        Write(root / card.binListName, card.binListXml.empty() ? BinListXml(card) : card.binListXml);
    for (const GFCardBin& bin : card.bins) {
        const fs::path folder = root / BinFolder(bin);
        // Made here so that a bin without clips and without a clip list still has its folder.
        fs::create_directories(folder);
        if (bin.writeClipList)
            Write(folder / "CLIPLIST.XML", bin.clipListXml.empty() ? ClipListXml(bin) : bin.clipListXml);
        for (const GFCardClip& clip : bin.clips)
            WriteClip(folder, clip, media);
    }
    if (card.writePlaylistFolder) {
        // The folder appears even when there are no playlists; with the switch off, the playlists
        // are not written either.
        fs::create_directories(root / card.playlistFolder);
        for (const GFCardPlaylist& playlist : card.playlists)
            Write(root / card.playlistFolder / playlist.fileName, playlist.xml.empty() ? PlaylistXml(playlist) : playlist.xml);
    }
}

GFCardDescription SampleGFCard(int bins, int clips)
{
    GFCardDescription card;
    GFCardPlaylist playlist;
    for (int b = 1; b <= bins; ++b) {
        GFCardBin bin;
        bin.number = b;
        bin.title = "Bin " + std::to_string(b);
        for (int c = 1; c <= clips; ++c) {
            GFCardClip clip;
            // Numbers run on through the bins: with three clips each, bin 2 starts at (2 - 1) * 3
            // + 1 = 4. No two clips of the card share a number.
            clip.number = (b - 1) * clips + c;
            clip.title = "Clip " + std::to_string(clip.number);
            bin.clips.push_back(clip);
        }
        card.bins.push_back(bin);
        // Bins without clips must be passed over, since front() on an empty vector is undefined.
        if (clips > 0)
            playlist.entries.push_back({ b, bin.clips.front().number, 0, 100 });
    }
    if (!playlist.entries.empty())
        card.playlists.push_back(playlist);
    return card;
}

namespace {

CString WideText(const std::string& text)
{
    std::u16string wide;
    // Invalid UTF-8 stops the call with an exception, before any declaration is attempted with a
    // damaged name.
    if (!Utf8ToUtf16(text, wide))
        throw std::runtime_error("not UTF-8: " + text);
    return CString(wide);
}

// Declaring and withdrawing both build the path here, so "x/../card" and "card" name the same
// folder. The absolute form depends on the current directory, which must not change between two
// calls with a relative root.
CString CardFolder(const fs::path& root) { return WideText(fs::absolute(root).lexically_normal().string()); }

} // namespace

void DeclareCardVolume(const fs::path& root, const std::string& label, const std::string& fileSystem)
{
    if (!DeclareVolumeFolder(CardFolder(root), WideText(label), WideText(fileSystem)))
        throw std::runtime_error("cannot declare the card " + root.string());
}

void WithdrawCardVolume(const fs::path& root)
{
    if (!WithdrawVolumeFolder(CardFolder(root)))
        throw std::runtime_error("cannot withdraw the card " + root.string());
}

} // namespace cards

namespace cards {

// Lets the other card writers use the same media without seeing the internal type.
CardMedia MakeCardMedia(const fs::path& folder)
{
    const CMedia media = MakeMedia(folder);
    return { media.mxf, media.bmp };
}

} // namespace cards
