/*
 * Tests the COM layer through its public calls: initialisation counted per thread, creation by
 * class id, reference counts, BSTR and VARIANT ownership, and a server reached through its
 * exported entry points. The ComTest fixture initialises the thread and registers CTestObject,
 * whose constructor and destructor keep g_live, so a leaked object shows up in TearDown. The
 * reference-count tests read the value that Release returns, which makes the order of their steps
 * part of what they check. The server tests use an object of their own, whose CServerObject member
 * ties it to the server's count.
 */
#include "platform/com/Com.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

constexpr IID IID_ITestCounter { 0x6B1E2D30, 0x4C11, 0x4F7A, { 0x9A, 0x01, 0x52, 0x7D, 0x10, 0x33, 0xA0, 0x01 } };
constexpr IID IID_ITestNamed { 0x6B1E2D30, 0x4C11, 0x4F7A, { 0x9A, 0x01, 0x52, 0x7D, 0x10, 0x33, 0xA0, 0x02 } };
constexpr IID IID_ITestNamedMore { 0x6B1E2D30, 0x4C11, 0x4F7A, { 0x9A, 0x01, 0x52, 0x7D, 0x10, 0x33, 0xA0, 0x03 } };
constexpr CLSID CLSID_TestObject { 0x6B1E2D30, 0x4C11, 0x4F7A, { 0x9A, 0x01, 0x52, 0x7D, 0x10, 0x33, 0xC0, 0x01 } };
constexpr CLSID CLSID_NotRegistered { 0x6B1E2D30, 0x4C11, 0x4F7A, { 0x9A, 0x01, 0x52, 0x7D, 0x10, 0x33, 0xC0, 0xFF } };

// InterfaceBase names the interface this one extends and InterfaceId its IID, so templates can
// reach both from the type alone. CComPtr creates and queries below without being given an IID.
struct ITestCounter : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_ITestCounter;
    virtual int Next() = 0;
};

struct ITestNamed : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_ITestNamed;
    virtual const char* Name() = 0;
};

// Extends ITestNamed, so that asking for the base through the derived one
// is covered.
struct ITestNamedMore : ITestNamed {
    using InterfaceBase = ITestNamed;
    static constexpr const IID& InterfaceId = IID_ITestNamedMore;
    virtual int Extra() = 0;
};

// Living CTestObjects, those on the stack included. It is a plain int, so the tests make and free
// these objects on one thread.
int g_live = 0;

// Offers two interfaces that each derive from IUnknown, so a conversion to IUnknown has to name
// the path. The tests cast to ITestCounter for that reason.
class CTestObject : public CUnknownImpl<ITestCounter, ITestNamedMore> {
public:
    CTestObject() { ++g_live; }
    ~CTestObject() override { --g_live; }
    int Next() override { return ++m_count; }
    const char* Name() override { return "test"; }
    int Extra() override { return 42; }

private:
    int m_count { 0 };
};

// Each test owns this thread's initialisation and leaves it balanced.
class ComTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The assertion on S_OK, not just success, also catches an earlier test that left this
        // thread initialised, since a repeated call gives S_FALSE.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        RegisterComClass(CLSID_TestObject, &CreateComInstance<CTestObject>);
    }
    void TearDown() override
    {
        CoUninitialize();
        EXPECT_EQ(g_live, 0) << "an object outlived its last reference";
    }
};

// Uses TEST rather than the ComTest fixture, because the first call must find the thread
// uninitialised to return S_OK.
TEST(ComInitTest, CountsPerThread)
{
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // A nested call only raises the count, even when it names another threading model.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);

    // Another thread starts uninitialised and counts on its own.
    HRESULT otherCreate = S_OK, otherFirst = S_OK, otherSecond = S_OK;
    std::thread other([&] {
        void* out = nullptr;
        // The results are stored and compared after the join. This class is not registered either,
        // so CO_E_NOTINITIALIZED shows that initialisation is checked before the class is looked
        // up.
        otherCreate = CoCreateInstance(CLSID_NotRegistered, nullptr, CLSCTX_ALL, IID_IUnknown, &out);
        otherFirst = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        otherSecond = CoInitialize(nullptr);
        CoUninitialize();
        CoUninitialize();
    });
    other.join();
    EXPECT_EQ(otherCreate, CO_E_NOTINITIALIZED);
    EXPECT_EQ(otherFirst, S_OK);
    EXPECT_EQ(otherSecond, S_FALSE);

    // Three in, three out: the thread is uninitialised again.
    void* out = nullptr;
    CoUninitialize();
    CoUninitialize();
    // One of the three initialisations is left here, so the call gets as far as the class lookup
    // and fails there instead.
    EXPECT_EQ(CoCreateInstance(CLSID_NotRegistered, nullptr, CLSCTX_ALL, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
    CoUninitialize();
    EXPECT_EQ(CoCreateInstance(CLSID_NotRegistered, nullptr, CLSCTX_ALL, IID_IUnknown, &out), CO_E_NOTINITIALIZED);
    CoUninitialize(); // one too many does nothing
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

TEST_F(ComTest, CreateInstanceResults)
{
    // Serves just as a non-null outer object. It lives on the stack, so its last reference must
    // not be released, and it is gone before TearDown checks g_live.
    CTestObject outerObject;
    // IID and CLSID are both GUIDs, so an unregistered class id can stand for an interface that
    // nobody offers. The in-process handler row asks for ITestNamed, which CTestObject lists only
    // through ITestNamedMore.
    struct CCase {
        const char* what;
        const CLSID& clsid;
        IUnknown* outer;
        DWORD context;
        const IID& iid;
        HRESULT expected;
    } const cases[] = {
        { "unknown class", CLSID_NotRegistered, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG },
        { "aggregation", CLSID_TestObject, static_cast<ITestCounter*>(&outerObject), CLSCTX_INPROC_SERVER, IID_IUnknown, CLASS_E_NOAGGREGATION },
        { "interface not offered", CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, CLSID_NotRegistered, E_NOINTERFACE },
        { "out of process only", CLSID_TestObject, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG },
        { "any context", CLSID_TestObject, nullptr, CLSCTX_ALL, IID_ITestCounter, S_OK },
        { "in-process handler", CLSID_TestObject, nullptr, CLSCTX_INPROC_HANDLER, IID_ITestNamed, S_OK },
        { "base of a listed interface", CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_ITestNamedMore, S_OK },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as a non-null value, so that a failing call passes only if it has cleared the
        // pointer itself.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(c.clsid, c.outer, c.context, c.iid, &out), c.expected);
        EXPECT_EQ(out == nullptr, FAILED(c.expected));
        if (out)
            static_cast<IUnknown*>(out)->Release();
    }
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ComTest, LastReleaseFreesTheObject)
{
    CComPtr<ITestCounter> counter;
    ASSERT_EQ(counter.CoCreateInstance(CLSID_TestObject), S_OK);
    EXPECT_EQ(g_live, 1);
    EXPECT_EQ(counter->Next(), 1);

    // Every interface of one object is the same object, and IUnknown is
    // the same pointer whichever interface it is asked through.
    CComPtr<ITestNamedMore> more;
    ASSERT_EQ(counter.QueryInterface(&more), S_OK);
    CComPtr<ITestNamed> named;
    ASSERT_EQ(more.QueryInterface(&named), S_OK);
    EXPECT_STREQ(named->Name(), "test");
    EXPECT_EQ(more->Extra(), 42);
    // ITestCounter and ITestNamed each bring an IUnknown base of their own. The two queries start
    // from different ones and still have to end at a single pointer, since COM callers compare
    // identities that way.
    CComPtr<IUnknown> a, b;
    ASSERT_EQ(counter.QueryInterface(&a), S_OK);
    ASSERT_EQ(named.QueryInterface(&b), S_OK);
    EXPECT_EQ(a.p, b.p);

    // Counts as seen through AddRef/Release: 5 holders now.
    EXPECT_EQ(counter->AddRef(), 6u);
    EXPECT_EQ(counter->Release(), 5u);

    // Detach hands the reference over without releasing it, so the count stays 5. The copy makes
    // it 6 and the Release on raw takes it back to 5. The move then passes the copy's reference on
    // without changing the count.
    ITestCounter* raw = counter.Detach();
    EXPECT_EQ(counter.p, nullptr);
    CComPtr<ITestCounter> copy(raw); // adds its own
    EXPECT_EQ(raw->Release(), 5u);   // the detached one
    CComPtr<ITestCounter> moved(std::move(copy));
    EXPECT_EQ(copy.p, nullptr);

    // These four go one by one, 5 down to 1, and leave moved as the last holder.
    a = nullptr;
    b.Release();
    named = nullptr;
    more = nullptr;
    EXPECT_EQ(g_live, 1);
    moved = nullptr;
    EXPECT_EQ(g_live, 0);

    // Attach adopts without adding; the object still goes at its last Release.
    CComPtr<CTestObject> made = MakeComObject<CTestObject>();
    CComPtr<ITestCounter> adopted;
    // The single reference passes from made to adopted, so the count is 1 throughout. Had Attach
    // added one, the object would outlive the assignment of null below.
    adopted.Attach(made.Detach());
    EXPECT_EQ(g_live, 1);
    adopted = nullptr;
    EXPECT_EQ(g_live, 0);
}

TEST(BstrTest, LengthsWithEmbeddedZeros)
{
    // The length has to be passed along with this text, because code that looks for a terminator
    // would see just the first unit.
    const char16_t units[] = { u'a', 0, u'b', 0, u'c' };
    BSTR withZeros = SysAllocStringLen(units, 5);
    ASSERT_NE(withZeros, nullptr);
    EXPECT_EQ(SysStringLen(withZeros), 5u);
    // Five units of two bytes each.
    EXPECT_EQ(SysStringByteLen(withZeros), 10u);
    EXPECT_EQ(BstrView(withZeros), std::u16string_view(units, 5));
    EXPECT_EQ(withZeros[5], 0) << "a BSTR ends with a zero unit";
    // The byte count sits in the 4 bytes before the text.
    std::uint32_t prefix = 0;
    // memcpy reads the prefix without treating the text's memory as another type.
    std::memcpy(&prefix, reinterpret_cast<const char*>(withZeros) - 4, 4);
    EXPECT_EQ(prefix, 10u);

    BSTR copied = SysAllocString(withZeros); // stops at the first zero
    EXPECT_EQ(SysStringLen(copied), 1u);
    // Null text with a length gives that many zero units, a buffer for the caller to fill.
    BSTR blank = SysAllocStringLen(nullptr, 3);
    EXPECT_EQ(BstrView(blank), std::u16string_view(u"\0\0\0", 3));
    BSTR empty = SysAllocString(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);

    // Null text gives a null BSTR, while empty text gave an allocated one. Both have length 0.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    // 0xFFFFFFFF units would need 0x1FFFFFFFE bytes, which the 4-byte length prefix cannot hold.
    EXPECT_EQ(SysAllocStringLen(units, 0xFFFFFFFF), nullptr);
    // The list ends with a null BSTR, which SysFreeString accepts.
    for (BSTR b : { withZeros, copied, blank, empty, BSTR {} })
        SysFreeString(b);
}

TEST(BstrTest, HoldersOwnTheirText)
{
    CComBSTR text(std::u16string_view(u"x\0y", 3));
    EXPECT_EQ(text.Length(), 3u);
    CComBSTR copy = text;
    // Different pointers with equal text: each holder frees a string of its own, so a shared
    // pointer would be freed twice.
    EXPECT_NE(copy.m_str, text.m_str);
    EXPECT_EQ(copy.View(), text.View());
    CComBSTR moved = std::move(copy);
    EXPECT_EQ(copy.m_str, nullptr);

    // An out-parameter slot frees what it held first.
    BSTR* slot = &moved;
    EXPECT_EQ(*slot, nullptr);
    *slot = SysAllocString(u"filled");
    EXPECT_EQ(moved.View(), u"filled");

    CComVariant v(u"value");
    EXPECT_EQ(v.vt, VT_BSTR);
    CComVariant vc = v;
    EXPECT_NE(vc.bstrVal, v.bstrVal);
    EXPECT_EQ(BstrView(vc.bstrVal), u"value");
    EXPECT_EQ(vc.Clear(), S_OK);
    EXPECT_EQ(vc.vt, VT_EMPTY);

    CComVariant flag(true);
    EXPECT_EQ(flag.vt, VT_BOOL);
    // VARIANT_TRUE is -1, so a comparison with 1 would fail.
    EXPECT_EQ(flag.boolVal, VARIANT_TRUE);
    // The braces name the type, which makes the LONG constructor the exact match rather than the
    // bool one.
    CComVariant number(LONG { -7 });
    EXPECT_EQ(number.vt, VT_I4);
    EXPECT_EQ(number.lVal, -7);

    VARIANT raw;
    VariantInit(&raw);
    // A tag outside the known types. VariantClear cannot tell what such a variant owns, so it
    // refuses and changes nothing.
    raw.vt = 0x4242;
    EXPECT_EQ(VariantClear(&raw), DISP_E_BADVARTYPE);
}

class CTestDispatch final : public CUnknownImpl<IDispatch> {
public:
    ~CTestDispatch() override { ++g_dispatchGone; }
    // Counts destructions over the whole run and is not reset, so the check for 1 below relies on
    // no other object of this class having been destroyed.
    static inline int g_dispatchGone = 0;
};

// A VARIANT holds its own reference to a dispatch object, whether made,
// copied or cleared; a null object is a valid VT_DISPATCH.
TEST(VariantTest, DispatchObjectsAreHeldByReference)
{
    CComPtr<CTestDispatch> object = MakeComObject<CTestDispatch>();
    // Reads the count without changing it: AddRef adds one, and Release returns what is left after
    // taking it away.
    const auto refs = [&] {
        object->AddRef();
        return object->Release();
    };
    {
        CComVariant held(static_cast<IDispatch*>(object));
        EXPECT_EQ(held.vt, VT_DISPATCH);
        EXPECT_EQ(held.pdispVal, static_cast<IDispatch*>(object));
        // One reference for object and one for held.
        EXPECT_EQ(refs(), 2u);
        CComVariant copy = held;
        EXPECT_EQ(refs(), 3u);
        VARIANT raw;
        VariantInit(&raw);
        EXPECT_EQ(VariantCopy(&raw, &held), S_OK);
        EXPECT_EQ(refs(), 4u);
        EXPECT_EQ(VariantClear(&raw), S_OK);
        EXPECT_EQ(raw.vt, VT_EMPTY);
        EXPECT_EQ(refs(), 3u);
        // A copy over a variant that holds the object keeps the count right.
        copy = held;
        // VariantCopy adds the new reference first, making 4, and then clears the old value of
        // copy, which brings it back to 3.
        EXPECT_EQ(refs(), 3u);
    }
    // held and copy gave up their references at the end of the block; raw had been cleared before.
    EXPECT_EQ(refs(), 1u);
    CComPtr<IDispatch> asked;
    EXPECT_EQ(object.QueryInterface(&asked), S_OK);
    asked.Release();

    // With a null object the constructor and VariantClear skip AddRef and Release, and the type
    // tag alone is kept.
    CComVariant none(static_cast<IDispatch*>(nullptr));
    EXPECT_EQ(none.vt, VT_DISPATCH);
    CComVariant noneCopy = none;
    EXPECT_EQ(noneCopy.Clear(), S_OK);

    object.Release();
    EXPECT_EQ(CTestDispatch::g_dispatchGone, 1);
}

} // namespace

namespace {

// m_alive is a member, so it lives exactly as long as the object does. This is how the server
// knows that an object it made is still in use.
class CServedObject final : public CUnknownImpl<ITestCounter> {
public:
    explicit CServedObject(CInprocServer& server)
        : m_alive(server)
    {
    }
    int Next() override { return 7; }

private:
    CServerObject m_alive;
};

CInprocServer& TestServer()
{
    // Built on the first call and not deleted, so no destructor runs for it at program exit. The
    // lambda may call TestServer itself because it runs when an object is asked for, after the
    // static has been set.
    static auto* server = new CInprocServer({ { CLSID_TestObject, [](REFIID iid, void** out) {
        CComPtr<CServedObject> object = MakeComObject<CServedObject>(TestServer());
        // The query takes the caller's reference and the local pointer then drops its own. If the
        // interface is not offered, that drop frees the new object.
        return object->QueryInterface(iid, out);
    } } });
    return *server;
}

} // namespace

// A library linked into the program answers through its two exports, found
// in the module table as a loader finds them.
TEST(InprocServerTest, ExportsAnswerThroughTheModuleTable)
{
    // The path passed to LoadLibraryW below joins this directory and name. The directory need not
    // exist, as the module table answers.
    const HMODULE registered = RegisterModule({ u"ComServerTest.dll", u"/nowhere", InprocServerExports<&TestServer>() });
    const HMODULE module = LoadLibraryW(u"/nowhere/ComServerTest.dll");
    ASSERT_EQ(module, registered);
    const auto getClassObject = EntryAs<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    const auto canUnloadNow = EntryAs<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnloadNow, nullptr);
    EXPECT_EQ(canUnloadNow(), S_OK);

    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(CLSID_NotRegistered, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    // This asks for an interface of the class object, not of the objects it makes, and
    // ITestCounter belongs to the latter.
    EXPECT_EQ(getClassObject(CLSID_TestObject, IID_ITestCounter, &out), E_NOINTERFACE);
    EXPECT_EQ(getClassObject(CLSID_TestObject, IID_IClassFactory, nullptr), E_POINTER);

    // A held class object, a lock and a living object each keep the
    // library in use.
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_TestObject, IID_IClassFactory, factory.ReceiveVoid()), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    CComPtr<ITestCounter> counter;
    // As above, an outer object on the stack that exists just to be refused.
    CTestObject outer;
    EXPECT_EQ(factory->CreateInstance(static_cast<ITestCounter*>(&outer), IID_ITestCounter, counter.ReceiveVoid()),
        CLASS_E_NOAGGREGATION);
    EXPECT_EQ(counter.p, nullptr);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestCounter, counter.ReceiveVoid()), S_OK);
    EXPECT_EQ(counter->Next(), 7);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory = nullptr;
    counter = nullptr;
    // Both pointers are gone by now, so the lock alone keeps the library in use.
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    // The pointer is asked for as IUnknown, so nothing but IUnknown's methods may be called
    // through factory until asFactory has been queried.
    ASSERT_EQ(getClassObject(CLSID_TestObject, IID_IUnknown, factory.ReceiveVoid()), S_OK);
    CComPtr<IClassFactory> asFactory;
    ASSERT_EQ(factory.QueryInterface(&asFactory), S_OK);
    // The lock was taken through a class object that has been let go since. Undoing it from a
    // newly fetched pointer works because the lock is counted for the server.
    EXPECT_EQ(asFactory->LockServer(FALSE), S_OK);
    factory = nullptr;
    asFactory = nullptr;
    EXPECT_EQ(canUnloadNow(), S_OK);
    FreeLibrary(module);
    UnregisterModule(module);
}

// The results are compared as DWORDs because an HRESULT is signed and a failure code is negative.
// For example 1157 is 0x485, which the facility prefix 0x80070000 turns into 0x80070485.
TEST(InprocServerTest, Win32ErrorsAsHresults)
{
    const struct {
        DWORD error;
        DWORD hr;
    } cases[] = {
        { 0, 0 },
        { 2, 0x80070002 },
        { 1157, 0x80070485 },
        { 0x12345, 0x80072345 }, // only the low 16 bits are kept
        { 0x80004005, 0x80004005 }, // already an HRESULT: kept
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<DWORD>(HRESULT_FROM_WIN32(c.error)), c.hr) << c.error;
}
