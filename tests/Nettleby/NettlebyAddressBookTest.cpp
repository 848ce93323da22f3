// The notification server through IceGrid: its start-up and database, the address book and the mail
// settings.
#include "NettlebySite.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Server/ZPNettleby/NettlebyIds.h"

#include "Registry/RegistryKey.h"
#include "ZpTesting.h"

#include <string>
#include <vector>

namespace zp::nettleby::test
{
namespace
{
using zp::remote::test::RunCommand;

using NettlebyAddressBookTest = NettlebyTest;

// Takes the keys in list order, so one comparison checks both which entries are there and their
// order.
std::vector<std::string> Keys(const N::FullAddressSeq& seq)
{
    std::vector<std::string> keys;
    for (const auto& e : seq)
        keys.push_back(e.addressInfo.bstrUserName);
    return keys;
}

// The outputs of one GetFullAddressList call. The numbers start at -1, so a count the call left
// unwritten cannot pass for an expected 0.
struct FullList
{
    int length = -1, required = -1, rc = -1;
    N::FullAddressSeq entries;
};

// Asks for the whole book with room for size entries. Only the call itself is checked here; the
// caller judges f.rc, because a refusal or a short buffer also comes back as S_OK.
FullList Full(const std::shared_ptr<N::IAddressListServerPrx>& book, int size, int token = kAdmin)
{
    FullList f;
    EXPECT_EQ(S_OK, book->GetFullAddressList(token, size, 0, f.length, f.entries, f.required, f.rc));
    return f;
}

// Follows one counter through a deletion and through both places where hexadecimal differs from
// decimal: the tenth key and the sixteenth.
TEST_F(NettlebyAddressBookTest, KeysAreHexCountersThatNeverComeBack)
{
    EXPECT_EQ("1", Add("one", "1@example.test"));
    EXPECT_EQ("2", Add("two", "2@example.test"));
    EXPECT_EQ("3", Add("three", "3@example.test"));
    int rc = -1;
    EXPECT_EQ(S_OK, Book()->DeleteAddress(kAdmin, {"2"}, rc));
    EXPECT_EQ(CALL_OK, rc);
    // Key 2 is free and only two entries are left, yet the next key is 4: it comes neither from
    // the first gap nor from the number of entries.
    EXPECT_EQ("4", Add("four", "4@example.test"));
    // These five take keys 5 to 9, so the next addition is the tenth.
    for (int i = 5; i < 10; ++i)
        Add("n", "n@example.test");
    EXPECT_EQ("A", Add("ten", "10@example.test"));
    // Keys are compared exactly: "a" is not "A".
    N::ADDRESS_PROPERTIES props{"untouched", "untouched"};
    EXPECT_EQ(S_OK, Book()->GetAddressProperties(kAdmin, {"a"}, props, rc));
    EXPECT_EQ(CALL_NO_ADDRESS_EXISTS, rc);
    EXPECT_EQ("", props.bstrLabel); // nothing written: the reply carries empty texts
    EXPECT_EQ(S_OK, Book()->GetAddressProperties(kAdmin, {"A"}, props, rc));
    EXPECT_EQ(CALL_OK, rc);
    EXPECT_EQ("ten", props.bstrLabel);
    EXPECT_EQ("10@example.test", props.bstrSMTPAddress);
    // These five take B to F, so the sixteenth key is 0x10, written "10" without prefix or
    // padding.
    for (int i = 11; i < 16; ++i)
        Add("n", "n@example.test");
    EXPECT_EQ("10", Add("sixteen", "16@example.test"));
}

TEST_F(NettlebyAddressBookTest, FullListFollowsTheBufferProtocol)
{
    auto book = Book();
    // An empty book is a success with nothing required, even though the buffer has room for 100.
    auto f = Full(book, 100);
    EXPECT_EQ(0, f.length);
    EXPECT_EQ(0, f.required);
    EXPECT_EQ(CALL_OK, f.rc);
    for (int i = 1; i <= 5; ++i)
        Add("label " + std::to_string(i), std::to_string(i) + "@example.test");
    // Room for exactly as many entries as there are is enough: 5 for 5.
    f = Full(book, 5);
    EXPECT_EQ(CALL_OK, f.rc);
    EXPECT_EQ(5, f.length);
    EXPECT_EQ(5, f.required);
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "5"}), Keys(f.entries));
    EXPECT_EQ("label 3", f.entries[2].addressProperties.bstrLabel);
    EXPECT_EQ("3@example.test", f.entries[2].addressProperties.bstrSMTPAddress);
    // One place short gives no partial list: length is 0 and entries is empty, while required
    // still says 5, the size to ask for next time.
    f = Full(book, 4);
    EXPECT_EQ(CALL_BUFFER_TOO_SMALL, f.rc);
    EXPECT_EQ(0, f.length);
    EXPECT_EQ(5, f.required);
    EXPECT_TRUE(f.entries.empty());
}

TEST_F(NettlebyAddressBookTest, SetKeepsThePlaceAndUnknownKeysChangeNothing)
{
    for (const char* l : {"a", "b", "c"})
        Add(l, std::string(l) + "@example.test");
    auto book = Book();
    int rc = -1;
    // Both fields are replaced, so the empty label overwrites "b" instead of meaning "leave as it
    // is".
    EXPECT_EQ(S_OK, book->SetAddressProperties(kAdmin, {"2"}, {"", "new@example.test"}, rc));
    EXPECT_EQ(CALL_OK, rc);
    auto f = Full(book, 10);
    ASSERT_EQ(3, f.length);
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), Keys(f.entries));
    EXPECT_EQ("", f.entries[1].addressProperties.bstrLabel);
    EXPECT_EQ("new@example.test", f.entries[1].addressProperties.bstrSMTPAddress);

    // Setting an unknown key must not create an entry. The last list in this test would show a "9"
    // if it did.
    EXPECT_EQ(S_OK, book->SetAddressProperties(kAdmin, {"9"}, {"x", "x@example.test"}, rc));
    EXPECT_EQ(CALL_NO_ADDRESS_EXISTS, rc);
    EXPECT_EQ(S_OK, book->DeleteAddress(kAdmin, {"9"}, rc));
    EXPECT_EQ(CALL_NO_ADDRESS_EXISTS, rc);
    EXPECT_EQ(S_OK, book->DeleteAddress(kAdmin, {"1"}, rc));
    EXPECT_EQ(CALL_OK, rc);
    f = Full(book, 10);
    // Deleting the first entry neither renumbers nor reorders the others, so keys that clients
    // hold stay valid.
    EXPECT_EQ((std::vector<std::string>{"2", "3"}), Keys(f.entries));
}

TEST_F(NettlebyAddressBookTest, TheShortListIsNotServed)
{
    Add("a", "a@example.test");
    // size starts at 7 so that the 0 checked below must have been written by the call. An entry is
    // stored as well, so the empty answer does not come from an empty book.
    int size = 7, rc = -1;
    N::AddressInfoSeq seq;
    EXPECT_EQ(S_OK, Book()->GetAddressList(kAdmin, 10, size, seq, rc));
    EXPECT_EQ(CALL_IGNORED, rc);
    EXPECT_EQ(0, size);
    EXPECT_TRUE(seq.empty());
}

TEST_F(NettlebyAddressBookTest, RefusedCallsTouchNothing)
{
    Add("a", "a@example.test");
    auto book = Book();
    // Reads with a logged-off session.
    auto f = Full(book, 10, kLoggedOff);
    EXPECT_EQ(CALL_USER_NOT_LOGGED, f.rc);
    EXPECT_TRUE(f.entries.empty());
    N::ADDRESS_PROPERTIES props;
    int rc = -1;
    EXPECT_EQ(S_OK, book->GetAddressProperties(kLoggedOff, {"1"}, props, rc));
    EXPECT_EQ(CALL_USER_NOT_LOGGED, rc);
    EXPECT_EQ("", props.bstrLabel);
    // Writes without bit 4.
    N::ADDRESS_INFO info;
    // The three writes each try a different change: a second entry, a new label for entry 1, and
    // its removal. The read at the end of the test would show any of them.
    EXPECT_EQ(S_OK, book->AddAddress(kViewer, {"b", "b@example.test"}, info, rc));
    EXPECT_EQ(CALL_NO_PERMISSION, rc);
    EXPECT_EQ("", info.bstrUserName);
    EXPECT_EQ(S_OK, book->SetAddressProperties(kViewer, {"1"}, {"x", "x@x"}, rc));
    EXPECT_EQ(CALL_NO_PERMISSION, rc);
    EXPECT_EQ(S_OK, book->DeleteAddress(kViewer, {"1"}, rc));
    EXPECT_EQ(CALL_NO_PERMISSION, rc);
    N::MAIL_SERVER_PROPERTIES mail;
    // The values differ from the defaults, so the later read of an empty server and port 25 shows
    // that they were not stored.
    EXPECT_EQ(S_OK, Settings()->SetProperties(kViewer, {"x", "y", 1}, rc));
    EXPECT_EQ(CALL_NO_PERMISSION, rc);
    EXPECT_EQ(S_OK, Settings()->GetProperties(kLoggedOff, mail, rc));
    EXPECT_EQ(CALL_USER_NOT_LOGGED, rc);
    // The viewer may read.
    f = Full(book, 10, kViewer);
    EXPECT_EQ(CALL_OK, f.rc);
    // One entry with its first label and address rules out all three writes: an addition would
    // give 2, a deletion 0, and a set would show "x".
    ASSERT_EQ(1, f.length);
    EXPECT_EQ("a", f.entries[0].addressProperties.bstrLabel);
    EXPECT_EQ("a@example.test", f.entries[0].addressProperties.bstrSMTPAddress);
    EXPECT_EQ(S_OK, Settings()->GetProperties(kAdmin, mail, rc));
    EXPECT_EQ("", mail.bstrMailServer);
    EXPECT_EQ(25, mail.iPort);
}

TEST_F(NettlebyAddressBookTest, MailSettingsAreStoredAsPassed)
{
    auto settings = Settings();
    // Filled with other values first, so the defaults checked below must come from the reply.
    N::MAIL_SERVER_PROPERTIES mail{"x", "x", 0};
    int rc = -1;
    EXPECT_EQ(S_OK, settings->GetProperties(kAdmin, mail, rc));
    EXPECT_EQ(CALL_OK, rc);
    EXPECT_EQ("", mail.bstrMailServer);
    EXPECT_EQ("", mail.bstrDomain);
    EXPECT_EQ(25, mail.iPort);
    // Port and texts are not validated when stored: -1 and 0 come back as they went in. The port
    // is a signed 16-bit field, so -25536 is how port 40000 looks in it (40000 - 65536).
    for (const N::MAIL_SERVER_PROPERTIES& set :
         {N::MAIL_SERVER_PROPERTIES{"mail.example.test", "", -1},
          N::MAIL_SERVER_PROPERTIES{"", "example.test", 0}, N::MAIL_SERVER_PROPERTIES{"m", "d", -25536}})
    {
        EXPECT_EQ(S_OK, settings->SetProperties(kAdmin, set, rc));
        EXPECT_EQ(CALL_OK, rc);
        EXPECT_EQ(S_OK, settings->GetProperties(kAdmin, mail, rc));
        // The whole structure is compared after each round, so an empty text must also replace the
        // one before: the second set has to clear "mail.example.test".
        EXPECT_EQ(set, mail);
    }
}

TEST_F(NettlebyAddressBookTest, DbInitReplacesTheDatabase)
{
    Add("a", "a@example.test");
    int rc = -1;
    ASSERT_EQ(S_OK, Settings()->SetProperties(kAdmin, {"m", "d", 99}, rc));
    // The client's objects are let go before the database is replaced, and Book() and Settings()
    // below ask for new ones.
    ReleaseAll();
    const auto result = RunCommand("'" + NettlebyProgram() + "' -DBINIT");
    ASSERT_EQ(0, result.status) << result.output;
    auto f = Full(Book(), 10);
    EXPECT_EQ(CALL_OK, f.rc);
    EXPECT_EQ(0, f.length);
    N::MAIL_SERVER_PROPERTIES mail;
    EXPECT_EQ(S_OK, Settings()->GetProperties(kAdmin, mail, rc));
    EXPECT_EQ((N::MAIL_SERVER_PROPERTIES{"", "", 25}), mail);
    // The key counter lives in the database too, so it starts again at 1. A key is unique only
    // until the next -DBINIT.
    EXPECT_EQ("1", Add("b", "b@example.test"));
}

TEST_F(NettlebyAddressBookTest, WithoutItsDatabaseTheServerPublishesNothing)
{
    ReleaseAll();
    // Points the server at a database path with ".missing" added. The database itself is left
    // alone, so putting the value back is enough to undo this.
    ASSERT_EQ(ERROR_SUCCESS, zp::server::test::CSideServerSite::WriteServerValue(kNotificationDatabaseValue,
                                                                                 m_database + ".missing"));
    // Started without -DBINIT, the program must end by itself with status 1 and not create the
    // database it lacks.
    const auto result = RunCommand("'" + NettlebyProgram() + "'");
    EXPECT_EQ(1, result.status) << result.output;
    // Through IceGrid the creation fails.
    zp::remote::RemoteQI qi{"IAddressListServer", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    EXPECT_TRUE(FAILED(zp::remote::CreateInstanceEx(CLSID_AddressListServer, {}, 1, &qi, &object)));
    EXPECT_FALSE(object);
    // Puts the real path back for whatever runs next. The checks since the change are EXPECTs,
    // which go on after a failure, so this line is still reached.
    ASSERT_EQ(ERROR_SUCCESS,
              zp::server::test::CSideServerSite::WriteServerValue(kNotificationDatabaseValue, m_database));
}
} // namespace
} // namespace zp::nettleby::test
