// The class registry in a hive of a scratch folder: registration and unregistration of the test class library
// (leaving the hive file byte for byte as it was), ProgIDs with CurVer, activation by class id and ProgID,
// activation failures, the library cache and unloading, and the out-of-process hook.
#include "TestInterfaces.h"

#include "Com/Apartment.h"
#include "Com/ClassFactory.h"
#include "Com/ClassRegistration.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "Com/TaskMem.h"

#include "Registry/RegistryKey.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#ifndef ZP_COM_TEST_MODULE
#error "the build names the test class library"
#endif

namespace
{
using zp::com::ComPtr;
using zp::reg::CRegistryKey;

// Canonical, because the tests compare this text with the path that registration stores under
// InprocServer32. A missing library file throws here, before a test runs.
const std::string kModule = std::filesystem::canonical(ZP_COM_TEST_MODULE).string();

// Binary mode keeps the bytes exact for the before and after comparisons. A file that cannot be
// opened yields an empty string, not an error.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the default value (empty name) of a key under HKEY_CLASSES_ROOT, creating the key when
// needed. A failed ASSERT leaves only this helper; the calling test goes on.
void WriteClassesText(const std::string& path, const std::string& value)
{
    CRegistryKey key;
    ASSERT_EQ(CRegistryKey::Create(HKEY_CLASSES_ROOT, path, KEY_WRITE, key), ERROR_SUCCESS) << path;
    ASSERT_EQ(key.WriteString("", value), ERROR_SUCCESS) << path;
}

// Answers nullopt both for a key that cannot be opened and for a value that is absent from an
// existing key, so a test that must tell these apart has to check another value of the same key.
std::optional<std::string> ReadClassesValue(const std::string& path, const std::string& name = "")
{
    CRegistryKey key;
    if (CRegistryKey::Open(HKEY_CLASSES_ROOT, path, KEY_READ, key) != ERROR_SUCCESS)
        return std::nullopt;
    return key.ReadString(name);
}

// A hive of its own in a scratch folder, with a few unrelated keys a site would have, and COM initialised.
class ComClassRegistry : public ::testing::Test
{
protected:
    // The environment variable has to point at the scratch file before the first registry write,
    // or the keys below would land in the hive that was set before. The old setting is kept for
    // TearDown.
    void SetUp() override
    {
        if (const char* old = std::getenv("ZP_REG_HKLM"))
            m_oldHive = old;
        ::setenv("ZP_REG_HKLM", m_hive.string().c_str(), 1);
        // This neighbour has to survive each registration and removal. Its class id also serves as
        // the other owner in the test of a ProgID that was taken over.
        WriteClassesText("CLSID\\{00000000-1111-2222-3333-444444444444}", "Other Class");
        WriteClassesText("CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32",
                         "/opt/other/libother.so");
        WriteClassesText("Other.Class.1\\CLSID", "{00000000-1111-2222-3333-444444444444}");
        CRegistryKey server;
        ASSERT_EQ(
            CRegistryKey::Create(HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Server", KEY_WRITE, server),
            ERROR_SUCCESS);
        ASSERT_EQ(server.WriteDword("Logging", 0), ERROR_SUCCESS);
        ASSERT_HR(S_OK, CoInitialize(nullptr));
    }
    // Unused libraries are dropped with delay 0 while COM is still initialised, so that the next
    // test does not begin with this one's library cached. Only then does the hive setting go back.
    void TearDown() override
    {
        CoFreeUnusedLibrariesEx(0, 0);
        CoUninitialize();
        if (m_oldHive)
            ::setenv("ZP_REG_HKLM", m_oldHive->c_str(), 1);
        else
            ::unsetenv("ZP_REG_HKLM");
    }
    void Register()
    {
        ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(kModule)) << zp::com::ActivationErrorText();
    }
    std::string HiveBytes() const { return ReadFile(m_hive); }

    // Must stay declared before m_hive, whose initialiser uses it: members are initialised in the
    // order of declaration.
    zp::testing::ScratchDir m_scratch;
    std::filesystem::path m_hive = m_scratch / "HKLM.hive";
    // Empty means that the variable was not set at all, in which case TearDown removes it instead
    // of setting it to an empty text.
    std::optional<std::string> m_oldHive;
};

// The keys DllRegisterServer writes, and that DllUnregisterServer leaves the hive file exactly as before.
TEST_F(ComClassRegistry, RegisterThenUnregisterLeavesHiveAsBefore)
{
    const std::string before = HiveBytes();
    // An empty snapshot would mean that the hive was not written to the scratch file, and
    // comparing nothing with nothing would then pass.
    ASSERT_FALSE(before.empty());
    Register();

    const std::string widget = "CLSID\\" + StringFromGUID(CLSID_TestWidget);
    const std::string gadget = "CLSID\\" + StringFromGUID(CLSID_TestGadget);
    // Here value is the name of the registry value and expected its content; nullopt means that it
    // must be absent.
    struct Case
    {
        std::string key;
        std::string value; // "" is the default value
        std::optional<std::string> expected;
    };
    // The two classes differ in their optional parts: the widget has a threading model and no type
    // library, the gadget a type library and no threading model. Each part is thus seen both
    // written and left out.
    const Case cases[] = {
        {widget, "", "TestWidget Class"},
        {widget + "\\InprocServer32", "", kModule},
        {widget + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {widget + "\\ProgID", "", "ZpTest.Widget.1"},
        {widget + "\\VersionIndependentProgID", "", "ZpTest.Widget"},
        {widget + "\\TypeLib", "", std::nullopt},
        {"ZpTest.Widget.1\\CLSID", "", StringFromGUID(CLSID_TestWidget)},
        {"ZpTest.Widget", "", "TestWidget Class"},
        {"ZpTest.Widget\\CLSID", "", StringFromGUID(CLSID_TestWidget)},
        {"ZpTest.Widget\\CurVer", "", "ZpTest.Widget.1"},
        {gadget + "\\InprocServer32", "ThreadingModel", std::nullopt},
        {gadget + "\\TypeLib", "", "{6B1F3C70-2D4E-4C1A-9E55-0A1B2C3D4E20}"},
        {"ZpTest.Gadget\\CurVer", "", "ZpTest.Gadget.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadClassesValue(c.key, c.value), c.expected) << c.key << " " << c.value;
    // Shows that registration really changed the file; without this, the equality after removal
    // could hold because nothing was ever written.
    EXPECT_NE(HiveBytes(), before);

    EXPECT_HR(S_OK, zp::com::UnregisterServerLibrary(kModule));
    EXPECT_EQ(HiveBytes(), before);
    EXPECT_HR(S_OK, zp::com::UnregisterServerLibrary(kModule)) << "nothing left to remove is fine";
    EXPECT_EQ(HiveBytes(), before);
}

// A class of a server program: LocalServer32 and AppID instead of InprocServer32; its ProgIDs resolve,
// in-process activation does not find it, and removal leaves the hive as it was.
TEST_F(ComClassRegistry, ServerProgramClass)
{
    const std::string before = HiveBytes();
    const CLSID manager = MakeGuid("{6B1F3C70-2D4E-4C1A-9E55-0A1B2C3D4E40}");
    // The threading model is filled in on purpose: it has a meaning only for in-process servers,
    // and the checks below expect that it is not written beside LocalServer32.
    const zp::com::ClassRegistration registration{.clsid = manager,
                                                  .description = "TestManager Class",
                                                  .progId = "ZpTest.Manager.1",
                                                  .versionIndependentProgId = "ZpTest.Manager",
                                                  .threadingModel = "Apartment",
                                                  .appId = "{6B1F3C70-2D4E-4C1A-9E55-0A1B2C3D4E41}"};
    ASSERT_HR(S_OK, zp::com::RegisterLocalServer(registration, "/opt/zephrin/bin/TestServer"));
    const std::string key = "CLSID\\" + StringFromGUID(manager);
    EXPECT_EQ(ReadClassesValue(key + "\\LocalServer32"), "/opt/zephrin/bin/TestServer");
    EXPECT_EQ(ReadClassesValue(key + "\\LocalServer32", "ThreadingModel"), std::nullopt);
    EXPECT_EQ(ReadClassesValue(key + "\\InprocServer32"), std::nullopt);
    EXPECT_EQ(ReadClassesValue(key, "AppID"), "{6B1F3C70-2D4E-4C1A-9E55-0A1B2C3D4E41}");
    CLSID found = GUID_NULL;
    EXPECT_HR(S_OK, CLSIDFromProgID("ZpTest.Manager", &found));
    EXPECT_EQ(found, manager);
    void* out = nullptr;
    // The class id is known, but it has no InprocServer32 key, and the context allows nothing
    // else.
    EXPECT_HR(REGDB_E_CLASSNOTREG,
              CoCreateInstance(manager, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out));

    // A backslash separates registry keys, so this name would create Manager.1 below a key ZpTest.
    // Removing the good registration would not touch that key, and the final byte comparison would
    // show it.
    const zp::com::ClassRegistration badName{.clsid = manager, .progId = "ZpTest\\Manager.1"};
    EXPECT_HR(E_INVALIDARG, zp::com::RegisterLocalServer(badName, "/opt/zephrin/bin/TestServer"));
    EXPECT_HR(E_INVALIDARG, zp::com::RegisterLocalServer(registration, ""));

    EXPECT_HR(S_OK, zp::com::RemoveClassRegistration(registration));
    EXPECT_EQ(HiveBytes(), before);
}

// Unregistration keeps a ProgID that another class has taken over since.
TEST_F(ComClassRegistry, UnregisterKeepsProgIdOfAnotherClass)
{
    Register();
    // Only the versioned ProgID changes hands. ZpTest.Gadget still leads to the gadget, so removal
    // has to decide for each ProgID by the class id stored under it: the first stays, the second
    // goes.
    WriteClassesText("ZpTest.Gadget.1\\CLSID", "{00000000-1111-2222-3333-444444444444}");
    EXPECT_HR(S_OK, zp::com::UnregisterServerLibrary(kModule));
    EXPECT_EQ(ReadClassesValue("ZpTest.Gadget.1\\CLSID"), "{00000000-1111-2222-3333-444444444444}");
    EXPECT_EQ(ReadClassesValue("ZpTest.Gadget\\CLSID"), std::nullopt);
    EXPECT_EQ(ReadClassesValue("CLSID\\" + StringFromGUID(CLSID_TestGadget)), std::nullopt);
}

// ProgID lookup: versioned, version-independent through CurVer, and the malformed and missing ones.
TEST_F(ComClassRegistry, ProgIdTable)
{
    const std::string widget = StringFromGUID(CLSID_TestWidget);
    const std::string gadget = StringFromGUID(CLSID_TestGadget);
    // The keys are written by hand, without the library, because a lookup reads only the registry
    // and does not need a class that can be created.
    WriteClassesText("Vi.Versioned.1\\CLSID", widget);
    WriteClassesText("Vi.CurVerOnly\\CurVer", "Vi.Versioned.1");
    // Its own CLSID says gadget and its CurVer leads to the widget; the table expects the widget,
    // so CurVer is followed first.
    WriteClassesText("Vi.CurVerWins\\CLSID", gadget);
    WriteClassesText("Vi.CurVerWins\\CurVer", "Vi.Versioned.1");
    WriteClassesText("Vi.CurVerDangling\\CLSID", gadget); // as the demodulator class registers itself
    // The target of this CurVer does not exist, so the lookup falls back to the key's own CLSID
    // and answers the gadget.
    WriteClassesText("Vi.CurVerDangling\\CurVer", "Never.Registered.1");
    // Each key names the other and neither has a CLSID. The lookup must end with an error instead
    // of following the circle for ever.
    WriteClassesText("Vi.Loop\\CurVer", "Vi.Loop2");
    WriteClassesText("Vi.Loop2\\CurVer", "Vi.Loop");
    WriteClassesText("Bad.Clsid\\CLSID", "not a class id");
    struct Case
    {
        const char* progId;
        HRESULT expected;
        CLSID clsid;
    };
    // The last row names a key that does exist, yet it is refused, since a ProgID is a single key
    // name and not a path.
    const Case cases[] = {
        {"Vi.Versioned.1", S_OK, CLSID_TestWidget},
        {"vi.versioned.1", S_OK, CLSID_TestWidget}, // names are compared without regard to case
        {"Vi.CurVerOnly", S_OK, CLSID_TestWidget},
        {"Vi.CurVerWins", S_OK, CLSID_TestWidget},
        {"Vi.CurVerDangling", S_OK, CLSID_TestGadget},
        {"Vi.Loop", CO_E_CLASSSTRING, GUID_NULL},
        {"Bad.Clsid", CO_E_CLASSSTRING, GUID_NULL},
        {"Unknown.Class.1", CO_E_CLASSSTRING, GUID_NULL},
        {"", CO_E_CLASSSTRING, GUID_NULL},
        {"Vi.Versioned.1\\CLSID", CO_E_CLASSSTRING, GUID_NULL},
    };
    for (const Case& c : cases)
    {
        // Starts from GUID_NULL, so the failing rows also show that no class id is handed out
        // along with an error.
        CLSID clsid = GUID_NULL;
        EXPECT_HR(c.expected, CLSIDFromProgID(c.progId, &clsid)) << c.progId;
        EXPECT_EQ(clsid, c.clsid) << c.progId;
    }
    EXPECT_HR(E_INVALIDARG, CLSIDFromProgID(nullptr, nullptr));
}

TEST_F(ComClassRegistry, ProgIdFromClsid)
{
    Register();
    LPOLESTR progId = nullptr;
    ASSERT_HR(S_OK, ProgIDFromCLSID(CLSID_TestWidget, &progId));
    EXPECT_STREQ(progId, "ZpTest.Widget.1");
    // The text comes from the task allocator and belongs to the caller.
    CoTaskMemFree(progId);
    // A value that is neither null nor a real string shows that the failing call itself resets the
    // pointer. It must never be read or freed.
    progId = reinterpret_cast<LPOLESTR>(0x1);
    EXPECT_HR(REGDB_E_CLASSNOTREG, ProgIDFromCLSID(CLSID_TestMissing, &progId));
    EXPECT_EQ(progId, nullptr);
}

// The test class is created from its library by class id, by versioned ProgID and by version-independent
// ProgID.
TEST_F(ComClassRegistry, ActivationByClsidAndProgId)
{
    Register();
    struct Case
    {
        const char* name;
        const char* progId; // null: by class id
    };
    const Case cases[] = {
        {"class id", nullptr},
        {"versioned ProgID", "ZpTest.Widget.1"},
        {"version-independent ProgID", "ZpTest.Widget"},
    };
    for (const Case& c : cases)
    {
        // The row for the class id uses this value as it is; the other rows overwrite it with what
        // the lookup finds.
        CLSID clsid = CLSID_TestWidget;
        if (c.progId)
        {
            ASSERT_HR(S_OK, CLSIDFromProgID(c.progId, &clsid)) << c.name;
        }
        // Declared inside the loop, so each row releases its object and the next one starts with a
        // new widget.
        ComPtr<ITestWidget> widget;
        ASSERT_HR(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&widget)))
            << c.name << ": " << zp::com::ActivationErrorText();
        EXPECT_HR(S_OK, widget->SetValue(41));
        LONG value = 0;
        EXPECT_HR(S_OK, widget->GetValue(&value));
        EXPECT_EQ(value, 41) << c.name;
        EXPECT_TRUE(widget.As<ITestWidgetEx>()) << c.name;
        EXPECT_TRUE(widget.As<IConnectionPointContainer>()) << c.name;
    }
    // CLSCTX_ALL includes the in-process context, so the registered library can answer without an
    // out-of-process activator.
    ComPtr<ITestNamed> gadget;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_TestGadget, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&gadget)));
    LONG name = 0;
    EXPECT_HR(S_OK, gadget->GetName(&name));
    EXPECT_EQ(name, 2);
}

// What activation answers when the registration or the library is wrong, or the thread has no COM.
TEST_F(ComClassRegistry, ActivationFailureTable)
{
    Register();
    // Each of these class ids has an InprocServer32 key, but activation stops at a different
    // point: loading the file, finding the entry point, asking it for the class, or reading the
    // path.
    const CLSID noLibrary = MakeGuid("{6B1F3C70-2D4E-4C1A-9E55-0A1B2C3D4E30}");
    const CLSID noEntry = MakeGuid("{6B1F3C70-2D4E-4C1A-9E55-0A1B2C3D4E31}");
    const CLSID notServed = MakeGuid("{6B1F3C70-2D4E-4C1A-9E55-0A1B2C3D4E32}");
    const CLSID emptyPath = MakeGuid("{6B1F3C70-2D4E-4C1A-9E55-0A1B2C3D4E33}");
    const std::string missing = (m_scratch / "libmissing.so").string();
    WriteClassesText("CLSID\\" + StringFromGUID(noLibrary) + "\\InprocServer32", missing);
    // This library exists and can be loaded, but it does not export DllGetClassObject.
    WriteClassesText("CLSID\\" + StringFromGUID(noEntry) + "\\InprocServer32", ZP_COM_LIBRARY);
    // The module is a working class library that knows nothing of this class id, so the refusal
    // comes from the library and not from the registry.
    WriteClassesText("CLSID\\" + StringFromGUID(notServed) + "\\InprocServer32", kModule);
    // An empty path counts as no registration, not as a library that cannot be found.
    WriteClassesText("CLSID\\" + StringFromGUID(emptyPath) + "\\InprocServer32", "");
    struct Case
    {
        const char* name;
        CLSID clsid;
        DWORD context;
        HRESULT expected;
        // A part of the expected error text, such as the file name, so that the rest of the
        // wording can change.
        const char* errorMentions; // null: no text expected
    };
    const Case cases[] = {
        {"not registered", CLSID_TestMissing, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG, nullptr},
        {"library file missing", noLibrary, CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND, "libmissing.so"},
        {"library lacks the entry point", noEntry, CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL,
         "DllGetClassObject"},
        {"library does not serve the class", notServed, CLSCTX_INPROC_SERVER, CLASS_E_CLASSNOTAVAILABLE,
         "CLASS_E_CLASSNOTAVAILABLE"},
        {"empty library path", emptyPath, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG, nullptr},
        {"in-process class asked out of process", CLSID_TestWidget, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG,
         nullptr},
    };
    for (const Case& c : cases)
    {
        // Starts as a pointer that is not null, so the check below proves that a failed activation
        // clears it. A caller may then test the pointer alone.
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_HR(c.expected, CoCreateInstance(c.clsid, nullptr, c.context, ITestWidget::kIID, &out))
            << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
        if (c.errorMentions)
        {
            EXPECT_NE(zp::com::ActivationErrorText().find(c.errorMentions), std::string::npos)
                << c.name << ": " << zp::com::ActivationErrorText();
        }
    }

    // Starts as success, so the test fails if the thread never stores an answer. It is read only
    // after the join, which keeps the two threads from touching it at once.
    HRESULT withoutCom = S_OK;
    // The fixture initialised COM for its own thread only; this one has none, although the class
    // is registered and can be created.
    std::thread(
        [&]
        {
            void* out = nullptr;
            withoutCom =
                CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, ITestWidget::kIID, &out);
        })
        .join();
    EXPECT_HR(CO_E_NOTINITIALIZED, withoutCom);
}

// A hive file that cannot be parsed: registration and activation fail with a text that names the file, and
// the file is left exactly as it was.
TEST_F(ComClassRegistry, CorruptHiveIsReportedAndLeftAlone)
{
    // Registering first makes sure that the later failures come from the unreadable file and not
    // from a missing class.
    Register();
    // The valid content stays in front. Behind it come a section header without its closing
    // bracket and a value name without its closing quote.
    const std::string corrupt = HiveBytes() + "[Software\\Classes\\Broken\n\"unterminated=sz:\n";
    {
        // The inner block closes the stream, so the whole text is on disk before the first call
        // reads the file.
        std::ofstream out(m_hive, std::ios::binary | std::ios::trunc);
        out << corrupt;
    }
    struct Case
    {
        const char* name;
        HRESULT expected;
        // A plain function pointer is enough because the lambdas capture nothing; kModule is a
        // namespace constant and needs no capture.
        HRESULT (*call)();
    };
    const Case cases[] = {
        {"register", SELFREG_E_CLASS, [] { return zp::com::RegisterServerLibrary(kModule); }},
        {"create by class id", REGDB_E_READREGDB,
         []
         {
             ComPtr<ITestWidget> widget;
             return CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&widget));
         }},
        {"ProgID lookup", REGDB_E_READREGDB,
         []
         {
             CLSID clsid;
             return CLSIDFromProgID("ZpTest.Widget", &clsid);
         }},
    };
    for (const Case& c : cases)
    {
        EXPECT_HR(c.expected, c.call()) << c.name;
        EXPECT_NE(zp::com::ActivationErrorText().find(m_hive.filename().string()), std::string::npos)
            << c.name << ": " << zp::com::ActivationErrorText();
        // Compared after each call, so a rewrite of the file is blamed on the call that did it,
        // including the one that wanted to write.
        EXPECT_EQ(HiveBytes(), corrupt) << c.name;
    }
}

// A library is loaded once, stays while its objects, factories or server locks live, and then unloads; the
// default call waits (another thread may still be returning from a last Release), delay 0 does not.
TEST_F(ComClassRegistry, LibraryCacheAndUnload)
{
    Register();
    // Empties the cache of unused libraries before counting. The checks then compare with the
    // count taken here, so a library that is still loaded for another reason does not disturb
    // them.
    CoFreeUnusedLibrariesEx(0, 0);
    const std::size_t loadedBefore = zp::com::LoadedLibraryCount();
    ComPtr<ITestWidgetEx> first;
    ComPtr<ITestWidgetEx> second;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&first)));
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&second)));
    EXPECT_EQ(zp::com::LoadedLibraryCount(), loadedBefore + 1) << "one load for both";
    LONG locks = 0;
    EXPECT_HR(S_OK, first->GetLibraryLocks(&locks));
    EXPECT_EQ(locks, 2) << "the library counts its own objects only";

    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_EQ(zp::com::LoadedLibraryCount(), loadedBefore + 1) << "objects alive: stays";
    // Both references must go: the library counts 2 locks, and one remaining object would keep it
    // loaded.
    first = nullptr;
    second = nullptr;

    ComPtr<IClassFactory> factory;
    ASSERT_HR(S_OK,
              CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)));
    // The lock has to outlive the factory that took it. Dropping the factory next leaves the lock
    // as the only thing that holds the library.
    ASSERT_HR(S_OK, factory->LockServer(TRUE));
    factory = nullptr;
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_EQ(zp::com::LoadedLibraryCount(), loadedBefore + 1) << "server lock held: stays";
    // The lock count belongs to the library, so a new factory can undo what the earlier one
    // locked.
    ASSERT_HR(S_OK,
              CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)));
    ASSERT_HR(S_OK, factory->LockServer(FALSE));
    factory = nullptr;

    CoFreeUnusedLibraries();
    // The second call meets a library that the first has already found unused; being asked again
    // must not cut the delay short.
    CoFreeUnusedLibraries();
    EXPECT_EQ(zp::com::LoadedLibraryCount(), loadedBefore + 1)
        << "unused, but within the default delay: stays";
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_EQ(zp::com::LoadedLibraryCount(), loadedBefore) << "nothing alive, no delay: unloaded";
    // Released when the test body ends, before TearDown, so the library can be unloaded there.
    ComPtr<ITestWidget> again;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&again)))
        << "loaded again on demand";
}

// A stand-in for the remoting layer: serves the local widget class for any machine and records the request.
class CLocalWidget final : public zp::com::CUnknownImpl<CLocalWidget, ITestWidget>
{
public:
    // Answers 7 because a fresh widget from the in-process library answers 0; the value shows
    // which of the two made the object.
    HRESULT GetValue(LONG* value) override
    {
        *value = 7;
        return S_OK;
    }
    HRESULT SetValue(LONG) override { return E_NOTIMPL; }
};

// The activator is a plain function without room for state of its own, so it leaves what it was
// asked in these globals for the test to read.
DWORD g_askedContext = 0;
std::string g_askedMachine;

// Copies the machine name, since the pointer belongs to the caller, and accepts a missing server
// description as an empty name. It hands out the class object, not a widget; the instance is made
// from that afterwards.
HRESULT FakeRemoteActivator(REFCLSID, DWORD context, const COSERVERINFO* serverInfo, REFIID iid, void** ppv)
{
    g_askedContext = context;
    g_askedMachine = serverInfo && serverInfo->pwszName ? serverInfo->pwszName : "";
    return zp::com::CClassFactory<CLocalWidget>::GetClassObject(iid, ppv);
}

// Out-of-process contexts go to the installed activator; a named machine skips the in-process registration.
TEST_F(ComClassRegistry, OutOfProcessActivatorHook)
{
    Register();
    zp::com::SetOutOfProcessActivator(&FakeRemoteActivator);
    COSERVERINFO server;
    server.pwszName = "headend-server";
    // The local widget implements the first interface and not the second, which gives a partial
    // success. CO_S_NOTALLINTERFACES is a success code, so a caller has to look at each entry's hr
    // before using its pointer.
    MULTI_QI results[2];
    results[0].pIID = &ITestWidget::kIID;
    results[1].pIID = &ITestEvents::kIID;
    EXPECT_HR(CO_S_NOTALLINTERFACES,
              CoCreateInstanceEx(CLSID_TestWidget, nullptr, CLSCTX_SERVER, &server, 2, results));
    // The request was CLSCTX_SERVER, which also covers in-process servers; the activator is given
    // only the out-of-process part of it.
    EXPECT_EQ(g_askedContext, DWORD(CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER));
    EXPECT_EQ(g_askedMachine, "headend-server");
    ASSERT_HR(S_OK, results[0].hr);
    EXPECT_HR(E_NOINTERFACE, results[1].hr);
    EXPECT_EQ(results[1].pItf, nullptr);
    LONG value = 0;
    EXPECT_HR(S_OK, static_cast<ITestWidget*>(results[0].pItf)->GetValue(&value));
    EXPECT_EQ(value, 7) << "made by the activator, not by the in-process library";
    // A MULTI_QI entry holds a raw reference that the caller must release; the second entry is
    // null and needs nothing.
    results[0].pItf->Release();

    // Without a machine name the in-process registration comes first.
    ComPtr<ITestWidget> local;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_SERVER, IID_PPV_ARGS(&local)));
    EXPECT_HR(S_OK, local->GetValue(&value));
    // A value of 0 means a new widget from the registered library; the activator's widget would
    // have answered 7.
    EXPECT_EQ(value, 0);

    // Takes the hook out again, both for the check below and so that it does not answer requests
    // of later tests.
    zp::com::SetOutOfProcessActivator(nullptr);
    // The widget is still registered in-process, but the context asks for a remote server only, so
    // with no activator there is nobody to serve it. The entry carries the same error as the call.
    EXPECT_HR(REGDB_E_CLASSNOTREG,
              CoCreateInstanceEx(CLSID_TestWidget, nullptr, CLSCTX_REMOTE_SERVER, &server, 1, results));
    EXPECT_HR(REGDB_E_CLASSNOTREG, results[0].hr);
}
} // namespace
