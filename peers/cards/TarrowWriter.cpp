/*
 * Builds the folder tree of a Tarrow medium from a description. WriteTarrowTree obtains one MXF
 * clip and one BMP through MakeCardMedia, gives each clip a folder with its document, media copies
 * and user metadata, and then writes the edit lists. The functions that return XML build text only
 * and touch no disk. Documents carry names just as the description gives them, while chunk,
 * thumbnail and user-metadata names must pass Writable before a file is made, so a document can
 * name things that are not there. Values enter the XML through Element and Attribute, which escape
 * them.
 */
#include "peers/cards/TarrowWriter.h"

#include "platform/testing/TempDir.h"

#include <algorithm>
#include <initializer_list>

namespace fs = std::filesystem;

namespace cards {

namespace {

// Text for an attribute or an element: the markup characters and a tab
// (which an attribute would otherwise turn into a space) as references.
std::string Escape(const std::string& text)
{
    std::string out;
    // A single pass over the input, so the ampersands of references just inserted are not escaped
    // again. Bytes of multi-byte UTF-8 characters match no case and pass unchanged.
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#9;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// Only the text is escaped; the name must already be a valid element name. Empty text still gives
// an element.
std::string Element(const std::string& name, const std::string& text)
{
    return "<" + name + ">" + Escape(text) + "</" + name + ">";
}

// The leading space lets calls be chained straight after an element name.
std::string Attribute(const std::string& name, const std::string& text) { return " " + name + "=\"" + Escape(text) + "\""; }

// Serves clip documents and edit lists alike. Switching video or audio off removes the whole
// section instead of leaving empty elements.
std::string CodecXml(const TarrowCodec& codec)
{
    std::string xml = "<CODECPROPERTIES>" + Element("Fps", codec.fps) + Element("TimeCode", codec.timeCode)
        + Element("FileFormat", codec.fileFormat);
    if (codec.video)
        xml += "<Video>" + Element("VideoMode", codec.videoMode) + Element("CompressionType", codec.compressionType)
            + Element("Size", codec.size) + Element("AspectRatio", codec.aspectRatio)
            + Element("ChromaSubsampling", codec.chromaSubsampling) + Element("ComponentDepth", codec.componentDepth)
            + Element("BitRate", codec.bitRate) + Element("EssenceWrapping", codec.essenceWrapping) + "</Video>";
    if (codec.audio)
        xml += "<Audio>" + Element("NumChannels", codec.numChannels) + Element("BitsPerSample", codec.bitsPerSample)
            + Element("SamplesPerSecond", codec.samplesPerSecond) + "</Audio>";
    return xml + "</CODECPROPERTIES>";
}

struct CGroup {
    const char* name;
    // Refers to an array without owning it. The arrays behind kPerson and kGroups last for the
    // whole run; a CGroup that outlives the list it was copied from would dangle.
    std::initializer_list<const char*> values;
};

// One list serves three groups. The values still differ, because the group name is put before
// them: "Operator/Email" and "Reporter/Email".
constexpr std::initializer_list<const char*> kPerson { "FamilyName", "FirstName", "LinkingName", "PersonDescription",
    "Salutation", "Telephone", "Email" };

// The groups of a user-metadata document in the order the camera writes
// them.
const CGroup kGroups[] = {
    { "Main", { "SpokenLanguageCode", "CreationDateTime", "TakeNumber", "VersionNumber", "EditStatus", "VideoProfile",
                  "IsCopy" } },
    { "Titles", { "MainTitle", "WorkingTitle", "VersionTitle" } },
    { "Event", { "EventIndication", "EventStartDateTime", "EventEndDateTime" } },
    { "Publication", { "PublicationOrganizationName", "PublicationServiceName", "PublicationMedium" } },
    { "Annotation", { "AnnotationKind", "AnnotationSynopsis", "AnnotationDescription", "CueWords" } },
    { "Operator", kPerson },
    { "Reporter", kPerson },
    { "Producer", kPerson },
    { "Organization", { "OrganizationName" } },
    { "Location", { "LocationKind", "StreetNumber", "StreetName", "City", "Province", "PostalCode", "Country" } },
    { "Rights", { "CopyrightOwner", "Protected", "RightCondition" } },
    { "DeviceParameters", { "DeviceType" } },
    { "Project", { "ProjectNumber", "ProjectName" } },
};

bool Listed(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether a name the tree gives may be written as a file of the clip's
// folder: names meant to lead elsewhere are listed only.
bool Writable(const std::string& name)
{
    // Only the whole names "." and ".." are refused, so "C..1.mxf" may be written while
    // "../C1.mxf" fails on its slash.
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos
        && name != "." && name != "..";
}

void Write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    WriteWholeFile(path, text);
}

void WriteClip(const fs::path& clips, const TarrowClip& clip, const CardMedia& media)
{
    const fs::path folder = clips / TarrowClipFolder(clip);
    fs::create_directories(folder);
    // The clip document has no switch to leave it out; a test can only replace its text.
    Write(folder / TarrowClipDocument(clip), clip.xml.empty() ? TarrowClipXml(clip) : clip.xml);
    for (const std::string& chunk : clip.chunks) {
        // A missing chunk is skipped here but still listed by TarrowClipXml. Overwriting allows a
        // repeated chunk name and a second run over the same tree.
        if (!Listed(clip.missingChunks, chunk) && Writable(chunk))
            fs::copy_file(media.mxf, folder / chunk, fs::copy_options::overwrite_existing);
    }
    if (clip.writeThumbnail && Writable(clip.thumbnail))
        fs::copy_file(media.bmp, folder / clip.thumbnail, fs::copy_options::overwrite_existing);
    // Damaged and NotStory documents are written like the full one; only Missing leaves the file
    // out, and the clip document names it all the same.
    if (Writable(clip.userMetadataName) && clip.userMetadata != TarrowUserMetadata::Missing)
        Write(folder / clip.userMetadataName, TarrowUserMetadataXml(clip));
}

} // namespace

std::string TarrowClipFolder(const TarrowClip& clip) { return clip.folder.empty() ? clip.name + ".tqz" : clip.folder; }

std::string TarrowClipDocument(const TarrowClip& clip)
{
    if (!clip.document.empty())
        return clip.document;
    std::string name = TarrowClipFolder(clip);
    // Replaces every occurrence, so "A.tqz.tqz" becomes "A.xml.xml". Both texts are four
    // characters long, so at + 4 is the first position after the replacement. A folder without
    // ".tqz" gives a document of the same name as the folder.
    for (std::size_t at = name.find(".tqz"); at != std::string::npos; at = name.find(".tqz", at + 4))
        name.replace(at, 4, ".xml");
    return name;
}

std::string TarrowClipXml(const TarrowClip& clip)
{
    // Only the stated number can be overridden; the chunk elements below always follow the vector.
    const int count = clip.numOfChunks >= 0 ? clip.numOfChunks : static_cast<int>(clip.chunks.size());
    std::string chunks;
    for (const std::string& chunk : clip.chunks)
        chunks += "<Chunk" + Attribute("ASSET_ID", chunk) + "/>";
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CLIP" + Attribute("NAME", clip.name)
        + Attribute("START_TIMECODE", clip.startTimecode) + Attribute("VERSION", clip.version)
        + Attribute("DURATION_IN_FRAMES", std::to_string(clip.durationFrames)) + ">";
    // An empty name drops the element altogether, which differs from an element with no text.
    if (!clip.thumbnail.empty())
        xml += Element("THUMBNAIL", clip.thumbnail);
    if (!clip.userMetadataName.empty())
        xml += Element("USERMETADATA", clip.userMetadataName);
    xml += "<DESCRIPTIVEMETADATA>" + Element("OrganizationName", clip.organization)
        + Element("CreationTime", "2026-12-01T10:00:00") + Element("OperatorName", "Operator")
        + Element("DeviceID", "TRW-0042") + "</DESCRIPTIVEMETADATA>";
    xml += CodecXml(clip.codec);
    xml += "<MEDIA" + Attribute("NumOfChunks", std::to_string(count)) + ">" + chunks + "</MEDIA>";
    return xml + "</CLIP>";
}

std::string TarrowUserMetadataXml(const TarrowClip& clip)
{
    switch (clip.userMetadata) {
    case TarrowUserMetadata::Damaged:
        // Main is closed while TakeNumber is still open, so an XML parser has to reject the text
        // although its root is the right one.
        return "<?xml version=\"1.0\"?>\n<Story><Main><TakeNumber>1</Main>";
    case TarrowUserMetadata::NotStory:
        // The inner value equals that of the full document, so a reader that ignores the root's
        // name would be caught returning it.
        return "<?xml version=\"1.0\"?>\n<Tale><Main><TakeNumber>Main/TakeNumber</TakeNumber></Main></Tale>";
    // Full ends up here, and so does Missing: a direct call with Missing returns the full text, as
    // only WriteClip acts on that value.
    default:
        break;
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Story>";
    for (const CGroup& group : kGroups) {
        // Without this group, the OrganizationName in the clip document is the only one a reader
        // can find.
        if (std::string(group.name) == "Organization" && !clip.userOrganization)
            continue;
        xml += "<" + std::string(group.name) + ">";
        for (const char* value : group.values)
            xml += Element(value, std::string(group.name) + "/" + value);
        xml += "</" + std::string(group.name) + ">";
    }
    return xml + "</Story>";
}

std::string TarrowEditListXml(const TarrowEditList& editList)
{
    std::string items;
    // Asset ids are copied without a look at the clips, so an item may refer to a clip the tree
    // does not have.
    for (const TarrowEdlItem& item : editList.items)
        items += "<Item" + Attribute("ASSET_ID", item.assetId)
            + Attribute("DURATION_IN_FRAMES", std::to_string(item.durationFrames)) + "/>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<EDL" + Attribute("NAME", editList.name)
        + Attribute("START_TIMECODE", editList.startTimecode) + Attribute("VERSION", editList.version) + ">"
        + CodecXml(editList.codec) + "<TRACK>" + items + "</TRACK></EDL>";
}

void WriteTarrowTree(const fs::path& root, const TarrowDescription& tree)
{
    fs::create_directories(root);
    const fs::path mediaFolder
        = tree.mediaFolder.empty() ? root.parent_path() / (root.filename().string() + "-media") : tree.mediaFolder;
    // Made before any clip or edit list, so a failure here leaves no half-written documents
    // behind.
    const CardMedia media = MakeCardMedia(mediaFolder);
    // With this off there is no Clips folder, yet the edit lists below are still written and keep
    // their references.
    if (tree.writeClips) {
        fs::create_directories(root / "Clips");
        for (const TarrowClip& clip : tree.clips)
            WriteClip(root / "Clips", clip, media);
    }
    if (tree.writePlaylists) {
        fs::create_directories(root / "Playlists");
        for (const TarrowEditList& editList : tree.editLists)
            Write(root / "Playlists" / editList.fileName, editList.xml.empty() ? TarrowEditListXml(editList) : editList.xml);
    }
}

TarrowDescription SampleTarrowTree(int clips)
{
    TarrowDescription tree;
    TarrowEditList editList;
    for (int c = 1; c <= clips; ++c) {
        TarrowClip clip;
        clip.name = "Clip " + std::to_string(c);
        tree.clips.push_back(clip);
        // Matches TarrowClipFolder only while the clip's folder stays empty: "Clip 2" is stored in
        // "Clip 2.tqz" and referred to as "/Clips/Clip 2.tqz". The 100 frames are part of the
        // clip's default 250.
        editList.items.push_back({ "/Clips/" + clip.name + ".tqz", 100 });
    }
    // Zero clips give a tree without an edit list, not one with an empty list.
    if (!editList.items.empty())
        tree.editLists.push_back(editList);
    return tree;
}

} // namespace cards
