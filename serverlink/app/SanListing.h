#pragma once
// What the program reads from the storage server's XML listings: the
// timecode and frame-rate rules, the VideoSettings and Tracks texts, the
// records of bins and clips, and the merge of one bin's listing into the
// items already known. The server is outside the program: its names and
// paths are checked before they become server paths, path IDs or files.

#include "serverlink/app/SanItem.h"

#include "serverlink/engine/XmlLib.h"

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <boost/shared_ptr.hpp>

class CSanConnMan;
struct Q7StorageAccess;

// The SAN listings' own timecode rules. The engine has a FramesToBcdTimecode
// too, with its arguments in another order and all bits set for a count it
// cannot take, so these live apart: no call can bind the other.
namespace SanTimecode {

// Hours, minutes, seconds and frames separated by any run of ':', ';', '.'
// or ','; missing numbers are 0. A ';' or ',' anywhere sets the drop bit.
// Each digit is kept to its field, so no value spills into another one.
DWORD ParseTimecodeText(const CString& text);
// The frame count as a timecode at the rate, SMPTE drop-frame counting at
// 30 frames per second when `drop` is set; the drop bit is set exactly with
// `drop`. 0 when any of the three numbers is 0 or below, or the rate rounds
// to no frames per second.
DWORD FramesToBcdTimecode(int denominator, int numerator, int frames, BOOL drop);

} // namespace SanTimecode

// Decimal like the C runtime's: leading white space and a sign, then the
// digits up to the first other character; 0 for none, the int limits past
// them.
int SanTextToInt(std::u16string_view text);

// "MPEG2 50M 16:9 720p59 1280x720": format, aspect ratio, rate and field
// order by the format name, frame size.
void ParseSanVideoSettings(tagSANCLIPDATA& record, const CString& text);
// "1V 4A": video, audio and its channels (48000 Hz with any).
void ParseSanTracks(tagSANCLIPDATA& record, const CString& text);

// A name the server gives an entry that can be a component of a server
// path: not empty, ".", "..", no '\', '/' or control character, and not
// starting with ':' (a folder path's marker).
bool IsSanEntryName(const CString& name);
// A path the server names on the volume of `drive` ("V:\HaldenAVFiles\a")
// as the POSIX path below the volume's declared folder; false when it is
// on another letter, or it or a link on the way leads out of the volume.
bool SanVolumePath(WCHAR drive, const CString& path, CString& native);

// The element a listing describes its path with: the sibling after the XML
// declaration (its name compared ignoring case). Empty when the document
// does not start with the declaration or holds nothing after it.
boost::shared_ptr<CXmlLibEnum> SanListingTop(CXmlLib& document);
// Whether a bin listing whose top element is named `name` describes the bin
// at server path `path`: "Bins" for the storage root (""), else the path's
// last component, both ignoring case.
bool IsSanListingOf(const CString& name, const CString& path);

// One property of the object at `path`, trimmed; empty when the server
// gives none (its result is not used).
CString GetSanClipProperty(Q7StorageAccess& storage, const CString& path, LPCWSTR name);

// The clip's five properties, asked for in the order UnderConstruction,
// ModifiedDate, Description, Creator, Keywords; each value trimmed, a
// missing one empty, UnderConstruction TRUE for "true" in any case. The
// server's results are not used: what it has not given reads as empty.
// S_OK.
HRESULT ReadSanClipProperties(Q7StorageAccess& storage, const CString& path, SanClipProperties& out);

// S_OK.
HRESULT ParseBinElement(tagSANBINDATA& record, const CString& path, CXmlLibEnum& element);
// Fills the whole record from the element; a Folder or Thumbnail off the
// volume of `drive` is left empty. S_OK.
HRESULT ParseClipElement(tagSANCLIPDATA& record, const CString& path, CXmlLibEnum& element, WCHAR drive);

// Merges the entries from `first` on (the bin's listing) into `children`,
// the children map of the bin at server path `path`, and the manager's item
// map, noting (ID, 2) for a new bin or clip, (ID, 1) for a clip whose
// Length changed and (ID, 3) for a child the listing no longer names in the
// manager's change list. Entries without a usable name are left out. Takes
// the manager's lock. E_FAIL without document, element or map.
HRESULT ParseList(CSanConnMan& manager, CXmlLib* document, const boost::shared_ptr<CXmlLibEnum>& first,
    CQ7ConnManItem::ChildMap* children, const CString& path);
