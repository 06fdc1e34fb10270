// VekCore as the programs reach it: through skinlib's media-core loaders
// over the module registered in the program's folder.

#include "makerlibs/vekcore/VekCore.h"
#include "skinlib/VekCoreLoaders.h"

#include "platform/com/ComPtr.h"
#include "platform/kernel/Files.h"
#include "platform/testing/SmallVolume.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

// No object in these tests answers to this id, so a query or a create with it has to be refused.
constexpr IID IID_Unrelated { 0x01234567, 0x89AB, 0xCDEF, { 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF } };

// What an out pointer holds before a call that must clear it.
int g_stale;

// Checks every test for leaks: the object count is noted before the test body and must be the same
// after it. Pointers local to a test are released before TearDown runs, but a member of a fixture
// is destroyed after it, so a COM pointer kept as a member would count as left alive.
class VekCoreTest : public testing::Test {
protected:
    // Runs once for each suite, and the derived file fixture inherits it, so one process can
    // register the module twice.
    static void SetUpTestSuite() { RegisterVekCoreModule(); }

    void SetUp() override
    {
        // The global loader keeps the class object (which is the service)
        // from the first use on; everything else must be gone at the end.
        ASSERT_EQ(GetVekCoreService(), S_OK);
        // Taken after the service is loaded. Taken before, the service itself would look like a
        // leak in the first test that runs.
        m_baseline = GetVekCoreObjectCount();
    }
    void TearDown() override { EXPECT_EQ(GetVekCoreObjectCount(), m_baseline) << "objects left alive"; }

    // Uses EXPECT because gtest's ASSERT macros only work in functions returning void. A failed
    // create therefore still returns, perhaps with a null pointer, and callers test the result
    // before using it.
    template <class T>
    static CComPtr<T> Make()
    {
        CComPtr<T> object;
        EXPECT_EQ(CreateVekCoreObject(IidOf<T>(), object.ReceiveVoid()), S_OK);
        return object;
    }

    // The name and number passed here do not decide what is made: the service test below passes
    // null and 0 and still gets a buffer.
    static CComPtr<IVekCoreBuffer> MakeBuffer()
    {
        CComPtr<IVekCoreBuffer> buffer;
        EXPECT_EQ(CreateVekCoreBuffer("GxfParser", 412, buffer.ReceiveVoid()), S_OK);
        return buffer;
    }

    LONG m_baseline { 0 };
};

TEST_F(VekCoreTest, EachInterfaceIdGivesItsObject)
{
    const IID* known[] = { &IID_IVekCoreVideoFormat, &IID_IVekCoreVideoDescription, &IID_IVekCoreAudioFormat,
        &IID_IVekCoreAudioDescription, &IID_IVekCoreFile, &IID_IVekCoreBuffer };
    for (const IID* iid : known) {
        // Declared inside the loop, so each object is released before the next one is made.
        CComPtr<IUnknown> object;
        EXPECT_EQ(CreateVekCoreObject(*iid, object.ReceiveVoid()), S_OK);
        ASSERT_TRUE(object);
        CComPtr<IUnknown> again;
        EXPECT_EQ(object->QueryInterface(*iid, again.ReceiveVoid()), S_OK);
        // Asked for something it is not: nothing, and a null pointer.
        void* other = &g_stale;
        // The out pointer starts out non-null, so finding null afterwards proves that the refused
        // call cleared it.
        EXPECT_EQ(object->QueryInterface(IID_Unrelated, &other), E_NOINTERFACE);
        EXPECT_EQ(other, nullptr);
    }

    // VekCore's own answer to an id it has no object for, through its class
    // object, which the service is.
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(g_vekCoreLoader.Service()->QueryInterface(IID_IClassFactory, factory.ReceiveVoid()), S_OK);
    // CreateInstance takes the id as the choice of object to make. IUnknown is therefore refused
    // too, although every COM object answers to it, and so are the two interfaces of the service
    // itself.
    const IID* unknown[] = { &IID_Unrelated, &IID_IUnknown, &IID_IVekCoreService, &IID_IClassFactory };
    for (const IID* iid : unknown) {
        void* out = &g_stale;
        EXPECT_EQ(factory->CreateInstance(nullptr, *iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
        // Through the loader the refusal sends it on to VekCoreEng, which
        // this program does not have.
        out = &g_stale;
        // Only failure is checked, not a particular code, because the error comes from the
        // loader's second attempt.
        EXPECT_TRUE(FAILED(CreateVekCoreObject(*iid, &out)));
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IVekCoreFile, nullptr), E_POINTER);
    // Both arguments are bad here and E_POINTER wins: the out pointer is checked before the outer
    // object. The next call gives a good out pointer and so reaches the aggregation refusal.
    EXPECT_EQ(factory->CreateInstance(factory.p, IID_IVekCoreFile, nullptr), E_POINTER);
    void* out = nullptr;
    EXPECT_EQ(factory->CreateInstance(factory.p, IID_IVekCoreFile, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CreateVekCoreObject(IID_IVekCoreFile, nullptr), E_POINTER);
}

TEST_F(VekCoreTest, VideoValuesReadBackAsSetAndHandOutIsACopy)
{
    CComPtr<IVekCoreVideoFormat> format = Make<IVekCoreVideoFormat>();
    ASSERT_TRUE(format);
    DWORD timecode = 0;
    ASSERT_EQ(format->GetTimecode(&timecode), S_OK);
    EXPECT_EQ(timecode, kVekCoreNoTimecode);
    // Taken before any value is set, this copy later shows that the setters do not reach copies
    // already handed out.
    CComPtr<IVekCoreVideoDescription> before;
    ASSERT_EQ(format->HandOut(before.ReceiveAddress()), S_OK);
    ASSERT_EQ(before->GetTimecode(&timecode), S_OK);
    EXPECT_EQ(timecode, kVekCoreNoTimecode);

    EXPECT_EQ(format->SetBitCount(24), S_OK);
    EXPECT_EQ(format->SetFrameSize(720, 480), S_OK);
    EXPECT_EQ(format->SetAspectRatio(4, 3), S_OK);
    // The first character sits in the lowest byte: 0x52 is R, 0x4B is K, 0x57 is W and 0x41 is A.
    EXPECT_EQ(format->SetFourCC(0x41574B52), S_OK); // "RKWA"
    EXPECT_EQ(format->SetFrameRate(30000, 1001), S_OK);
    EXPECT_EQ(format->SetFieldOrder(1), S_OK);
    // Needs more than 32 bits; a count cut to a DWORD anywhere on the way would read back as
    // 0x23456789.
    EXPECT_EQ(format->SetFrameCount(0x123456789LL), S_OK);
    EXPECT_EQ(format->SetTimecode(0x01593061), S_OK);

    LONG fieldOrder = -1;
    EXPECT_EQ(format->GetFieldOrder(&fieldOrder), S_OK);
    EXPECT_EQ(fieldOrder, 1);
    EXPECT_EQ(format->GetTimecode(&timecode), S_OK);
    EXPECT_EQ(timecode, 0x01593061u);

    CComPtr<IVekCoreVideoDescription> description;
    ASSERT_EQ(format->HandOut(description.ReceiveAddress()), S_OK);
    // Only the frame size and timecode are parameters, since only they are changed later. The
    // other values are fixed to those set above, so each call also shows that a change left them
    // alone.
    auto expectValues = [](IVekCoreVideoDescription* d, LONG width, LONG height, DWORD timecode) {
        LONG a = 0, b = 0;
        DWORD n = 0, m = 0;
        EXPECT_EQ(d->GetFrameSize(&a, &b), S_OK);
        EXPECT_EQ(a, width);
        EXPECT_EQ(b, height);
        EXPECT_EQ(d->GetFrameRate(&n, &m), S_OK);
        EXPECT_EQ(n, 30000u);
        EXPECT_EQ(m, 1001u);
        EXPECT_EQ(d->GetAspectRatio(&a, &b), S_OK);
        EXPECT_EQ(a, 4);
        EXPECT_EQ(b, 3);
        EXPECT_EQ(d->GetTimecode(&n), S_OK);
        EXPECT_EQ(n, timecode);
        EXPECT_EQ(d->GetFourCC(&n), S_OK);
        EXPECT_EQ(n, 0x41574B52u);
        EXPECT_EQ(d->GetBitCount(&a), S_OK);
        EXPECT_EQ(a, 24);
        EXPECT_EQ(d->GetFieldOrderCode(), 1);
        EXPECT_EQ(d->GetFrameCount(), 0x123456789LL);
    };
    expectValues(description, 720, 480, 0x01593061);
    // The earlier copy kept what it was given.
    EXPECT_EQ(before->GetFieldOrderCode(), 0);
    EXPECT_EQ(before->GetFrameCount(), 0);

    // A decoder's later findings on the copy stay on the copy.
    EXPECT_EQ(description->SetFrameSize(1920, 1080), S_OK);
    // Changes the format after its copy was changed, so independence is checked in both
    // directions.
    EXPECT_EQ(format->SetTimecode(0x10000000), S_OK);
    expectValues(description, 1920, 1080, 0x01593061);
    CComPtr<IVekCoreVideoDescription> fromFormat;
    // Unlike HandOut, QueryInterface gives a view of the format itself: it shows the new timecode
    // 0x10000000 and still 720 by 480.
    ASSERT_EQ(format.QueryInterface(&fromFormat), S_OK);
    expectValues(fromFormat, 720, 480, 0x10000000);
    CComPtr<IVekCoreVideoDescription> second;
    // A description can be copied as well, and the new copy starts from its current values, here
    // the changed frame size.
    ASSERT_EQ(description->HandOut(second.ReceiveAddress()), S_OK);
    EXPECT_NE(second.p, description.p);
    expectValues(second, 1920, 1080, 0x01593061);

    // Null out pointers.
    LONG l = 0;
    DWORD d = 0;
    EXPECT_EQ(format->GetFieldOrder(nullptr), E_POINTER);
    EXPECT_EQ(format->GetTimecode(nullptr), E_POINTER);
    EXPECT_EQ(format->HandOut(nullptr), E_POINTER);
    EXPECT_EQ(description->HandOut(nullptr), E_POINTER);
    // One null pointer of a pair is enough for the refusal, whichever of the two it is.
    EXPECT_EQ(description->GetFrameSize(&l, nullptr), E_POINTER);
    EXPECT_EQ(description->GetFrameRate(nullptr, &d), E_POINTER);
    EXPECT_EQ(description->GetAspectRatio(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(description->GetTimecode(nullptr), E_POINTER);
    EXPECT_EQ(description->GetFourCC(nullptr), E_POINTER);
    EXPECT_EQ(description->GetBitCount(nullptr), E_POINTER);
}

TEST_F(VekCoreTest, AudioValuesReadBackAsSetAndHandOutIsACopy)
{
    CComPtr<IVekCoreAudioFormat> format = Make<IVekCoreAudioFormat>();
    ASSERT_TRUE(format);
    EXPECT_EQ(format->SetFormatName(u"24-bit PCM"), S_OK);
    EXPECT_EQ(format->SetChannelCount(4), S_OK);
    EXPECT_EQ(format->SetSampleRate(48000), S_OK);
    EXPECT_EQ(format->SetBitsPerSample(24), S_OK);
    // Both interfaces read the numbers alike.
    auto expectNumbers = [](auto* audio, LONG channels) {
        LONG n = 0, bits = 0;
        DWORD rate = 0;
        EXPECT_EQ(audio->GetChannelCount(&n), S_OK);
        EXPECT_EQ(audio->GetSampleRate(&rate), S_OK);
        EXPECT_EQ(audio->GetBitsPerSample(&bits), S_OK);
        EXPECT_EQ(n, channels);
        EXPECT_EQ(rate, 48000u);
        EXPECT_EQ(bits, 24);
    };
    expectNumbers(format.p, 4);

    CComPtr<IVekCoreAudioDescription> description;
    ASSERT_EQ(format->HandOut(description.ReceiveAddress()), S_OK);
    // Renaming the format after the copy was handed out shows that the copy has its own text and
    // does not point into the format's.
    EXPECT_EQ(format->SetFormatName(u"AC-3 16-bit Audio"), S_OK);
    EXPECT_EQ(format->SetChannelCount(1), S_OK);
    // Receives a pointer to text the object keeps. It is not freed here and is read while the
    // object is alive.
    LPCWSTR name = nullptr;
    ASSERT_EQ(description->GetFormatName(&name), S_OK);
    EXPECT_EQ(std::u16string(name), u"24-bit PCM");
    expectNumbers(description.p, 4);
    expectNumbers(format.p, 1);
    CComPtr<IVekCoreAudioDescription> fromFormat;
    ASSERT_EQ(format.QueryInterface(&fromFormat), S_OK);
    ASSERT_EQ(fromFormat->GetFormatName(&name), S_OK);
    EXPECT_EQ(std::u16string(name), u"AC-3 16-bit Audio");

    // A fresh one has an empty name, no channels.
    CComPtr<IVekCoreAudioDescription> fresh = Make<IVekCoreAudioDescription>();
    // The empty name must be a real empty string, not null, because the std::u16string built from
    // it may not be given a null pointer.
    ASSERT_EQ(fresh->GetFormatName(&name), S_OK);
    EXPECT_EQ(std::u16string(name), u"");
    // Starts at -1, so the 0 checked below can only have come from the call.
    LONG channels = -1;
    EXPECT_EQ(fresh->GetChannelCount(&channels), S_OK);
    EXPECT_EQ(channels, 0);

    EXPECT_EQ(format->SetFormatName(nullptr), E_POINTER);
    EXPECT_EQ(format->GetChannelCount(nullptr), E_POINTER);
    EXPECT_EQ(format->GetSampleRate(nullptr), E_POINTER);
    EXPECT_EQ(format->GetBitsPerSample(nullptr), E_POINTER);
    EXPECT_EQ(format->HandOut(nullptr), E_POINTER);
    EXPECT_EQ(description->GetFormatName(nullptr), E_POINTER);
    EXPECT_EQ(description->HandOut(nullptr), E_POINTER);
}

// What the AVI conversion passes to the writer: slot 10, then slot 14 with
// (0, 0, 0, that code, 0x20000), then slot 13 with the layout.
TEST_F(VekCoreTest, FieldLayoutForTheAviWriter)
{
    struct Case {
        LONG fieldOrder;
        DWORD value;
    } const cases[] = {
        { 0, 0x00020200 }, // upper field first, two fields
        { 1, 0x00020201 }, // lower field first
        { 2, 0x00020102 }, // one field per frame
        { 3, 0 },          // no code the readers set
        { -1, 0 },
    };
    CComPtr<IVekCoreVideoFormat> format = Make<IVekCoreVideoFormat>();
    CComPtr<IVekCoreVideoDescription> description;
    // Both pointers lead to the same object, so each SetFieldOrder in the loop is seen through the
    // description without a new copy.
    ASSERT_EQ(format.QueryInterface(&description), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fieldOrder);
        ASSERT_EQ(format->SetFieldOrder(c.fieldOrder), S_OK);
        const LONG code = description->GetFieldOrderCode();
        // The codes 3 and -1 are stored and read back unchanged; they become 0 only in the layout
        // steps that follow.
        EXPECT_EQ(code, c.fieldOrder);
        const DWORD layout = description->MakeFieldLayout(0, 0, 0, code, kVekCoreLayoutVideoProperties);
        EXPECT_EQ(description->GetFieldLayoutValue(layout), c.value);
    }
    // Only the whole picture is supported; a layout that is none gives 0.
    EXPECT_EQ(description->MakeFieldLayout(8, 0, 0, 0, 0), 0u);
    EXPECT_EQ(description->MakeFieldLayout(0, 0, 21, 0, 0), 0u);
    // Clearing 0x200 leaves 0x00020001. Neither that nor 0x00020202 is one of the three values in
    // the table, so both count as no layout.
    EXPECT_EQ(description->GetFieldLayoutValue(0x00020201 & ~0x200u), 0u);
    EXPECT_EQ(description->GetFieldLayoutValue(0x00020202), 0u);
}

TEST_F(VekCoreTest, BufferBytesStayValidUntilTheSizeNeedsMoreRoom)
{
    CComPtr<IVekCoreBuffer> buffer = MakeBuffer();
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->GetSize(), 0u);
    // The data pointer is usable even at size 0, which is what lets callers fill reserved room
    // before setting the size.
    ASSERT_NE(buffer->GetData(), nullptr);

    ASSERT_EQ(buffer->SetSize(100), S_OK);
    BYTE* data = buffer->GetData();
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(data[i], 0) << i;
    // Gives the bytes the values 1 to 100, none of them zero and no two alike, so cleared or
    // shifted bytes would show up later.
    for (int i = 0; i < 100; ++i)
        data[i] = static_cast<BYTE>(i + 1);
    // Shrinking and growing within the room: the same bytes, in place.
    ASSERT_EQ(buffer->SetSize(10), S_OK);
    EXPECT_EQ(buffer->GetData(), data);
    ASSERT_EQ(buffer->SetSize(100), S_OK);
    EXPECT_EQ(buffer->GetData(), data);
    EXPECT_EQ(buffer->GetSize(), 100u);
    // Growing past the room moves them, whole.
    ASSERT_EQ(buffer->SetSize(1 << 20), S_OK);
    // Fetched again because growth past the room may have moved the bytes and left the old pointer
    // dangling.
    data = buffer->GetData();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(data[i], i + 1) << i;
    EXPECT_EQ(data[(1 << 20) - 1], 0);

    // Filled in reserved room before the size is set (the stored sequence
    // header): kept.
    CComPtr<IVekCoreBuffer> header = MakeBuffer();
    ASSERT_EQ(header->Reserve(76), S_OK);
    EXPECT_EQ(header->GetSize(), 0u);
    std::memset(header->GetData(), 0xB3, 76);
    // The size is still 0 here. If this call moves the bytes, copying only as many as the size
    // says would lose all 76.
    ASSERT_EQ(header->Reserve(4096), S_OK);
    // Bytes that SetSize brings into view are zero only where nothing was written; the 0xB3 bytes
    // already there must survive.
    ASSERT_EQ(header->SetSize(76), S_OK);
    for (int i = 0; i < 76; ++i)
        ASSERT_EQ(header->GetData()[i], 0xB3) << i;

    // Sizes from a file: what cannot be had is refused, the buffer as it was.
    data = buffer->GetData();
    for (const DWORD size : { 0xFFFFFFFFu, 0x80000000u }) {
        EXPECT_EQ(buffer->SetSize(size), E_OUTOFMEMORY);
        EXPECT_EQ(buffer->Reserve(size), E_OUTOFMEMORY);
        EXPECT_EQ(buffer->GetSize(), 1u << 20);
        EXPECT_EQ(buffer->GetData(), data);
        // Index 99 was filled with 99 + 1, so 100 shows that the refused calls left the contents
        // alone too.
        EXPECT_EQ(data[99], 100);
    }
}

TEST_F(VekCoreTest, TheServiceMakesBuffersOfKindOne)
{
    EXPECT_EQ(CreateVekCoreBuffer("GxfProcessor", 255, nullptr), E_POINTER);
    // Borrowed from the global loader, which keeps its own reference, so it is not released here.
    IVekCoreService* service = g_vekCoreLoader.Service();
    ASSERT_NE(service, nullptr);
    void* out = &g_stale;
    // The third argument is the kind. Kind 2 is refused whatever the name and number, and the out
    // pointer is cleared.
    EXPECT_EQ(service->CreateTaggedObject("GxfCoProcMpeg", 276, 2, &out), E_INVALIDARG);
    EXPECT_EQ(out, nullptr);
    CComPtr<IVekCoreBuffer> buffer;
    ASSERT_EQ(service->CreateTaggedObject(nullptr, 0, 1, buffer.ReceiveVoid()), S_OK);
    CComPtr<IVekCoreBuffer> other = MakeBuffer();
    EXPECT_NE(buffer.p, other.p);
}

// Descriptions and buffers pass between the conversion thread and the
// user-interface thread; each side adds and drops references at will.
TEST_F(VekCoreTest, ReferencesBalanceAcrossThreads)
{
    CComPtr<IVekCoreVideoFormat> format = Make<IVekCoreVideoFormat>();
    CComPtr<IVekCoreBuffer> buffer = MakeBuffer();
    constexpr int kThreads = 4;
    // Holds the threads back until all four are running. Without it the first could finish its
    // loop before the last one started, and little would overlap.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Capturing by reference is sound because the threads are joined before the locals they
        // use go out of scope.
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < 2000; ++i) {
                // Copying adds a reference to the shared object, dropped at the end of each pass,
                // so all threads work on the same two counts at once.
                CComPtr<IVekCoreVideoFormat> mine(format);
                CComPtr<IVekCoreBuffer> bytes(buffer);
                CComPtr<IVekCoreVideoDescription> copy;
                mine->HandOut(copy.ReceiveAddress());
                CComPtr<IVekCoreAudioFormat> audio;
                // Creating and releasing objects here makes the threads contend for the module's
                // object count as well.
                CreateVekCoreObject(IID_IVekCoreAudioFormat, audio.ReceiveVoid());
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    // The format and the buffer are the 2. The threads made 4 x 2000 x 2 = 16000 further objects,
    // and one lost count among them would show here.
    EXPECT_EQ(GetVekCoreObjectCount(), m_baseline + 2);
}

class VekCoreFileTest : public VekCoreTest {
protected:
    // Returns the file object even when opening is expected to fail, so a test can check how it
    // behaves after the refusal.
    CComPtr<IVekCoreFile> Open(const std::u16string& path, HRESULT expected = S_OK)
    {
        CComPtr<IVekCoreFile> file = Make<IVekCoreFile>();
        EXPECT_EQ(file->Open(path.c_str(), GENERIC_WRITE), expected);
        return file;
    }

    CTempDir m_dir;
};

TEST_F(VekCoreFileTest, WritesAtOffsetsAndReportsItsCount)
{
    CComPtr<IVekCoreFile> file = Open(m_dir.Wide("log.txt"));
    DWORD written = 99;
    EXPECT_EQ(file->WriteAt(0, 0, "hello", 5, &written), S_OK);
    EXPECT_EQ(written, 5u);
    // Leaves bytes 5 to 9 unwritten; they read back as zeros.
    EXPECT_EQ(file->WriteAt(10, 0, "world", 5, &written), S_OK);
    EXPECT_EQ(written, 5u);
    // Overwrites bytes 1 and 2 in place, turning hello into hELlo without shortening the file.
    EXPECT_EQ(file->WriteAt(1, 0, "EL", 2, &written), S_OK);
    EXPECT_EQ(file->Close(), S_OK);
    EXPECT_EQ(file->Close(), S_FALSE);
    // The length is given because the text contains zeros: 5 written, 5 skipped and 5 written make
    // 15.
    EXPECT_EQ(ReadWholeFile(m_dir.Path() / "log.txt"), std::string("hELlo\0\0\0\0\0world", 15));

    // Open empties what was there; a 64-bit offset reaches past 4 GiB.
    ASSERT_EQ(file->Open(m_dir.Wide("log.txt").c_str(), GENERIC_WRITE), S_OK);
    // A file object holds one open file at a time; it has to be closed before it can open another,
    // or the same one again.
    EXPECT_EQ(file->Open(m_dir.Wide("log.txt").c_str(), GENERIC_WRITE), E_UNEXPECTED);
    // The offset is passed low half first: 3 and 1 mean 0x100000003, so one byte written there
    // ends the file at 0x100000004.
    EXPECT_EQ(file->WriteAt(3, 1, "x", 1, &written), S_OK);
    EXPECT_EQ(file->Close(), S_OK);
    EXPECT_EQ(std::filesystem::file_size(m_dir.Path() / "log.txt"), 0x100000004ull);

    // An empty write: an empty file.
    CComPtr<IVekCoreFile> empty = Open(m_dir.Wide("empty.txt"));
    written = 99;
    // Null data is accepted only because the size is 0; the failure test below shows it refused
    // for size 1.
    EXPECT_EQ(empty->WriteAt(0, 0, nullptr, 0, &written), S_OK);
    EXPECT_EQ(written, 0u);
    empty = nullptr; // closes with the object
    ASSERT_TRUE(std::filesystem::exists(m_dir.Path() / "empty.txt"));
    EXPECT_EQ(std::filesystem::file_size(m_dir.Path() / "empty.txt"), 0u);
}

TEST_F(VekCoreFileTest, FailuresAreThePlatformsErrors)
{
    // A plain blocking open of a FIFO for writing waits for a reader, and none comes here, so Open
    // has to refuse it without waiting.
    ASSERT_EQ(mkfifo((m_dir.Path() / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(m_dir.Path() / "folder");
    struct Case {
        const char* what;
        std::string name;
        HRESULT hr;
    } const cases[] = {
        { "missing folder", "missing/log.txt", HRESULT_FROM_WIN32(3) },
        { "a folder", "folder", E_ACCESSDENIED },
        { "a FIFO", "fifo", E_ACCESSDENIED },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CComPtr<IVekCoreFile> file = Open(m_dir.Wide(c.name), c.hr);
        DWORD written = 99;
        // After a failed Open the object counts as not open, and the refused write still sets the
        // count to 0.
        EXPECT_EQ(file->WriteAt(0, 0, "x", 1, &written), E_UNEXPECTED);
        EXPECT_EQ(written, 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "missing"));

    CComPtr<IVekCoreFile> file = Make<IVekCoreFile>();
    // Neither this refusal nor the next one uses the object up: it opens normally afterwards.
    EXPECT_EQ(file->Open(m_dir.Wide("read.txt").c_str(), GENERIC_READ), E_INVALIDARG);
    EXPECT_EQ(file->Open(nullptr, GENERIC_WRITE), E_POINTER);
    ASSERT_EQ(file->Open(m_dir.Wide("ok.txt").c_str(), GENERIC_WRITE), S_OK);
    EXPECT_EQ(file->WriteAt(0, 0, "x", 1, nullptr), E_POINTER);
    DWORD written = 0;
    EXPECT_EQ(file->WriteAt(0, 0, nullptr, 1, &written), E_POINTER);
    // A high half of 0x80000000 puts the offset at 2 to the power 63, which no signed 64-bit file
    // offset can hold.
    EXPECT_EQ(file->WriteAt(0, 0x80000000, "x", 1, &written), E_INVALIDARG);
}

TEST_F(VekCoreFileTest, AFullDiskStopsTheWriteShort)
{
    // Declared before the file, so it is destroyed after it, and the file is closed before its
    // volume goes away.
    CSmallVolume volume(64);
    if (!volume.IsMounted())
        GTEST_SKIP() << "no small volume can be mounted here";
    CComPtr<IVekCoreFile> file = Open(volume.Wide("log.txt"));
    const std::string bytes(256 * 1024, 'x');
    DWORD written = 0;
    // The call fails and yet reports how much it wrote, so the count is meaningful even with an
    // error result.
    EXPECT_EQ(file->WriteAt(0, 0, bytes.data(), static_cast<DWORD>(bytes.size()), &written), HRESULT_FROM_WIN32(112));
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, bytes.size());
    EXPECT_EQ(file->Close(), S_OK);
    // The reported count has to match what really reached the disk; checked after Close, so
    // nothing is still pending.
    EXPECT_EQ(std::filesystem::file_size(volume.Path() / "log.txt"), written);
}

} // namespace
