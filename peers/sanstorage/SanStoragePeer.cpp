// The SAN storage server for tests and demos: serves one storage on
// loopback to the storage object's protocol, scripted through standard
// input. Commands, answers and report lines: docs/peer-sanstorage.md.
#include "makerlibs/q7storage/SanWire.h"
#include "peers/kavel/PeerHex.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr LONG kOk = 0;
constexpr LONG kFalse = 1;
// The HRESULT form of the Windows error "path not found". As a LONG it is negative, which marks a
// failure, while kFalse is positive and counts as success.
constexpr LONG kNotFound = static_cast<LONG>(0x80070003u);

// The innermost lock: Report is called with the storage's lock held, so nothing may take another
// lock while holding this one.
std::mutex g_outputLock;

// The main thread and the connection threads all report, so line and line end are written under
// one lock. The flush makes the line visible at once to a test waiting for it on a pipe.
void Report(const std::string& line)
{
    std::lock_guard lock(g_outputLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The index is the request kind on the wire, so the order must not change. The empty name at 0
// keeps the kinds starting at 1.
const char* const kOpNames[] = { "", "Connect", "Disconnect", "OpenStorage", "SaveThumbnail", "GetProperty",
    "SetProperty", "GetListing" };

// Gives 0 for an unknown name, which is no request kind; Command takes it as an error.
int OpByName(const std::string& name)
{
    for (int op = 1; op <= 7; ++op) {
        if (name == kOpNames[op])
            return op;
    }
    return 0;
}

// Splits at spaces; "double quotes" hold spaces.
std::vector<std::string> Tokens(const std::string& line)
{
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    // Tells an empty quoted word from no word at all: a "" b gives three words, while two spaces
    // in a row add nothing.
    bool any = false;
    for (const char c : line) {
        if (c == '"') {
            // A quote may open inside a word, so Name="A B" becomes the one word Name=A B. An
            // unclosed quote runs to the end of the line.
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any)
                out.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any)
        out.push_back(current);
    return out;
}

// A server path without leading or trailing backslashes; "" is the root.
std::string Normal(std::string path)
{
    // Paths are keys of the node map, so different spellings have to become one: "/Bin/Clip/" and
    // "Bin\Clip" both give "Bin\Clip".
    std::replace(path.begin(), path.end(), '/', '\\');
    while (!path.empty() && path.front() == '\\')
        path.erase(path.begin());
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

// Expects a path from Normal. "A\B\C" gives "A\B", and "A" gives "", which is the key of the root.
std::string Parent(const std::string& path)
{
    const size_t at = path.rfind('\\');
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

std::string LastName(const std::string& path)
{
    const size_t at = path.rfind('\\');
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string XmlEscaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // The cast keeps bytes above 0x7F, as in UTF-8 text, from being negative and so
            // counting as control characters. A tab or line break becomes a reference such as
            // "&#9;", because a parser would turn the bare character in an attribute into a space.
            if (static_cast<unsigned char>(c) < 0x20) {
                // The longest reference, "&#31;", takes five characters and the terminator.
                char ref[8];
                std::snprintf(ref, sizeof ref, "&#%d;", c);
                out += ref;
            } else {
                out += c;
            }
        }
    }
    return out;
}

// A 24-bit BMP of w x h whose pixel (x, y), counted from the top left, is
// (R, G, B) = (x * 8, y * 8, 0x40), modulo 256.
std::vector<BYTE> PatternBmp(int width, int height)
{
    std::vector<BYTE> file = MakeBmpFile(width, height, 24);
    if (width <= 0 || height <= 0)
        return file;
    // BMP rows are padded to a multiple of four bytes: a width of 5 has 15 bytes of pixels and a
    // stride of 16.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    for (int y = 0; y < height; ++y) {
        // The pixels start after 54 bytes of headers and the bottom row is stored first. In a
        // picture of 16 x 12 the top row therefore lies at 54 + 48 * 11 = 582.
        BYTE* row = &file[54 + stride * static_cast<size_t>(height - 1 - y)];
        for (int x = 0; x < width; ++x) {
            // A pixel is stored as blue, green, red.
            row[3 * x] = 0x40;
            row[3 * x + 1] = static_cast<BYTE>(y * 8);
            row[3 * x + 2] = static_cast<BYTE>(x * 8);
        }
    }
    return file;
}

// One entry of the storage tree. The tree is held twice, in the keys of the node map and in these
// child lists, and both have to change together.
struct CNode {
    std::string element;                                   // Bin, SmartBin, MasterClip, ...
    std::vector<std::pair<std::string, std::string>> attributes; // in the order given; Name is added
    std::map<std::string, std::string> properties;
    std::vector<std::string> children;                     // full paths, in the order added
    std::optional<std::string> listingText;                // answered as it stands
    std::optional<std::string> listingName;                // the top element's Name instead of the real one
    std::vector<BYTE> thumbnail;                           // empty: the pattern
};

bool IsBin(const std::string& element) { return element == "Bin" || element == "SmartBin"; }
bool IsClip(const std::string& element) { return element == "MasterClip" || element == "SubClip"; }

// Replaces a value where it stands, so that a listing keeps its attribute order; a new name goes
// to the end.
void SetAttribute(CNode& node, const std::string& name, const std::string& value)
{
    for (auto& [key, old] : node.attributes) {
        if (key == name) {
            old = value;
            return;
        }
    }
    node.attributes.emplace_back(name, value);
}

class CConnection;

// Holds the tree, the scripted misbehaviour and the open connections. Command runs on the main
// thread and Serve on the thread of the connection that asked; both work under m_lock, so a script
// line takes effect between two requests and not within one.
class CStorage {
public:
    CStorage()
    {
        // The root, whose key is the empty path. Command refuses to add or remove it, so there is
        // a parent for the first level.
        m_nodes[""] = CNode { "Bin", {}, {}, {}, {}, {}, {} };
    }

    // Commands.
    void Command(const std::string& line);
    // A request of a connection; returns whether and what to answer.
    void Serve(const std::shared_ptr<CConnection>& connection, const CSanFrame& frame);
    void Add(const std::shared_ptr<CConnection>& connection);
    void Remove(CConnection* connection);

private:
    // ListingOf, EntryOf and RemoveNode take no lock and need the caller to hold m_lock.
    // AnswerLater locks it itself and must be called without it, as the mutex isn't recursive.
    std::string ListingOf(const std::string& path, const std::string& drive);
    std::string EntryOf(const std::string& path, const CNode& node, const std::string& drive, bool children);
    void AnswerLater(std::shared_ptr<CConnection> connection, int op, DWORD serial, std::vector<BYTE> body);
    void RemoveNode(const std::string& path);

    // Guards the members below. Where a connection's m_stateLock is needed too, this one is taken
    // first.
    std::mutex m_lock;
    std::map<std::string, CNode> m_nodes;
    // The four tables are keyed by request kind. A refusal or delay, in milliseconds, stays until
    // changed; a garbled body or an oversized frame is used for one answer and then forgotten.
    std::map<int, LONG> m_refused;
    std::map<int, int> m_delay;
    std::map<int, std::vector<BYTE>> m_garbled;
    std::set<int> m_oversize;
    bool m_hung { false };
    // Weak, so that the list doesn't keep a connection and its socket alive after its thread is
    // done.
    std::vector<std::weak_ptr<CConnection>> m_connections;
};

CStorage g_storage;

// One client. Its thread runs Run, but the main thread and delayed answers write to it as well, so
// it is shared, and the socket is closed when the last holder lets go. Its descriptor therefore
// can't be reused under a pending Write.
class CConnection : public std::enable_shared_from_this<CConnection> {
public:
    CConnection(int fd, int number)
        : m_fd(fd)
        , m_number(number)
    {
    }
    ~CConnection() { close(m_fd); }

    void Run()
    {
        Report("connected " + std::to_string(m_number));
        std::vector<BYTE> buffer;
        BYTE chunk[65536];
        for (;;) {
            const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            // A chunk from the stream may end inside a frame or hold several, so bytes collect in
            // the buffer until TakeSanFrame finds a whole one.
            buffer.insert(buffer.end(), chunk, chunk + n);
            CSanFrame frame;
            SanTake taken = SanTake::NeedMore;
            while ((taken = TakeSanFrame(buffer, frame)) == SanTake::Frame)
                g_storage.Serve(shared_from_this(), frame);
            // After an invalid frame there is no telling where the next one starts, so the
            // connection is given up.
            if (taken == SanTake::Invalid) {
                Report("bad-frame " + std::to_string(m_number));
                break;
            }
        }
        // Leaves the list before it reports, so that a test which has seen the line can count on
        // later events passing this client by.
        g_storage.Remove(this);
        Report("disconnected " + std::to_string(m_number));
    }

    // Holds the lock for the whole frame, because send may take part of it and an event or a
    // delayed answer from another thread would otherwise land in the middle.
    void Write(const std::vector<BYTE>& bytes)
    {
        std::lock_guard lock(m_writeLock);
        size_t done = 0;
        while (done < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a client that has gone into an error; SIGPIPE would
            // end the whole peer.
            const ssize_t n = send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }
    // Shuts down instead of closing: recv in Run then returns, and that thread does the clean-up.
    // The descriptor stays valid until the destructor closes it.
    void Drop() { shutdown(m_fd, SHUT_RDWR); }
    int Number() const { return m_number; }

    // Guards m_drive and m_accepted, which the connection's thread writes and the main thread
    // looks at before it sends an event.
    std::mutex m_stateLock;
    std::string m_drive; // the drive text the client connected with
    // Set by a Connect that wasn't refused and cleared by Disconnect. It decides who gets events;
    // other requests are served without it.
    bool m_accepted { false };

private:
    int m_fd { -1 };
    int m_number { 0 };
    std::mutex m_writeLock;
};

// Keeps a missing text apart from an empty one. Control characters become "?" because tabs
// separate the fields of a request line and a line break would end it.
std::string Printable(const std::optional<std::string>& text)
{
    if (!text)
        return "(null)";
    std::string out = *text;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    }
    return out;
}

void CStorage::Add(const std::shared_ptr<CConnection>& connection)
{
    std::lock_guard lock(m_lock);
    m_connections.push_back(connection);
}

void CStorage::Remove(CConnection* connection)
{
    std::lock_guard lock(m_lock);
    // Clears out entries whose connection is already gone along with the one asked for.
    std::erase_if(m_connections, [&](const std::weak_ptr<CConnection>& c) {
        const auto held = c.lock();
        return !held || held.get() == connection;
    });
}

// Writes one element. `children` is true for the bin being listed and false for what lies in it,
// so a listing goes one level deep and the scripted listingName affects the top element alone.
std::string CStorage::EntryOf(const std::string& path, const CNode& node, const std::string& drive, bool children)
{
    std::string name = path.empty() ? "Bins" : LastName(path);
    if (children && node.listingName)
        name = *node.listingName;
    std::string out = "<" + node.element + " Name=\"" + XmlEscaped(name) + "\"";
    bool folderGiven = false;
    for (const auto& [key, value] : node.attributes) {
        out += " " + key + "=\"" + XmlEscaped(value) + "\"";
        folderGiven = folderGiven || key == "Folder";
    }
    // A clip without a Folder of its own gets one made from the drive text its client connected
    // with, so two clients may see different folders for the same clip.
    if (IsClip(node.element) && !folderGiven)
        out += " Folder=\"" + XmlEscaped(drive + "\\HaldenAVFiles\\" + path) + "\"";
    if (!children || node.children.empty())
        return out + "/>\n";
    out += ">\n";
    // at() throws for a child without a node; adding and removing keep list and map in step so
    // that this doesn't happen.
    for (const std::string& child : node.children)
        out += "  " + EntryOf(child, m_nodes.at(child), drive, false);
    return out + "</" + node.element + ">\n";
}

// The node has to exist. A scripted text is given unchanged, even if it is no XML; otherwise a bin
// lists its children and another element stands alone.
std::string CStorage::ListingOf(const std::string& path, const std::string& drive)
{
    const CNode& node = m_nodes.at(path);
    if (node.listingText)
        return *node.listingText;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + EntryOf(path, node, drive, IsBin(node.element));
}

// Applies the scripted misbehaviour to a finished answer and sends it. The choice is made under
// the lock and the writing done after it, so a client that reads slowly doesn't hold up the
// script.
void CStorage::AnswerLater(std::shared_ptr<CConnection> connection, int op, DWORD serial, std::vector<BYTE> body)
{
    int delay = 0;
    std::vector<BYTE> frame;
    {
        std::lock_guard lock(m_lock);
        // The answer is dropped, not kept: "unhang" doesn't bring it back. The request was already
        // reported, and what it changed stays changed.
        if (m_hung)
            return;
        delay = m_delay.count(op) ? m_delay[op] : 0;
        if (auto garbled = m_garbled.find(op); garbled != m_garbled.end()) {
            body = std::move(garbled->second);
            m_garbled.erase(garbled);
        }
        // This replaces the whole frame, so a garbled body set for the same request is used up
        // here too without being sent.
        if (m_oversize.erase(op) != 0) {
            // A size word over the cap, and a little of a body after it.
            frame.assign(64, 0);
            const DWORD size = static_cast<DWORD>(kSanMaxFrame + 1);
            for (int i = 0; i < 4; ++i)
                frame[static_cast<size_t>(i)] = static_cast<BYTE>(size >> (8 * i));
        }
    }
    if (frame.empty())
        frame = MakeSanFrame(static_cast<DWORD>(op) | kSanAnswerFlag, serial, body);
    if (delay <= 0) {
        connection->Write(frame);
        return;
    }
    // The thread holds the connection by its shared pointer, so the client may leave meanwhile.
    // Later requests go on being served during the wait and may be answered first; the serial
    // tells which answer is whose.
    std::thread([connection, frame = std::move(frame), delay] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        connection->Write(frame);
    }).detach();
}

// Takes a request apart, reports it, works out the answer under the locks and passes it to
// AnswerLater. A kind or body that doesn't fit is reported and gets no answer.
void CStorage::Serve(const std::shared_ptr<CConnection>& connection, const CSanFrame& frame)
{
    const int op = frame.kind >= 1 && frame.kind <= 7 ? static_cast<int>(frame.kind) : 0;
    if (op == 0) {
        Report("bad-request " + std::to_string(frame.kind));
        return;
    }
    CSanReader reader(frame.body);
    std::vector<std::optional<std::string>> texts;
    // The number of text fields by kind: four for Connect, three for OpenStorage and SetProperty,
    // two for GetProperty, none for Disconnect, and one for SaveThumbnail and GetListing, where
    // GetListing has a number after it.
    const int count = op == 1 ? 4 : op == 3 || op == 6 ? 3 : op == 5 ? 2 : op == 2 ? 0 : 1;
    for (int i = 0; i < count; ++i) {
        std::optional<std::string> text;
        reader.Text(text);
        texts.push_back(text);
    }
    LONG flags = 0;
    if (op == 7)
        reader.Int(flags);
    // Anything left over after the expected fields makes the request bad.
    if (!reader.AtEnd()) {
        Report(std::string("bad-request ") + kOpNames[op]);
        return;
    }
    std::string line = std::string("request ") + kOpNames[op];
    for (const auto& text : texts)
        line += "\t" + Printable(text);
    if (op == 7)
        line += "\t" + std::to_string(flags);
    // Reported before the hang, refusal and delay settings are looked at, so a test sees the
    // request even if no answer follows.
    Report(line);

    CSanWriter answer;
    {
        std::lock_guard lock(m_lock);
        const auto refused = m_refused.find(op);
        const std::string path = count > 0 ? Normal(texts[0].value_or("")) : std::string();
        const auto node = m_nodes.find(path);
        const bool found = node != m_nodes.end();
        std::lock_guard state(connection->m_stateLock);
        // A refusal comes before the request is carried out, so nothing changes. The answer keeps
        // the fields of its kind, with null text or no bytes after the result, so that the client
        // can read it in the usual way.
        if (refused != m_refused.end()) {
            answer.Int(refused->second);
            if (op == 5 || op == 7)
                answer.Text(std::nullopt);
            else if (op == 4)
                answer.Bytes({});
        } else if (op == 1) {
            connection->m_drive = texts[1].value_or("");
            connection->m_accepted = true;
            answer.Int(kOk);
        } else if (op == 2) {
            connection->m_accepted = false;
            answer.Int(kOk);
        } else if (op == 3) {
            answer.Int(kOk);
        } else if (op == 4) {
            if (!found || !IsClip(node->second.element)) {
                answer.Int(kNotFound).Bytes({});
            } else {
                // A clip with no scripted picture, or an empty one, gives the pattern in 16 x 12.
                const std::vector<BYTE> bytes = node->second.thumbnail.empty() ? PatternBmp(16, 12) : node->second.thumbnail;
                answer.Int(kOk).Bytes(bytes);
            }
        } else if (op == 5) {
            const std::string name = texts[1].value_or("");
            // A missing node and a missing property get the same answer here, kFalse with null
            // text, and not kNotFound.
            if (found && node->second.properties.count(name))
                answer.Int(kOk).Text(node->second.properties.at(name));
            else
                answer.Int(kFalse).Text(std::nullopt);
        } else if (op == 6) {
            if (!found) {
                answer.Int(kNotFound);
            } else {
                // Creates the property if there is none; a null name or value is stored as an
                // empty string.
                node->second.properties[texts[1].value_or("")] = texts[2].value_or("");
                answer.Int(kOk);
            }
        } else {
            if (!found)
                answer.Int(kNotFound).Text(std::nullopt);
            else
                answer.Int(kOk).Text(ListingOf(path, connection->m_drive));
        }
    }
    // Stands outside the block above because AnswerLater takes m_lock again and would wait for
    // itself.
    AnswerLater(connection, op, frame.serial, answer.Body());
}

// Removes the node and everything under it, children first. The path must not be the root's, which
// is its own parent and would be gone when the sibling list is looked up.
void CStorage::RemoveNode(const std::string& path)
{
    const auto node = m_nodes.find(path);
    if (node == m_nodes.end())
        return;
    // Goes over a copy, because each call erases its name from this node's list. The copy also
    // keeps the string alive that `path` refers to in the inner call.
    for (const std::string& child : std::vector<std::string>(node->second.children))
        RemoveNode(child);
    m_nodes.erase(path);
    auto& siblings = m_nodes.at(Parent(path)).children;
    std::erase(siblings, path);
}

// Base 0 takes decimal as well as hex with 0x. Going through an unsigned number lets 0x80070003
// fit before the cast makes it negative. Text without a number gives 0.
LONG ParseResult(const std::string& text)
{
    return static_cast<LONG>(std::strtoul(text.c_str(), nullptr, 0));
}

// A file that can't be opened gives no bytes, which as a thumbnail means the pattern.
std::vector<BYTE> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Carries out one line of the script; the main thread calls it line by line. What touches the
// storage is done under m_lock, while "event" and "drop" work on the collected clients after it is
// released.
void CStorage::Command(const std::string& line)
{
    const std::vector<std::string> words = Tokens(line);
    if (words.empty())
        return;
    const std::string& verb = words[0];
    // Used where spaces and quotes belong to the value. For "property Clip Creator J  D", rest(3)
    // passes three words and one space and gives "J  D" with both spaces. Words are counted by
    // spaces alone, and with nothing left the result is empty.
    const auto rest = [&](size_t from) {
        // The text after the first `from` words, as it stands.
        size_t at = 0;
        for (size_t i = 0; i < from && at != std::string::npos; ++i) {
            at = line.find_first_not_of(' ', at);
            at = at == std::string::npos ? at : line.find(' ', at);
        }
        return at == std::string::npos ? std::string() : line.substr(at + 1);
    };
    // Strong pointers, so that a client leaving meanwhile can't be destroyed while the event is
    // written to it.
    std::vector<std::shared_ptr<CConnection>> clients;
    {
        std::lock_guard lock(m_lock);
        for (const auto& weak : m_connections) {
            if (auto held = weak.lock())
                clients.push_back(held);
        }
        // The count includes the verb itself.
        const auto needs = [&](size_t n) {
            if (words.size() >= n)
                return true;
            Report("error " + line);
            return false;
        };
        if (verb == "add" || verb == "set") {
            if (!needs(3))
                return;
            // The path is the third word of "add", after the element, and the second of "set": 2 -
            // 1 = 1.
            const std::string path = Normal(words[2 - (verb == "set")]);
            const bool adding = verb == "add";
            if (adding) {
                const auto parent = m_nodes.find(Parent(path));
                // A new node needs an unused path and an existing bin above it, so bins have to be
                // added from the top down.
                if (path.empty() || m_nodes.count(path) || parent == m_nodes.end() || !IsBin(parent->second.element)) {
                    Report("error " + line);
                    return;
                }
                CNode node;
                node.element = words[1];
                // Gives a clip a usable set of values from the start; attributes named in the
                // command replace them below.
                if (IsClip(node.element)) {
                    node.attributes = { { "StartTimecode", "10:00:00:00" },
                        { "VideoSettings", "MPEG2 50M 16:9 1080i59 1920x1080" }, { "Tracks", "1V 4A" },
                        { "Length", "300" } };
                    node.properties = { { "UnderConstruction", "false" }, { "ModifiedDate", "2024-05-01 10:30:00" },
                        { "Description", "" }, { "Creator", "" }, { "Keywords", "" } };
                }
                m_nodes[path] = std::move(node);
                // Inserting into a std::map leaves other iterators valid, so `parent` can still be
                // used after the line above.
                parent->second.children.push_back(path);
            } else if (!m_nodes.count(path)) {
                Report("error " + line);
                return;
            }
            CNode& node = m_nodes.at(path);
            for (size_t i = adding ? 3 : 2; i < words.size(); ++i) {
                // Splits at the first "=", so a value may contain more of them, while an empty
                // name is refused. Words before a malformed one have already taken effect.
                const size_t eq = words[i].find('=');
                if (eq == std::string::npos || eq == 0) {
                    Report("error " + line);
                    return;
                }
                SetAttribute(node, words[i].substr(0, eq), words[i].substr(eq + 1));
            }
        } else if (verb == "remove") {
            if (!needs(2))
                return;
            const std::string path = Normal(words[1]);
            if (path.empty() || !m_nodes.count(path)) {
                Report("error " + line);
                return;
            }
            RemoveNode(path);
        } else if (verb == "property" || verb == "unproperty") {
            if (!needs(3))
                return;
            const auto node = m_nodes.find(Normal(words[1]));
            if (node == m_nodes.end()) {
                Report("error " + line);
                return;
            }
            if (verb == "property")
                node->second.properties[words[2]] = rest(3);
            else
                node->second.properties.erase(words[2]);
        } else if (verb == "listing-text" || verb == "listing-name" || verb == "listing-reset" || verb == "thumbnail") {
            if (!needs(2))
                return;
            const auto node = m_nodes.find(Normal(words[1]));
            if (node == m_nodes.end()) {
                Report("error " + line);
                return;
            }
            if (verb == "listing-text") {
                node->second.listingText = rest(2);
            } else if (verb == "listing-name") {
                node->second.listingName = rest(2);
            } else if (verb == "listing-reset") {
                node->second.listingText.reset();
                node->second.listingName.reset();
            } else if (words.size() >= 4 && words[2] == "file") {
                node->second.thumbnail = ReadWholeFile(rest(3));
            } else if (words.size() >= 5 && words[2] == "pattern") {
                node->second.thumbnail = PatternBmp(std::atoi(words[3].c_str()), std::atoi(words[4].c_str()));
            } else if (words.size() >= 4 && words[2] == "hex") {
                // "-" and text that is no hex both give no bytes and so bring back the pattern.
                node->second.thumbnail = ParsePeerHex(words[3]).value_or(std::vector<BYTE>());
            } else {
                Report("error " + line);
                return;
            }
        } else if (verb == "refuse" || verb == "accept" || verb == "delay" || verb == "garble" || verb == "oversize") {
            const int op = words.size() >= 2 ? OpByName(words[1]) : 0;
            // "accept" and "oversize" need just the request's name; the other three need a value
            // after it.
            if (op == 0 || (verb != "accept" && verb != "oversize" && words.size() < 3)) {
                Report("error " + line);
                return;
            }
            if (verb == "refuse")
                m_refused[op] = ParseResult(words[2]);
            else if (verb == "accept")
                m_refused.erase(op);
            else if (verb == "delay")
                m_delay[op] = std::atoi(words[2].c_str());
            else if (verb == "garble")
                m_garbled[op] = ParsePeerHex(words[2]).value_or(std::vector<BYTE>());
            else
                m_oversize.insert(op);
        } else if (verb == "hang" || verb == "unhang") {
            m_hung = verb == "hang";
        } else if (verb == "event" || verb == "drop") {
            // Below, without the lock.
        } else if (verb == "ping") {
            // Lines are handled in order, so a test that reads the pong knows that the commands
            // before it have been carried out.
            Report("pong " + rest(1));
            return;
        } else {
            Report("error " + line);
            return;
        }
    }
    if (verb == "event") {
        if (words.size() < 4) {
            Report("error " + line);
            return;
        }
        CSanWriter body;
        body.Int(std::atoi(words[1].c_str())).Int(std::atoi(words[2].c_str()));
        // The order on the wire isn't that of the command: the optional fifth word goes first,
        // then the fourth, then the optional sixth. A word left out is sent as empty text.
        body.Text(words.size() > 4 ? words[4] : std::string()).Text(words[3]).Text(words.size() > 5 ? words[5] : std::string());
        // An event answers no request and so has serial 0.
        const std::vector<BYTE> frame = MakeSanFrame(kSanEventKind, 0, body.Body());
        int sent = 0;
        for (const auto& client : clients) {
            bool accepted = false;
            {
                // Holds the lock just to read the flag, so that writing to a slow client doesn't
                // block its own thread in Serve.
                std::lock_guard state(client->m_stateLock);
                accepted = client->m_accepted;
            }
            if (accepted) {
                client->Write(frame);
                ++sent;
            }
        }
        Report("event-sent " + std::to_string(sent));
    } else if (verb == "drop") {
        for (const auto& client : clients)
            client->Drop();
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int port = argc > 1 ? std::atoi(argv[1]) : 0;
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    // Lets the peer be started again on a fixed port while connections of an earlier run are still
    // timing out.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof address;
    // With port 0 the system picks a free one, and getsockname puts it into `address` for the
    // "ready" line.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Report("error cannot listen");
        return 2;
    }
    std::thread([listener] {
        std::atomic<int> next { 0 };
        for (;;) {
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            const int noDelay = 1;
            // Sends small frames at once instead of waiting to join them with later ones.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
            auto connection = std::make_shared<CConnection>(fd, ++next);
            // Added before its thread starts, so the Remove at the end of Run can't come first and
            // leave the entry behind.
            g_storage.Add(connection);
            std::thread([connection] { connection->Run(); }).detach();
        }
    }).detach();
    // Printed once the socket is listening, so a client may connect as soon as it reads the port.
    Report("ready " + std::to_string(ntohs(address.sin_port)));

    // Standard input ending counts as quit, so the peer never outlives its test.
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "quit")
            break;
        g_storage.Command(line);
    }
    std::fflush(stdout);
    // Ends without running destructors, because detached threads may still be using g_storage and
    // the output lock. _Exit needn't flush stdio, hence the fflush before it.
    std::_Exit(0);
}
