// The managers' stand-ins and their servants.
#include "StandInManagers.h"

#include "ElementStandIns.h"

#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibModems.h"
#include "ElementStandIn.h"
#include "PIMBROOKLib.h"

#include <Ice/Current.h>
#include <Ice/Proxy.h>

#include <sstream>

namespace zp::server::testing
{
namespace
{
namespace B = Zephrin::Brenmarsh;
namespace C = Zephrin::ElementStandIn;

// The two failures add_elements reports: kDatabaseOpen when no path is set or the database can't
// be opened, so no transaction ran, and kDatabaseError when the transaction ended with anything
// but S_OK.
constexpr HRESULT kDatabaseError = static_cast<HRESULT>(0x80044000u);
constexpr HRESULT kDatabaseOpen = static_cast<HRESULT>(0x80044007u);

// Appends each number after a space through a comma fold, so the name "IJBNManagement.AddJBN" with
// 7, 100, 3, 0 becomes "IJBNManagement.AddJBN 7 100 3 0". Tests compare against this exact text,
// so argument order matters.
template <class... A> std::string call_text(const std::string& name, A... args)
{
    std::string text = name;
    ((text += " " + std::to_string(args)), ...);
    return text;
}

// Records the call; its scripted result (S_OK unless told).
HRESULT called(const std::string& operation, const std::string& text)
{
    // Recording comes before the result lookup, so a call scripted to fail still appears in the
    // log. The operation name alone is the key for Script; the text with its arguments is only
    // logged.
    StandInLog::Record(text);
    return StandInLog::Result(operation);
}

// Plain numbers taken from an element inside the transaction, so the hierarchy can be filled after
// the commit without touching persistent objects.
struct ElementEntry
{
    LONG uid;
    LONG parent;
    LONG type;
};

// The new entry also in the hierarchy model when the process reads the model's tree (the test build at
// run time), as the real managers file their elements there.
void model_add(const ElementEntry& e)
{
    if (std::dynamic_pointer_cast<CStandInHierarchy>(element_hierarchy()) || !element_hierarchy())
        return;
    std::shared_ptr<Ice::ObjectPrx> itf;
    if (FAILED(get_interface(SLOT_HIERARCHY_UPDATE, itf)) || !itf)
        return;
    // The answer of Add is discarded: the elements are already committed by now, and a failure
    // here neither undoes them nor reaches the caller.
    const auto update = Ice::uncheckedCast<Zephrin::Pimbrook::IHierarchyUpdatePrx>(itf);
    (void)zp::remote::Modal(
        [&] { return update->Add(get_element_token(), e.uid, e.parent, e.type, 0, 1, 1, 1, 1, 0, ""); });
}

// Runs `make` in an update transaction of its own on the central database; files what it made (uid and
// parent) in the hierarchy stand-in once committed.
template <class F> HRESULT add_elements(const char* label, F make)
{
    std::string path;
    if (read_server_text(kDatabaseValue, path) != 0 || path.empty())
        return kDatabaseOpen;
    DatabasePtr db;
    if (FAILED(open_database(path, false, db)))
        return kDatabaseOpen;
    // Lives outside the transaction body because the entries are needed after the commit.
    std::vector<ElementEntry> made;
    const HRESULT hr = run_transaction(*db, ZP_TX_LABEL(label), zp::objectstore::TransactionKind::Update,
                                       [&](Transaction& tx)
                                       {
                                           // Should the body run again, entries noted by the
                                           // earlier run must not be filed in the hierarchy as
                                           // well.
                                           made.clear();
                                           auto* elements =
                                               tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
                                           // With no collection to insert into, make is never run
                                           // and the list stays empty, so nothing reaches the
                                           // hierarchy either.
                                           if (!elements)
                                           {
                                               tx.Abort();
                                               return;
                                           }
                                           make(tx, path, *elements, made);
                                       });
    close_database(db);
    // Any result other than S_OK, even another success code, becomes kDatabaseError; the hierarchy
    // is left untouched in that case.
    if (hr != S_OK)
        return kDatabaseError;
    // Entries are filed in the order they were made, so a card enters the tree before the ports
    // that name it as parent.
    for (const ElementEntry& e : made)
    {
        standin_hierarchy()->Add(e.uid, e.parent);
        model_add(e);
    }
    return S_OK;
}

// Creates the element, inserts it in the collection under its own UID and notes it for the
// hierarchy. The parent goes only into the noted entry, not into the element. The type comes from
// the virtual get_type, so a modem made at position 0 is noted as virtual.
template <class T, class... A>
T* file_element(Transaction& tx, ElementDictionary& elements, std::vector<ElementEntry>& made, LONG parent,
                A&&... args)
{
    auto* e = tx.New<T>(std::forward<A>(args)...);
    elements.Insert(e->get_uid(), e);
    made.push_back({e->get_uid(), parent, e->get_type()});
    return e;
}

HRESULT add_modem(LONG parent, LONG position, LONG& uid)
{
    return add_elements(
        "add_zda_to_mgr", [&](Transaction& tx, const std::string& path, ElementDictionary& elements,
                              std::vector<ElementEntry>& made)
        { uid = file_element<CStandInModem>(tx, elements, made, parent, path, position)->get_uid(); });
}
} // namespace

// Files a card and its eight ports, each with one plan at revision 1.0, in a single transaction,
// so they are stored together or not at all. The token and viaWizard are only recorded. A scripted
// failure returns before the database is opened, leaving uid at 0.
HRESULT standin_add_jbn(LONG token, LONG parent, LONG slot, LONG viaWizard, LONG& uid)
{
    uid = 0;
    if (const HRESULT hr = called("IJBNManagement.AddJBN",
                                  call_text("IJBNManagement.AddJBN", token, parent, slot, viaWizard));
        FAILED(hr))
        return hr;
    // Held back in a local until the transaction has succeeded, so the caller never receives the
    // UID of a card that was not stored.
    LONG card = 0;
    const HRESULT hr =
        add_elements("add_jbn_to_mgr",
                     [&](Transaction& tx, const std::string& path, ElementDictionary& elements,
                         std::vector<ElementEntry>& made)
                     {
                         // The card must come first: its UID is the parent noted for each port
                         // below.
                         card = file_element<CStandInCard>(tx, elements, made, parent, path, slot)->get_uid();
                         for (LONG n = 1; n <= 8; ++n)
                         {
                             auto* port = file_element<CStandInPort>(tx, elements, made, card, path, n);
                             // The port's list is still empty, so this plan becomes its first and
                             // therefore its current one.
                             port->add_plan(tx, new_standin_plan(tx, 1));
                         }
                     });
    if (SUCCEEDED(hr))
        uid = card;
    return hr;
}

// Records and answers only; no port is created here, since standin_add_jbn files the ports along
// with their card.
HRESULT standin_add_jbn_port(LONG token, LONG hardwareId, LONG parent)
{
    return called("IJBNPortManagement.AddJBNPort",
                  call_text("IJBNPortManagement.AddJBNPort", token, hardwareId, parent));
}

// The log keeps the signed device id while the position is unsigned: -1 is recorded as "-1" but
// filed at position 65535. An id of 0 would give a modem that reports itself as virtual.
HRESULT standin_add_zda(LONG token, LONG parent, SHORT deviceId, LONG viaWizard, LONG& uid)
{
    uid = 0;
    if (const HRESULT hr = called("IZDAManagement.AddZDA",
                                  call_text("IZDAManagement.AddZDA", token, parent, deviceId, viaWizard));
        FAILED(hr))
        return hr;
    // The device id is the modem's IO port, its position (unsigned 16 bits).
    return add_modem(parent, static_cast<USHORT>(deviceId), uid);
}

// The modem is filed under the slave at position 0, which is what makes get_type answer virtual.
// The master is only recorded; its slots are not changed here.
HRESULT standin_add_virtual_zda(LONG token, LONG master, LONG slave, LONG& uid)
{
    uid = 0;
    if (const HRESULT hr = called("IZDAManagement.AddVirtualZDA",
                                  call_text("IZDAManagement.AddVirtualZDA", token, master, slave));
        FAILED(hr))
        return hr;
    return add_modem(slave, 0, uid);
}

HRESULT standin_prune_broadcast_list(LONG token)
{
    return called("IZDAManagement.PruneBroadcastList", call_text("IZDAManagement.PruneBroadcastList", token));
}

// The interface name is part of the operation, so a test can script "IJBNManagement.LockForBackup"
// without affecting the port manager's. No lock state is kept: locking and unlocking merely record
// and answer.
HRESULT standin_lock_for_backup(const std::string& iface, LONG uid)
{
    return called(iface + ".LockForBackup", call_text(iface + ".LockForBackup", uid));
}

HRESULT standin_unlock_for_backup(const std::string& iface, LONG uid)
{
    return called(iface + ".UnlockForBackup", call_text(iface + ".UnlockForBackup", uid));
}

namespace
{
class CJBNManagement final : public B::IJBNManagement
{
public:
    int AddJBN(int token, int parent, int slot, int viaWizard, int& uid, const Ice::Current&) override
    {
        // A local LONG is needed because an int reference cannot bind to a LONG one where the
        // types differ. It is copied back on failure too, when it is 0.
        LONG made = 0;
        const HRESULT hr = standin_add_jbn(token, parent, slot, viaWizard, made);
        uid = made;
        return hr;
    }
    int UnlockForBackup(int uid, const Ice::Current&) override
    {
        return standin_unlock_for_backup("IJBNManagement", uid);
    }
    int LockForBackup(int uid, const Ice::Current&) override
    {
        return standin_lock_for_backup("IJBNManagement", uid);
    }
};

// Each method only records its call and answers the scripted result; the database is not touched.
class CJBNPortManagement final : public B::IJBNPortManagement
{
public:
    int AddJBNPort(int token, int hardwareId, int parent, const Ice::Current&) override
    {
        return standin_add_jbn_port(token, hardwareId, parent);
    }
    int UnlockForBackup(int uid, const Ice::Current&) override
    {
        return standin_unlock_for_backup("IJBNPortManagement", uid);
    }
    int LockForBackup(int uid, const Ice::Current&) override
    {
        return standin_lock_for_backup("IJBNPortManagement", uid);
    }
};

class CZDAManagement final : public B::IZDAManagement
{
public:
    int AddZDA(int token, int parent, short deviceId, int viaWizard, int& uid, const Ice::Current&) override
    {
        LONG made = 0;
        const HRESULT hr = standin_add_zda(token, parent, deviceId, viaWizard, made);
        uid = made;
        return hr;
    }
    int PruneBroadcastList(int token, const Ice::Current&) override
    {
        return standin_prune_broadcast_list(token);
    }
    int AddVirtualZDA(int token, int master, int slave, int& uid, const Ice::Current&) override
    {
        LONG made = 0;
        const HRESULT hr = standin_add_virtual_zda(token, master, slave, made);
        uid = made;
        return hr;
    }
};

// Holds no state of its own: the log, scripts and tree belong to the process, so a Reset through
// one object clears the log for all of them.
class CElementStandInControl final : public C::IElementStandInControl
{
public:
    void Script(std::string operation, int hr, const Ice::Current&) override
    {
        StandInLog::Script(operation, hr);
    }
    C::CallSeq Calls(const Ice::Current&) override { return StandInLog::calls; }
    void Reset(const Ice::Current&) override { StandInLog::Reset(); }
    C::UidSeq Children(int uid, const Ice::Current&) override
    {
        const auto children = standin_hierarchy()->Children(uid);
        return C::UidSeq(children.begin(), children.end());
    }
    void Element(int uid, int& type, int& position, const Ice::Current&) override
    {
        // These values stay when the path can't be read, the database can't be opened or the UID
        // is unknown, so a type of -1 tells the caller that no element was found.
        type = -1;
        position = 0;
        std::string path;
        DatabasePtr db;
        if (read_server_text(kDatabaseValue, path) != 0 || FAILED(open_database(path, true, db)))
            return;
        (void)ZP_READ_TRANSACTION(*db, "standin_element",
                                  [&](Transaction& tx)
                                  {
                                      if (CNetworkElement* e = find_element(tx, uid))
                                      {
                                          type = e->get_type();
                                          position = e->get_position();
                                      }
                                  });
        close_database(db);
    }
};

// The setting is a whitespace-separated list matched by whole, case-sensitive words: "JBNManager
// ZDAManager" leaves out both, whereas a comma would become part of a word.
bool left_out(const char* name)
{
    std::istringstream names(zp::remote::CRemoteRuntime::Setting("Zephrin.ElementStandIns.LeaveOut"));
    for (std::string word; names >> word;)
        if (word == name)
            return true;
    return false;
}

// Which facet serves the interface when the class builds its own too.
enum class StandInFacet
{
    ClassWins,
    StandInWins,
};

// The returned closure checks the leave-out list each time an object is made, not when the map is
// built. It keeps the name and interface as bare pointers, so both must outlive it, as string
// literals do.
template <class Servant>
zp::remote::ObjectMaker maker(const char* name, const char* iface,
                              StandInFacet rule = StandInFacet::ClassWins)
{
    return [name, iface, rule](zp::remote::CObjectFacets& made) -> HRESULT
    {
        if (left_out(name))
            return REGDB_E_CLASSNOTREG;
        if (rule == StandInFacet::StandInWins)
            made.facets[iface] = std::make_shared<Servant>();
        else
            made.facets.try_emplace(iface, std::make_shared<Servant>());
        // Added whichever side won above, so a test can reach the log and scripts through any
        // object made here.
        made.facets["IElementStandInControl"] = std::make_shared<CElementStandInControl>();
        return S_OK;
    };
}

// The stand-in's facets on top of the class's own (the object map's maker, where the class is built).
BrenmarshClass with_maker(const BrenmarshClass& entry, zp::remote::ObjectMaker make)
{
    BrenmarshClass standIn = entry;
    // Captures a copy of the class's maker, so the closure does not depend on the entry passed in.
    standIn.maker = [own = entry.maker, make = std::move(make)](zp::remote::CObjectFacets& made) -> HRESULT
    {
        if (own)
            if (const HRESULT hr = own(made); FAILED(hr))
                return hr;
        return make(made);
    };
    return standIn;
}
} // namespace

// Binds the same functions the servants call, so direct and remote calls leave identical records.
// A manager that is left out keeps its members at their defaults.
ChildManagers standin_child_managers()
{
    ChildManagers managers;
    if (!left_out("JBNManager"))
        managers.add_jbn = standin_add_jbn;
    if (!left_out("ZDAManager"))
    {
        managers.add_zda = standin_add_zda;
        managers.add_virtual_zda = standin_add_virtual_zda;
    }
    return managers;
}

// Returns entries for just the three manager classes, and only if the object map contains them.
// Each is a copy with its registration unchanged and its maker wrapped.
std::vector<BrenmarshClass> element_manager_standins()
{
    std::vector<BrenmarshClass> classes;
    for (const BrenmarshClass& entry : BrenmarshObjectMap())
    {
        if (entry.registration.clsid == CLSID_JBNManager)
            // The core's tests file their cards through the stand-in's AddJBN (stand-in cards and ports,
            // no card driver) and read its recorded backup-lock calls: its IJBNManagement replaces the
            // class's own; the card properties and firmware stay the class's.
            classes.push_back(with_maker(
                entry, maker<CJBNManagement>("JBNManager", "IJBNManagement", StandInFacet::StandInWins)));
        else if (entry.registration.clsid == CLSID_JBNPortManager)
            classes.push_back(
                with_maker(entry, maker<CJBNPortManagement>("JBNPortManager", "IJBNPortManagement")));
        else if (entry.registration.clsid == CLSID_ZDAManager)
            // The same for the modems: the core's tests file theirs through the stand-in's AddZDA and read
            // its recorded pruning; the modem properties and firmware stay the class's.
            classes.push_back(with_maker(
                entry, maker<CZDAManagement>("ZDAManager", "IZDAManagement", StandInFacet::StandInWins)));
    }
    return classes;
}
} // namespace zp::server::testing
