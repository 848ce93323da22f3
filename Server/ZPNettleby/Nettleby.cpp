// The notification server Nettleby: the address book, the mail server settings, e-mail notices and test
// mails (sent over SMTP by CSMTPMailer) and broadcast messages to every connected client. A single-threaded
// side server on the frame: every call runs on the main thread's message loop; notices are sent in order by
// one mail thread.
#include "Server/ZPNettleby/MailQueue.h"
#include "Server/ZPNettleby/NettlebyIds.h"
#include "Server/ZPNettleby/NettlebyRecords.h"
#include "Server/ZPNettleby/SMTPMailer.h"

#include "Server/SideServer/DatabasePath.h"
#include "Server/SideServer/PermissionCheck.h"
#include "Server/SideServer/Ping.h"
#include "Server/SideServer/SideServerFrame.h"
#include "Server/SideServer/SideTransaction.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Interfaces/Slice/CallKey.h"
#include "Log/Log.h"
#include "ObjectStore/Database.h"
#include "ObjectStore/Query.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/ConnectionPointFacet.h"
#include "Remote/Modal.h"

#include "NETTLEBYLib.h"
#include "ZPSecurity.h"

#include <Ice/Current.h>
#include <Ice/Proxy.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zp::nettleby
{
ZP_REGISTER_PERSISTENT(CAddress)
ZP_REGISTER_PERSISTENT(CSMTPAddress)
ZP_REGISTER_PERSISTENT(CAddressCollection)
ZP_REGISTER_PERSISTENT(CMailServerPropertiesData)
ZP_REGISTER_PERSISTENT(CMailSender)
} // namespace zp::nettleby

namespace
{
using namespace zp::server;
using namespace zp::nettleby;
namespace N = Zephrin::Nettleby;
using zp::objectstore::List;
using zp::objectstore::Ref;

// The permission bits asked of CPermissionCheck: the first for sending mail, changing the address
// book and reading or changing the mail settings, the second for SendBroadcast alone.
constexpr std::int32_t kMailBit = 4;
constexpr std::int32_t kBroadcastBit = 8;
constexpr const char* kNoticeSubject = "Event Notification";
constexpr const char* kTestSubject = "Test Email Notification";
constexpr const char* kTestBody = "Test Message";

CDatabasePath g_path(kNotificationDatabaseValue, DatabasePathRule::ReadOnce);
// Set by the BeforePublish step in main and dropped when the open fails or the run ends.
// InTransaction answers for the null case, so new data access should go through it.
std::shared_ptr<zp::objectstore::Database> g_db;
// Shared by the CMessageServer objects of the process. main stops it in the AfterRun step instead
// of leaving that to the destructor at exit.
CMailQueue g_mailQueue;

// Runs the body in a transaction on g_db and passes the code on. With no open database the body
// does not run at all, so callers set their outputs beforehand and hand results out only on
// CALL_OK.
std::int32_t InTransaction(const zp::objectstore::TransactionLabel& label, TransactionKind kind,
                           const SideTransactionBody& body)
{
    if (!g_db)
        return CALL_NO_DATABASE_EXISTS;
    return RunSideTransaction(*g_db, label, kind, body);
}

// ---- The address book --------------------------------------------------------------------------------

struct Entry
{
    // Plain copies of the stored strings, which outlive the transaction ResolveKeys reads them in.
    // The key is kept because SendMessageToRelevantUsers asks the security server by it.
    std::string key;
    std::string label;
    std::string address;
};

// The first entry whose key equals key exactly, and its index in the list; null when none has it.
CSMTPAddress* FindAddress(Transaction& tx, const CAddressCollection& book, const std::string& key,
                          std::int64_t* index = nullptr)
{
    auto* list = tx.Get(book.m_list);
    // An empty book still has a list, just one without values. A book with no list at all counts
    // as a missing collection and is not taken for an empty one.
    if (!list)
        throw CMissingCollection(kAddressRoot);
    std::int64_t i = 0;
    for (const Ref<CAddress>& ref : list->Values())
    {
        // The list refers to the base class. A slot that holds another kind of address gives null
        // here and is passed over.
        auto* address = dynamic_cast<CSMTPAddress*>(tx.Get(ref));
        if (address && address->m_id == key)
        {
            if (index)
                *index = i;
            return address;
        }
        // Counts the skipped slots too, so that index is the position in the list itself. If slot
        // 0 holds another kind and slots 1 and 2 hold "1" and "2", key "2" gives index 2, the slot
        // DeleteAddress erases.
        ++i;
    }
    return nullptr;
}

// Writes the counter as upper-case hexadecimal without leading zeros: 10 gives "A", 255 gives
// "FF". A negative counter is read as unsigned and gives eight digits, which fit the buffer with
// room to spare. FindAddress compares exactly, so the case of the letters matters.
std::string KeyOf(std::int32_t counter)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(counter));
    return text;
}

// The entries of the keys in order (unknown keys left out, a key given twice found twice), in one read-only
// transaction; no call leaves the process while it is open.
std::int32_t ResolveKeys(const N::AddressInfoSeq& keys, int size, std::vector<Entry>& found)
{
    // The smaller of the two counts wins: size 2 with five keys takes the first two, size 9 with
    // five keys takes five. Zero or a negative size takes none, and the test before the cast keeps
    // a negative size from becoming a huge one.
    const std::size_t count =
        std::min<std::size_t>(keys.size(), size > 0 ? static_cast<std::size_t>(size) : 0);
    return InTransaction(ZP_TX_LABEL("TX_FILL_MESSAGE"), TransactionKind::ReadOnly,
                         [&](Transaction& tx)
                         {
                             // Emptied inside the body, so that a second run of it could not add
                             // the same recipients again.
                             found.clear();
                             auto book = tx.Get(RequireRoot<CAddressCollection>(tx, kAddressRoot));
                             for (std::size_t i = 0; i < count; ++i)
                                 if (auto* a = FindAddress(tx, *book, keys[i].bstrUserName))
                                     found.push_back({a->m_id, a->m_label, a->m_smtpAddress});
                             return static_cast<std::int32_t>(CALL_OK);
                         });
}

// A keyed notice: whether its sender had it taken before (true: answered as the first, nothing sent), else
// its number is stored as taken, durably, before the call is answered. CALL_OK, or the database's failure.
std::int32_t TakeKeyedNotice(const zp::callkey::CallKey& key, bool& takenBefore)
{
    // Set outside the transaction as well, since the body does not run when no database is open.
    takenBefore = false;
    return InTransaction(ZP_TX_LABEL("TX_TAKE_KEYED_NOTICE"), TransactionKind::Update,
                         [&](Transaction& tx)
                         {
                             takenBefore = false;
                             const auto found = tx.Select(
                                 zp::objectstore::Query<CMailSender>()
                                     .Where(zp::objectstore::Member(&CMailSender::m_strSender) == key.sender)
                                     .Limit(1));
                             CMailSender* sender = found.empty() ? nullptr : found.front();
                             // Only the highest row of each sender is stored, so the rows of a
                             // sender must rise. With 7 stored, rows 5 and 7 count as taken, while
                             // 8 is new and replaces the 7. A lower row that arrives after a
                             // higher one is therefore treated as a repeat.
                             if (sender && key.row <= sender->m_llLastRow)
                             {
                                 takenBefore = true;
                                 return static_cast<std::int32_t>(CALL_OK);
                             }
                             // The first keyed notice of a sender creates its record, whatever row
                             // it starts with. The assignment below then serves new and known
                             // senders alike.
                             if (!sender)
                             {
                                 sender = tx.New<CMailSender>();
                                 sender->m_strSender = key.sender;
                             }
                             sender->m_llLastRow = key.row;
                             return static_cast<std::int32_t>(CALL_OK);
                         });
}

// Serves the address book. The calls that deliver entries ask for a session only, the ones that
// change the book ask for the mail bit. The methods return S_OK for the call itself and put the
// outcome in returnCode, so a refusal shows only there.
class CAddressListServer final : public N::IAddressListServer
{
public:
    explicit CAddressListServer(std::shared_ptr<CPermissionCheck> check) : m_check(std::move(check)) {}

    // Answers CALL_IGNORED with size 0 whatever the arguments are, and consults neither the token
    // nor the database. GetFullAddressList is the call that delivers the entries.
    int GetAddressList(int, int, int& size, N::AddressInfoSeq&, int& returnCode, const Ice::Current&) override
    {
        size = 0;
        returnCode = CALL_IGNORED;
        return S_OK;
    }

    // Lets a caller with a fixed buffer work in two steps: when addressListSize is too small it
    // gets the needed count and no entries, and can ask again with that count.
    int GetFullAddressList(int token, int addressListSize, int lengthIn, int& length,
                           N::FullAddressSeq& fullAddress, int& requiredSize, int& returnCode,
                           const Ice::Current&) override
    {
        // On a refusal or a database failure the caller gets its own length back; only the two
        // outcomes handled at the end replace it.
        length = lengthIn;
        requiredSize = 0;
        returnCode = ReturnCodeOf(m_check->CheckSession(token, kFramePermissionRule));
        if (returnCode != CALL_OK)
            return S_OK;
        N::FullAddressSeq entries;
        std::int32_t required = 0;
        returnCode = InTransaction(ZP_TX_LABEL("TX_GET_ADDRESS_LIST"), TransactionKind::Update,
                                   [&](Transaction& tx)
                                   {
                                       entries.clear();
                                       auto book = tx.Get(RequireRoot<CAddressCollection>(tx, kAddressRoot));
                                       auto* list = tx.Get(book->m_list);
                                       if (!list)
                                           throw CMissingCollection(kAddressRoot);
                                       const auto refs = list->Values();
                                       // With 12 slots and an addressListSize of 10 the answer is
                                       // CALL_BUFFER_TOO_SMALL, with requiredSize 12 and length 0.
                                       // A size of exactly 12 is enough. All slots are counted
                                       // here, before those of another kind are left out.
                                       required = static_cast<std::int32_t>(refs.size());
                                       if (required > addressListSize)
                                           return static_cast<std::int32_t>(CALL_BUFFER_TOO_SMALL);
                                       for (const auto& ref : refs)
                                           if (auto* a = dynamic_cast<CSMTPAddress*>(tx.Get(ref)))
                                               entries.push_back({{a->m_id}, {a->m_label, a->m_smtpAddress}});
                                       return static_cast<std::int32_t>(CALL_OK);
                                   });
        if (returnCode == CALL_OK)
        {
            // Moved only after the transaction has succeeded, so fullAddress stays untouched in
            // the other outcomes. Both counts then give the entries delivered, not the slots in
            // the list.
            fullAddress = std::move(entries);
            length = requiredSize = static_cast<int>(fullAddress.size());
        }
        else if (returnCode == CALL_BUFFER_TOO_SMALL)
        {
            length = 0;
            requiredSize = required;
        }
        return S_OK;
    }

    // Appends an entry under a key made from the book's counter. The counter moves on in the
    // transaction that stores the entry, so the two changes belong together. Labels and addresses
    // are not compared with those present: the same address added twice gets two keys.
    int AddAddress(int token, N::ADDRESS_PROPERTIES properties, N::ADDRESS_INFO& info, int& returnCode,
                   const Ice::Current&) override
    {
        returnCode = ReturnCodeOf(m_check->Check(token, kMailBit, kFramePermissionRule));
        if (returnCode != CALL_OK)
            return S_OK;
        std::string key;
        returnCode = InTransaction(ZP_TX_LABEL("TX_ADD_ADDRESS"), TransactionKind::Update,
                                   [&](Transaction& tx)
                                   {
                                       auto book = tx.Get(RequireRoot<CAddressCollection>(tx, kAddressRoot));
                                       auto* list = tx.Get(book->m_list);
                                       if (!list)
                                           throw CMissingCollection(kAddressRoot);
                                       key = KeyOf(book->m_nextId);
                                       // Adds as unsigned because signed overflow is undefined in
                                       // C++. The counter 2147483647 becomes -2147483648, which
                                       // KeyOf writes as "80000000".
                                       book->m_nextId = static_cast<std::int32_t>(
                                           static_cast<std::uint32_t>(book->m_nextId) + 1u);
                                       auto* entry = tx.New<CSMTPAddress>();
                                       entry->m_id = key;
                                       entry->m_label = properties.bstrLabel;
                                       entry->m_smtpAddress = properties.bstrSMTPAddress;
                                       list->InsertLast(Ref<CAddress>(entry));
                                       return static_cast<std::int32_t>(CALL_OK);
                                   });
        // The key leaves the server only when the entry is stored; otherwise info stays as it was.
        if (returnCode == CALL_OK)
            info.bstrUserName = key;
        return S_OK;
    }

    // Finds the entry and its slot in one walk, then changes list and entry in the same
    // transaction. An unknown key gives CALL_NO_ADDRESS_EXISTS and changes nothing.
    int DeleteAddress(int token, N::ADDRESS_INFO info, int& returnCode, const Ice::Current&) override
    {
        returnCode = ReturnCodeOf(m_check->Check(token, kMailBit, kFramePermissionRule));
        if (returnCode != CALL_OK)
            return S_OK;
        returnCode = InTransaction(ZP_TX_LABEL("TX_DELETE_ADDRESS"), TransactionKind::Update,
                                   [&](Transaction& tx)
                                   {
                                       auto book = tx.Get(RequireRoot<CAddressCollection>(tx, kAddressRoot));
                                       std::int64_t index = 0;
                                       auto* entry = FindAddress(tx, *book, info.bstrUserName, &index);
                                       if (!entry)
                                           return static_cast<std::int32_t>(CALL_NO_ADDRESS_EXISTS);
                                       // Only this entry leaves the list: rebuild it without the one slot.
                                       auto* list = tx.Get(book->m_list);
                                       // A copy of the references, which is why the list can be
                                       // cleared before it is filled again. The order is kept:
                                       // deleting "2" from "1", "2", "3" leaves "1", "3".
                                       auto refs = list->Values();
                                       refs.erase(refs.begin() + index);
                                       list->Clear();
                                       for (const auto& ref : refs)
                                           list->InsertLast(ref);
                                       // Comes last, when the list no longer refers to the entry.
                                       tx.Delete(entry);
                                       return static_cast<std::int32_t>(CALL_OK);
                                   });
        return S_OK;
    }

    // Replaces label and address together, so an empty string in properties overwrites a stored
    // value. The key and the place in the list stay, and keys that clients hold go on working.
    int SetAddressProperties(int token, N::ADDRESS_INFO info, N::ADDRESS_PROPERTIES properties,
                             int& returnCode, const Ice::Current&) override
    {
        returnCode = ReturnCodeOf(m_check->Check(token, kMailBit, kFramePermissionRule));
        if (returnCode != CALL_OK)
            return S_OK;
        returnCode = InTransaction(ZP_TX_LABEL("TX_SET_ADDRESS"), TransactionKind::Update,
                                   [&](Transaction& tx)
                                   {
                                       auto book = tx.Get(RequireRoot<CAddressCollection>(tx, kAddressRoot));
                                       auto* entry = FindAddress(tx, *book, info.bstrUserName);
                                       if (!entry)
                                           return static_cast<std::int32_t>(CALL_NO_ADDRESS_EXISTS);
                                       entry->m_label = properties.bstrLabel;
                                       entry->m_smtpAddress = properties.bstrSMTPAddress;
                                       return static_cast<std::int32_t>(CALL_OK);
                                   });
        return S_OK;
    }

    int GetAddressProperties(int token, N::ADDRESS_INFO info, N::ADDRESS_PROPERTIES& properties,
                             int& returnCode, const Ice::Current&) override
    {
        returnCode = ReturnCodeOf(m_check->CheckSession(token, kFramePermissionRule));
        if (returnCode != CALL_OK)
            return S_OK;
        // Receives copies of the strings while the transaction is open. The caller's properties
        // are written only on CALL_OK.
        N::ADDRESS_PROPERTIES found;
        returnCode = InTransaction(ZP_TX_LABEL("TX_GET_ADDRESS"), TransactionKind::ReadOnly,
                                   [&](Transaction& tx)
                                   {
                                       auto book = tx.Get(RequireRoot<CAddressCollection>(tx, kAddressRoot));
                                       auto* entry = FindAddress(tx, *book, info.bstrUserName);
                                       if (!entry)
                                           return static_cast<std::int32_t>(CALL_NO_ADDRESS_EXISTS);
                                       found = {entry->m_label, entry->m_smtpAddress};
                                       return static_cast<std::int32_t>(CALL_OK);
                                   });
        if (returnCode == CALL_OK)
            properties = found;
        return S_OK;
    }

private:
    std::shared_ptr<CPermissionCheck> m_check;
};

// ---- The mail server settings ------------------------------------------------------------------------

struct MailSettings
{
    std::string server;
    std::string domain;
    // 25 is the standard SMTP port; a successful ReadMailSettings replaces it with the stored one.
    std::int32_t port = 25;
};

// Reads the three values in one transaction, so they belong together even if the settings are
// changed shortly before or after.
std::int32_t ReadMailSettings(MailSettings& settings)
{
    return InTransaction(ZP_TX_LABEL("TX_GET_PROPERTIES"), TransactionKind::ReadOnly,
                         [&](Transaction& tx)
                         {
                             auto data =
                                 tx.Get(RequireRoot<CMailServerPropertiesData>(tx, kMailSettingsRoot));
                             settings = {data->m_mailServer, data->m_domain, data->m_port};
                             return static_cast<std::int32_t>(CALL_OK);
                         });
}

// Reads and stores the mail server settings. Unlike in the address book, reading needs the mail
// bit too. A change needs no restart, since PrepareMailer reads the settings anew for each mail;
// only the sender address in g_identity stays as first made.
class CMailServerProperties final : public N::IMailServerProperties
{
public:
    explicit CMailServerProperties(std::shared_ptr<CPermissionCheck> check) : m_check(std::move(check)) {}

    int GetProperties(int token, N::MAIL_SERVER_PROPERTIES& properties, int& returnCode,
                      const Ice::Current&) override
    {
        returnCode = ReturnCodeOf(m_check->Check(token, kMailBit, kFramePermissionRule));
        if (returnCode != CALL_OK)
            return S_OK;
        MailSettings settings;
        returnCode = ReadMailSettings(settings);
        if (returnCode == CALL_OK)
            properties = {settings.server, settings.domain, static_cast<short>(settings.port)};
        return S_OK;
    }

    int SetProperties(int token, N::MAIL_SERVER_PROPERTIES properties, int& returnCode,
                      const Ice::Current&) override
    {
        returnCode = ReturnCodeOf(m_check->Check(token, kMailBit, kFramePermissionRule));
        if (returnCode != CALL_OK)
            return S_OK;
        // Writes into the settings object that CreateNotificationDatabase has stored under the
        // root; it does not create one.
        returnCode = InTransaction(ZP_TX_LABEL("TX_SET_PROPERTIES"), TransactionKind::Update,
                                   [&](Transaction& tx)
                                   {
                                       auto data = tx.Get(
                                           RequireRoot<CMailServerPropertiesData>(tx, kMailSettingsRoot));
                                       data->m_mailServer = properties.bstrMailServer;
                                       data->m_domain = properties.bstrDomain;
                                       data->m_port = properties.iPort; // sign-extended
                                       return static_cast<std::int32_t>(CALL_OK);
                                   });
        return S_OK;
    }

private:
    std::shared_ptr<CPermissionCheck> m_check;
};

// ---- The message server ------------------------------------------------------------------------------

// Fixed by the first mail of the process; apartment thread only.
struct MailIdentity
{
    // Turns true once and stays so. A domain changed later still reaches the mailer through
    // SetDomain, while the sender address keeps the first domain until the process ends.
    bool set = false;
    std::string hostName;
    std::string sender;
};
MailIdentity g_identity;

// Looks under kServerKey for a positive number, first as a DWORD, then as text, and gives fallback
// for anything else. The registry is read for each mail, so a changed value counts from the next
// mail on.
long TimeoutSetting(const char* name, long fallback)
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kServerKey, KEY_QUERY_VALUE, key) != ERROR_SUCCESS)
        return fallback;
    if (const auto value = key.ReadDword(name); value && *value > 0)
        return static_cast<long>(*value);
    if (const auto text = key.ReadString(name))
    {
        char* end = nullptr;
        // strtol stops at the first character it cannot use, so "45s" gives 45. For "abc" end
        // stays at the start of the text, and "0" or "-5" are not positive; these give fallback.
        const long value = std::strtol(text->c_str(), &end, 10);
        if (end != text->c_str() && value > 0)
            return value;
    }
    return fallback;
}

// Sets the mail settings, the identity and the notice subject on the mailer; false when the settings cannot
// be read (the mailer keeps its earlier values then).
bool PrepareMailer(CSMTPMailer& mailer)
{
    MailSettings settings;
    // Done before the first setter, so a failure cannot leave the mailer half changed. QueueNotice
    // then drops the notice, while SendTestMessage goes on with what the mailer held before.
    if (const std::int32_t code = ReadMailSettings(settings); code != CALL_OK)
    {
        zp::log::Write(zp::log::Level::Error, "mail", "The mail server settings cannot be read (code %d)",
                       static_cast<int>(code));
        return false;
    }
    mailer.SetMailServer(settings.server);
    mailer.SetDomain(settings.domain);
    mailer.SetPort(settings.port);
    mailer.SetTimeouts(TimeoutSetting(kMailConnectTimeoutValue, kDefaultConnectTimeout),
                       TimeoutSetting(kMailTransferTimeoutValue, kDefaultTransferTimeout));
    // A stored domain is put after "donotreply@". For an empty one the mailer's own Domain() is
    // used, so SetDomain has to run before this block.
    if (!g_identity.set)
    {
        g_identity.hostName = ComputerName();
        g_identity.sender = "donotreply@" + (settings.domain.empty() ? mailer.Domain() : settings.domain);
        g_identity.set = true;
    }
    mailer.SetHostName(g_identity.hostName);
    mailer.SetSender(g_identity.sender);
    // The mailer may still carry the subject of a test mail. SendTestMessage sets its own subject
    // after calling this method; the other way round it would be lost here.
    mailer.SetSubject(kNoticeSubject);
    return true;
}

// Mails notices to entries of the address book. Both notice calls end in QueueNotice and leave the
// sending to the mail thread, while SendTestMessage waits for its send and reports how it went.
// Each object reuses one mailer without a lock, because its calls run on the apartment thread.
class CMessageServer final : public N::IMessageServer
{
public:
    explicit CMessageServer(std::shared_ptr<CPermissionCheck> check) : m_check(std::move(check)) {}

    // Once permission is given the answer is CALL_OK, which means accepted, not delivered.
    // Unreadable recipients or settings and failed sends are only logged, and keys not in the book
    // are left out without a word.
    int SendMessage(int token, int size, N::AddressInfoSeq keys, std::string message, int& result,
                    const Ice::Current&) override
    {
        result = ReturnCodeOf(m_check->Check(token, kMailBit, kFramePermissionRule));
        if (result != CALL_OK)
            return S_OK;
        std::vector<Entry> entries;
        if (const std::int32_t code = ResolveKeys(keys, size, entries); code != CALL_OK)
            zp::log::Write(zp::log::Level::Error, "mail", "The recipients cannot be read (code %d)", code);
        QueueNotice(entries, message);
        result = CALL_OK;
        return S_OK;
    }

    // Sends to the address given, which need not be in the book, and does not use the mail queue.
    // The caller learns of a failed send through CALL_SEND_ERROR.
    int SendTestMessage(int token, N::ADDRESS_PROPERTIES properties, int& returnCode,
                        const Ice::Current&) override
    {
        returnCode = ReturnCodeOf(m_check->Check(token, kMailBit, kFramePermissionRule));
        if (returnCode != CALL_OK)
            return S_OK;
        (void)PrepareMailer(m_mailer); // unreadable settings: the earlier values are used
        // The mailer still holds the recipients of its last mail; without this line they would get
        // the test mail too.
        m_mailer.ClearRecipients();
        m_mailer.AddRecipient(properties.bstrLabel, properties.bstrSMTPAddress);
        m_mailer.SetSubject(kTestSubject);
        m_mailer.SetBody(kTestBody);
        // The send waits on the mail server on a call thread while the apartment serves other calls.
        const CSMTPMailer mail = m_mailer;
        // Filled while Modal runs and read only after it has returned. The send uses the copy made
        // above, because a call served during the wait may rewrite m_mailer.
        SendResult sent;
        (void)zp::remote::Modal(
            [&]
            {
                sent = mail.Send();
                return S_OK;
            });
        for (const std::string& skipped : sent.skipped)
            zp::log::Write(zp::log::Level::Warning, "mail", "Test mail: %s", skipped.c_str());
        if (!sent.sent)
        {
            zp::log::Write(zp::log::Level::Warning, "mail", "The test mail could not be sent: %s",
                           sent.error.c_str());
            returnCode = CALL_SEND_ERROR;
        }
        return S_OK;
    }

    // Goes through fixed steps: check the caller, take the key, resolve the recipients, leave out
    // those the unit is hidden from, queue the rest. A repeated key ends the call after the second
    // step, with the same CALL_OK as the first time.
    int SendMessageToRelevantUsers(int qnbUID, int token, int size, N::AddressInfoSeq keys,
                                   std::string message, int& result, const Ice::Current& current) override
    {
        // Only the central server mails a unit's notice: its certificate or its service session.
        result = ReturnCodeOf(m_check->CheckSiteCaller(token, "SendMessageToRelevantUsers"));
        if (result != CALL_OK)
            return S_OK;
        // A row of the central server's outbox sent again after its restart is answered as the first time
        // and mails nothing. Taken before the mail is prepared, so that a repeat arriving during the
        // security server's questions below finds it taken.
        if (const auto key = zp::callkey::key_of(current.ctx); key.keyed())
        {
            // Without the record the notice is mailed as an unkeyed one: twice rather than never.
            bool takenBefore = false;
            if (const std::int32_t code = TakeKeyedNotice(key, takenBefore); code != CALL_OK)
                zp::log::Write(zp::log::Level::Error, "mail",
                               "A keyed notice's record cannot be stored (code %d); it is mailed unkeyed",
                               code);
            if (takenBefore)
            {
                result = CALL_OK;
                return S_OK;
            }
        }
        // The keys are resolved first and the security server asked afterwards, with no transaction open.
        std::vector<Entry> entries;
        if (const std::int32_t code = ResolveKeys(keys, size, entries); code != CALL_OK)
            zp::log::Write(zp::log::Level::Error, "mail", "The recipients cannot be read (code %d)", code);
        // Asks once for each recipient, and other calls may be served during each wait. m_mailer
        // is not touched until QueueNotice, so those calls cannot mix their mail with this one.
        std::erase_if(entries, [&](const Entry& e) { return HiddenFor(token, e.key, qnbUID); });
        QueueNotice(entries, message);
        result = CALL_OK;
        return S_OK;
    }

private:
    // True only when the security server answers CALL_QNB_HIDDEN. If its object cannot be created
    // the answer is false, and the recipient stays on the list. The object is requested anew for
    // each question.
    static bool HiddenFor(int token, const std::string& user, int qnbUID)
    {
        zp::remote::RemoteQI qi{"ISecurityAdmin", nullptr, E_NOINTERFACE};
        std::shared_ptr<zp::remote::CRemoteObject> object;
        if (FAILED(zp::remote::CreateInstanceEx(CLSID_SecurityAdmin, {}, 1, &qi, &object)) || FAILED(qi.hr) ||
            !qi.itf)
            return false;
        // uncheckedCast does not ask the remote side for the type; the interface was already
        // requested by name through qi.
        auto admin = Ice::uncheckedCast<Zephrin::Security::ISecurityAdminPrx>(qi.itf);
        // Given a value because the result of Modal is dropped: when the call fails, the
        // comparison below still reads a defined number.
        int code = 0;
        (void)zp::remote::Modal([&] { return admin->IsQNBHiddenForUser(token, user, qnbUID, code); });
        return code == CALL_QNB_HIDDEN;
    }

    // Builds the mail in m_mailer and queues it. There is no Modal wait between PrepareMailer and
    // Enqueue, so no other call on the apartment thread finds the mailer half filled.
    void QueueNotice(const std::vector<Entry>& entries, const std::string& message)
    {
        // An empty list is an ordinary case, with unknown keys or with the unit hidden from all
        // recipients. It returns before the settings are read.
        if (entries.empty())
            return;
        if (!PrepareMailer(m_mailer))
            return;
        m_mailer.ClearRecipients();
        m_mailer.SetBody(message);
        for (const Entry& e : entries)
            m_mailer.AddRecipient(e.label, e.address);
        // The queue holds its own copy, so the next notice can reuse m_mailer while this one still
        // waits to be sent.
        g_mailQueue.Enqueue(m_mailer);
    }

    std::shared_ptr<CPermissionCheck> m_check;
    CSMTPMailer m_mailer;
};

// ---- Broadcast messages ------------------------------------------------------------------------------

// The live BroadcastMessage objects by a number of their own; the set holds their points, not the objects.
std::mutex g_broadcastMutex;
// MakeBroadcast adds to the map and the destroyed handler of the object removes from it. The
// pointers are shared, so SendBroadcast can finish with a point whose object has just been
// destroyed.
std::map<long, std::shared_ptr<zp::remote::CConnectionPointFacet>> g_broadcastObjects;
// Raised before use, so the first object gets number 1. The numbers of destroyed objects are not
// given out again.
long g_nextBroadcastObject = 0;

// Passes one message to the clients connected to the live BroadcastMessage objects, the caller's
// own object included.
class CBroadcastMessage final : public N::IBroadcastMessage
{
public:
    explicit CBroadcastMessage(std::shared_ptr<CPermissionCheck> check) : m_check(std::move(check)) {}

    int SendBroadcast(int token, std::string message, int& result, const Ice::Current&) override
    {
        result = ReturnCodeOf(m_check->Check(token, kBroadcastBit, kFramePermissionRule));
        if (result != CALL_OK)
            return S_OK;
        // The sender is the session's user, written by the server: a client cannot post in another's name.
        const std::string sender = m_check->SessionUser(token);
        // Without a user name the message could not say who sent it, so it is refused even though
        // the permission check has passed.
        if (sender.empty())
        {
            result = CALL_NO_PERMISSION;
            return S_OK;
        }
        // Sender "operator" and message "Test" give "Broadcast message sent by operator ", then an
        // empty line, then "Test".
        message = "Broadcast message sent by " + sender + " \n\n" + message;
        std::vector<std::shared_ptr<zp::remote::CConnectionPointFacet>> points;
        {
            // Only the copying happens under the lock. Fire calls out to clients, and creating or
            // destroying a broadcast object meanwhile needs the same mutex, which a thread must
            // not lock a second time.
            std::lock_guard lock(g_broadcastMutex);
            for (const auto& [id, p] : g_broadcastObjects)
                points.push_back(p);
        }
        // The results are dropped: the caller gets CALL_OK even when no client is listening.
        for (const auto& p : points)
            (void)p->Fire<N::IMessageOutPrx>([&](const auto& sink) { return sink->SendMessage(message); });
        result = CALL_OK;
        return S_OK;
    }

private:
    std::shared_ptr<CPermissionCheck> m_check;
};

// Answers a client's ping through SidePing. With connection points it also hands over a callback
// that pings the connected clients in turn; MakeBroadcast passes such points, PlainMaker does not.
template <class Owner> class CPing final : public N::IZephrinPingNS
{
public:
    explicit CPing(std::shared_ptr<zp::remote::CConnectionPointFacet> points = {})
        : m_points(std::move(points))
    {
    }
    int Ping(const Ice::Current&) override
    {
        if (!m_points)
            return SidePing();
        return SidePing(
            [this]
            { (void)m_points->Fire<N::IMessageOutPrx>([](const auto& sink) { return sink->Ping(); }); });
    }

private:
    std::shared_ptr<zp::remote::CConnectionPointFacet> m_points;
};

// Gives a maker for objects with one interface and a ping. The returned function keeps the pointer
// facet and runs whenever an object is created, so the text must last as long as the maker, as the
// literals in main do.
template <class Servant> zp::remote::ObjectMaker PlainMaker(const char* facet)
{
    return [facet](zp::remote::CObjectFacets& made)
    {
        // Made inside the maker, so each object has a permission check of its own.
        auto check = std::make_shared<CPermissionCheck>();
        made.facets[facet] = std::make_shared<Servant>(check);
        made.facets["IZephrinPingNS"] = std::make_shared<CPing<Servant>>();
        // The lambda is mutable because reset changes the captured pointer. This gives up only the
        // handler's reference; the servant holds its own.
        made.destroyed = [check]() mutable { check.reset(); };
        return S_OK;
    };
}

// Builds a broadcast object around one connection point facet with three uses: clients connect to
// it, the ping servant calls back through it, and SendBroadcast finds it in g_broadcastObjects.
HRESULT MakeBroadcast(zp::remote::CObjectFacets& made)
{
    auto check = std::make_shared<CPermissionCheck>();
    auto points = std::make_shared<zp::remote::CConnectionPointFacet>();
    points->AddPoint<N::IMessageOutPrx>();
    points->AddTo(made);
    made.facets["IBroadcastMessage"] = std::make_shared<CBroadcastMessage>(check);
    made.facets["IZephrinPingNS"] = std::make_shared<CPing<CBroadcastMessage>>(points);
    long id = 0;
    {
        // Covers the counter and the map together, so two objects created at once cannot get the
        // same number.
        std::lock_guard lock(g_broadcastMutex);
        id = ++g_nextBroadcastObject;
        g_broadcastObjects[id] = points;
    }
    made.destroyed = [check, id]() mutable
    {
        {
            // Without the erase the map would keep the points of a destroyed object, and later
            // broadcasts would still fire at them. The inner block frees the mutex before the
            // check is released.
            std::lock_guard lock(g_broadcastMutex);
            g_broadcastObjects.erase(id);
        }
        check.reset();
    };
    return S_OK;
}

// Runs for the kDbInit switch. It stores both roots that the RequireRoot calls above ask for, so
// the servants can work on a new database at once.
HRESULT CreateNotificationDatabase()
{
    return CreateSideDatabase(
        ReadServerValue(kNotificationDatabaseValue), 1, ZP_TX_LABEL("TX_CREATE_DATABASE"),
        [](Transaction& tx)
        {
            (void)tx.CreateRoot(kAddressRoot);
            (void)tx.CreateRoot(kMailSettingsRoot);
            // Stored even though nobody has configured it yet, because GetProperties and
            // SetProperties expect the object to be there.
            tx.SetRoot(kMailSettingsRoot,
                       Ref<CMailServerPropertiesData>(tx.New<CMailServerPropertiesData>()));
            auto* book = tx.New<CAddressCollection>();
            // Attached although it has no entries: FindAddress and AddAddress throw
            // CMissingCollection for a book without a list.
            book->m_list = Ref<List<Ref<CAddress>>>(tx.New<List<Ref<CAddress>>>(100));
            // The first address added gets the key "1".
            book->m_nextId = 1;
            tx.SetRoot(kAddressRoot, Ref<CAddressCollection>(book));
        },
        false);
}

// The texts live as long as the process: the registration keeps views of them.
zp::com::ClassRegistration Registration(const CLSID& clsid, const char* description, const char* progId,
                                        const char* versionIndependent, bool programmable)
{
    return {.clsid = clsid,
            .description = description,
            .progId = progId,
            .versionIndependentProgId = versionIndependent,
            .typeLib = kNettlebyLibId,
            .programmable = programmable};
}
} // namespace

// Describes the four classes, gives the frame its three steps and hands over to Run. The steps
// have to be set before Run, since that call returns only with the exit code.
int main(int argc, char* argv[])
{
    SideServerDescription description;
    description.variant = SideServerVariant::Nettleby;
    // m_mailer and g_identity have no locks and rely on this model; with several call threads they
    // would need them.
    description.apartment = zp::remote::ApartmentModel::SingleThreaded;
    description.appId = {kNettlebyAppId, "Nettleby", {}};
    description.typeLib = {kNettlebyLibId, "1.0", "Nettleby 1.0 Type Library"};
    // Pairs each registration with the maker of its objects. The literal given to PlainMaker
    // becomes the key in made.facets, next to the ping that each object also gets.
    description.classes = {
        {Registration(CLSID_BroadcastMessage, "BroadcastMessage Class", "BroadcastMessage.BroadcastMessage.1",
                      "BroadcastMessage.BroadcastMessage", false),
         MakeBroadcast},
        {Registration(CLSID_AddressListServer, "AddressListServer Class",
                      "AddressListServer.AddressListServer.1", "AddressListServer.AddressListServer", true),
         PlainMaker<CAddressListServer>("IAddressListServer")},
        {Registration(CLSID_NettlebyMessageServer, "MessageServer Class", "MessageServer.MessageServer.1",
                      "MessageServer.MessageServer", false),
         PlainMaker<CMessageServer>("IMessageServer")},
        {Registration(CLSID_MailServerProperties, "MailServerProperties Class",
                      "MailServerProperties.MailServerProperties.1",
                      "MailServerProperties.MailServerProperties", false),
         PlainMaker<CMailServerProperties>("IMailServerProperties")},
    };

    CSideServerFrame frame(std::move(description));
    frame.OnSwitch(kDbInit, [](const ScannedSwitch&) { return CreateNotificationDatabase(); });
    frame.BeforePublish(
        []
        {
            // The one database of the process, open before any class is published.
            std::string error;
            const std::string path = g_path.Get();
            // An empty path fails with E_INVALIDARG and no attempt to open; error then stays empty
            // in the log entry.
            const HRESULT hr = path.empty() ? E_INVALIDARG
                                            : zp::objectstore::Database::Open(
                                                  path, zp::objectstore::OpenMode::Update, g_db, {}, &error);
            if (FAILED(hr))
            {
                zp::log::Write(zp::log::Level::Error, "database",
                               "The notification database \"%s\" cannot be opened: %s", path.c_str(),
                               error.c_str());
                // InTransaction tests for null, so this makes later calls answer
                // CALL_NO_DATABASE_EXISTS.
                g_db.reset();
            }
            return hr;
        });
    frame.AfterRun(
        []
        {
            // Blocks until each queued mail is sent or has failed, so the end of the process can
            // wait on the mail server. The test below covers a database that was not opened.
            g_mailQueue.Stop();
            if (g_db)
                g_db->Close();
            g_db.reset();
        });
    return frame.Run(argc, argv);
}
