// The Snapshots dialog against the real catalogue of a site: snapshots of every kind saved by the test
// through the catalogue's snapshot logs (admin's and oper's sessions, known labels, times and source ports),
// the source names from the central label collection, the test document registered under the four viewers'
// ProgIDs. The client in the test process, logged in through its dialog (admin, or oper, whose group holds
// only viewing rights). Listing, the port filters, sorting, selection, deletion and its refusals, opening
// every kind, the stored layout, and the catalogue missing at start-up or lost after it.
#include "AldmoorHarness.h"
#include "ClientTestSite.h"
#include "RunWhenShown.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/PerformanceHistoryLaunch.h"
#include "Client/Aldmoor/Snapshots/SavedDataDlg.h"
#include "Com/Bstr.h"
#include "Com/SafeArray.h"
#include "Common/CheckListBoxEx.h"
#include "Common/ListCtrlEx.h"
#include "ObjectStore/Database.h"
#include "ObjectStore/Transaction.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/Automation.h"
#include "Remote/Modal.h"
#include "Remote/VariantWire.h"
#include "Server/SideServer/DatabasePath.h"
#include "Server/ZPHobrin/HobrinIds.h"
#include "Server/ZPHobrin/Snapshot.h"
#include "Server/ZPServer/ElementServer/LabelCollection/LabelCollection.h"
#include "TestSite.h"
#include "UiTesting.h"
#include "VariantSpelling.h"

#include "HOBRINLib.h"
#include "SpectrumAnalyzer.h"
#include "Tolvane.h"
#include "Wendle.h"
#include "Wendle3D.h"

#include <Ice/Proxy.h>

#include <QAbstractButton>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace zp::client::test;
namespace H = Zephrin::Hobrin;

namespace
{
// Source ports and their labels in the central label collection (two elements share "Port A").
constexpr long kPortA = 7003, kPortB = 7005, kPortA2 = 7013, kUnit = 7007, kSortPort = 7021,
               kLabelPort = 7023, kDeletePort = 7031, kOpenPort = 7041, kRightsPort = 7051, kGonePort = 7061;
// Both 7003 and 7013 carry "Port A", which lets portFilters tell filtering by UID from filtering
// by name. A new source port needs a row here, since initTestCase writes this table to the label
// collection and the tests compare the dialog's source names against it.
const std::vector<std::pair<long, std::string>> kLabels = {
    {kPortA, "Port A"},           {kPortB, "Port B"},
    {kPortA2, "Port A"},          {kUnit, "Unit 1"},
    {kSortPort, "Sort Port"},     {kLabelPort, "Label Port"},
    {kDeletePort, "Delete Port"}, {kOpenPort, "Open Port"},
    {kRightsPort, "Rights Port"}, {kGonePort, "Gone Port"}};

constexpr DATE kDay = 46000.5; // 2025-12-09 12:00 UTC

// Picks the snapshot log in SaveSnapshot, in two switches that must agree: the first names the
// class and interface, the second the proxy type the call is made through.
enum class Kind
{
    Live,
    // Fat and Fap are listed under the same type text, "3D Monitoring View", so a test can tell
    // them apart only by the call their viewer receives, FATMV3DHistorical or FAPMV3DHistorical.
    Fat,
    Fap,
    Analyzer,
    Demod
};

// Reads the file anew on each call, so it can be polled while a viewer is still writing. A file
// that does not exist gives an empty list, which lets a test check "nothing started" without
// creating the file first.
std::vector<std::string> Lines(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The five snapshot logs differ only in their interface.
template <class Prx>
HRESULT LogSnapshotThrough(const std::shared_ptr<Ice::ObjectPrx>& itf, int token, const H::HeaderInfo& header,
                           int& result)
{
    // The unchecked cast asks the server nothing, so Prx must be the interface that was queried
    // for. There are two separate outcomes: the HRESULT tells whether the call went through, and
    // result holds the log's own code.
    return zp::remote::Modal([&]
                             { return Ice::uncheckedCast<Prx>(itf)->LogSnapshot(token, header, result); });
}

// Saves one snapshot through the kind's snapshot log with the token's user; the log's result code.
int SaveSnapshot(Kind kind, int token, const std::string& label, long source, DATE time)
{
    struct Facet
    {
        CLSID clsid;
        const char* name;
    };
    // The lambda is called on the spot so that facet can be const. Demod has no case of its own
    // here and is served by the default branch, so a new kind added without a case would silently
    // be saved as a Demod snapshot.
    const Facet facet = [&]() -> Facet
    {
        switch (kind)
        {
        case Kind::Live:
            return {zp::hobrin::CLSID_WendleSnapshotLog, "IWendleSnapshotLog"};
        case Kind::Fat:
            return {zp::hobrin::CLSID_ThreeDWendleFATSnapshotLog, "IThreeDWendleFATSnapshotLog"};
        case Kind::Fap:
            return {zp::hobrin::CLSID_ThreeDWendleFAPSnapshotLog, "IThreeDWendleFAPSnapshotLog"};
        case Kind::Analyzer:
            return {zp::hobrin::CLSID_SpectrumAnalyzerSnapshotLog, "ISpectrumAnalyzerSnapshotLog"};
        default:
            return {zp::hobrin::CLSID_DemodAnalyzerSnapshotLog, "IDemodAnalyzerSnapshotLog"};
        }
    }();
    // The query starts out as E_NOINTERFACE, so an interface that was never filled in reads as a
    // failure in the check below.
    zp::remote::RemoteQI qi{facet.name, nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    // Two things can fail separately: creating the object, and getting the requested interface
    // from it. Both end as -1, while a call that fails later gives -2, so a failed QCOMPARE in
    // initTestCase shows which stage broke.
    if (FAILED(zp::remote::CreateInstanceEx(facet.clsid, "localhost", 1, &qi, &object)) || FAILED(qi.hr))
        return -1;
    // The time passed here is not the one that the tests see: the catalogue stamps its own arrival
    // time, and SetTimes later replaces it with the wanted one.
    const H::HeaderInfo header{static_cast<int>(source), label, time};
    int result = -1;
    HRESULT hr = E_FAIL;
    switch (kind)
    {
    case Kind::Live:
        hr = LogSnapshotThrough<H::IWendleSnapshotLogPrx>(qi.itf, token, header, result);
        break;
    case Kind::Fat:
        hr = LogSnapshotThrough<H::IThreeDWendleFATSnapshotLogPrx>(qi.itf, token, header, result);
        break;
    case Kind::Fap:
        hr = LogSnapshotThrough<H::IThreeDWendleFAPSnapshotLogPrx>(qi.itf, token, header, result);
        break;
    case Kind::Analyzer:
        hr = LogSnapshotThrough<H::ISpectrumAnalyzerSnapshotLogPrx>(qi.itf, token, header, result);
        break;
    case Kind::Demod:
        hr = LogSnapshotThrough<H::IDemodAnalyzerSnapshotLogPrx>(qi.itf, token, header, result);
        break;
    }
    return FAILED(hr) ? -2 : result;
}

// One catalogue row as the test reads it.
struct Header
{
    // Catalogue fills these from columns 0 (type), 1 (label), 2 (user), 3 (source), 4 (UID) and 7
    // (subtype) of the array.
    int type = 0;
    std::string label, user;
    long source = 0, uid = 0;
    int subType = 0;
};

// A list item: its five texts.
struct Item
{
    // The order matters: ItemsOf fills the struct by position from list columns 0 to 4, so a field
    // moved here would receive another column's text.
    std::string label, type, source, time, user;
    bool selected = false;
};
// Returns copies of the texts and the selection, so the tests can compare them after the dialog
// has refreshed its list or closed.
std::vector<Item> ItemsOf(CSavedDataDlg& dlg)
{
    std::vector<Item> items;
    CListCtrlEx* list = dlg.GetList();
    for (int i = 0; i < list->GetItemCount(); ++i)
        items.push_back({list->GetItemText(i, 0), list->GetItemText(i, 1), list->GetItemText(i, 2),
                         list->GetItemText(i, 3), list->GetItemText(i, 4),
                         list->topLevelItem(i)->isSelected()});
    return items;
}
std::vector<std::string> LabelsOf(CSavedDataDlg& dlg)
{
    std::vector<std::string> labels;
    for (const Item& item : ItemsOf(dlg))
        labels.push_back(item.label);
    return labels;
}
// Gives the first row with the label, or -1 if there is none. Callers pass the result straight to
// Select, so it must be used with labels that are known to be listed.
int IndexOf(CSavedDataDlg& dlg, const std::string& label)
{
    const auto labels = LabelsOf(dlg);
    const auto it = std::find(labels.begin(), labels.end(), label);
    return it == labels.end() ? -1 : static_cast<int>(it - labels.begin());
}
// Replaces the selection rather than adding to it: after the call exactly the given rows are
// selected. Each number must be an existing row, because topLevelItem gives null for others.
void Select(CSavedDataDlg& dlg, const std::vector<int>& items)
{
    CListCtrlEx* list = dlg.GetList();
    list->clearSelection();
    for (const int i : items)
        list->topLevelItem(i)->setSelected(true);
}
// Gives null when the control is missing or is not a button.
QAbstractButton* Button(CSavedDataDlg& dlg, int nID)
{
    return dynamic_cast<QAbstractButton*>(dlg.GetDlgItem(nID));
}
// The text has three lines in a fixed order: times, sources, snapshot types. Without any filter it
// reads "Show All Times", "Show All Sources", "Show All Snapshot Types".
std::string FilterText(CSavedDataDlg& dlg)
{
    return dynamic_cast<QPlainTextEdit*>(dlg.GetDlgItem(1107))->toPlainText().toStdString();
}

// As a person chooses a menu item: the menu opens (its items are updated), then the item is clicked.
bool ChooseMenuItem(CMainFrame& frame, const char* menuName, UINT nID)
{
    QMenu* menu = frame.findChild<QMenu*>(menuName);
    QAction* action = frame.FindCommand(nID);
    if (menu == nullptr || action == nullptr)
        return false;
    // Without this signal the enabled state tested below could be out of date, as the items are
    // updated when their menu opens.
    QMetaObject::invokeMethod(menu, "aboutToShow");
    if (!action->isEnabled())
        return false;
    // When the command opens a modal dialog, trigger returns only after that dialog has closed. A
    // caller must therefore arrange beforehand for something to close it, as
    // everySnapshotFromTheCommand does with a timer.
    action->trigger();
    return true;
}

// Compared in full with the message shown to oper, so the two spaces after the first sentence
// count.
const std::string kNoPermission =
    "You do not have access to this command.  Please contact your system administrator for more information.";
const std::string kEmptyQuery =
    "Could not obtain event information because of a database error. Query string is empty.";
// The trailing space is part of the expected text, since the messages are compared exactly.
const std::string kLoggedOff =
    "The administrator has logged you off the system. Please exit the application and log back in. ";
} // namespace

// The tests share one site and one set of snapshots, and Qt Test runs the slots in the order they
// are declared. That order matters: the deleting tests shrink the catalogue,
// queryCodesCloseTheDialog logs sessions off, catalogueLostAfterStartUp kills the server process
// and drops m_headers, and catalogueMissingAtStartUp needs no catalogue. A test that calls
// Catalogue, UidOf or LabelsAt belongs before the last three. Each test starts its own client
// through a harness.
class AldmoorSnapshotsDialogTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<CClientTestSite> m_site;
    // The test's own session, apart from the one the client opens through its login dialog. It
    // saves snapshots, reads the catalogue and deletes behind the dialog's back; the viewers are
    // called with the client's token instead.
    CTestSession m_admin;
    // Saves one of the two snapshots labelled "B", so that the rows can be told apart by their
    // user.
    CTestSession m_oper;
    // Held together with the proxy below for as long as the catalogue is used; both are released
    // before the client is stopped.
    std::shared_ptr<zp::remote::CRemoteObject> m_headersObject;
    std::shared_ptr<H::ISnapshotHeadersPrx> m_headers;
    // The test document appends its received calls here, one line for each call.
    std::filesystem::path m_log;
    // Gets one line for each test document started, so a document that is created but not called
    // can still be noticed.
    std::filesystem::path m_starts;

    // Every snapshot of the catalogue, as admin asks for it.
    std::vector<Header> Catalogue()
    {
        // Stays empty when the call, the result code or the conversion fails, so a broken query
        // shows up as a wrong row count or a missing label in the calling test.
        std::vector<Header> rows;
        std::shared_ptr<Zephrin::Types::Variant> wire;
        int result = -1;
        if (FAILED(zp::remote::Modal(
                [&] {
                    return m_headers->RetrieveSnapshotHeaders(m_admin.token, 0, 0, 0, "", 0, {}, 0, 32, wire,
                                                              result);
                })) ||
            result != 0)
            return rows;
        zp::com::CVariant v;
        if (FAILED(zp::remote::VariantFromWire(wire, &v)) || !(v.vt & VT_ARRAY) || !v.parray)
            return rows;
        // Dimension 2 holds the rows, and the bound is inclusive: 19 rows give 18. Starting from
        // -1 means the loop below does not run if the bound cannot be read.
        LONG upper = -1;
        (void)SafeArrayGetUBound(v.parray, 2, &upper);
        for (LONG r = 0; r <= upper; ++r)
        {
            auto cell = [&](LONG c)
            {
                zp::com::CVariant value;
                // The column comes first and the row second, the same order in which
                // opensEveryKind builds its own array.
                const LONG index[2] = {c, r};
                (void)SafeArrayGetElement(v.parray, index, static_cast<VARIANT*>(&value));
                return value;
            };
            Header h;
            // The variant members are read without checking their type: type and subtype are
            // expected as 16-bit values, source and UID as 32-bit ones.
            h.type = cell(0).iVal;
            // The text is copied into a std::string within the same expression, because the
            // variant returned by cell is a temporary that is gone at the end of the statement.
            h.label = std::string(zp::com::BstrView(cell(1).bstrVal));
            h.user = std::string(zp::com::BstrView(cell(2).bstrVal));
            h.source = cell(3).lVal;
            h.uid = cell(4).lVal;
            h.subType = cell(7).iVal;
            rows.push_back(h);
        }
        return rows;
    }
    // Queries the catalogue on each call and returns the first match, or -1 if there is none. "B"
    // was saved twice, so its UID cannot be looked up reliably this way.
    long UidOf(const std::string& label)
    {
        for (const Header& h : Catalogue())
            if (h.label == label)
                return h.uid;
        return -1;
    }
    // The catalogue's labels of one source.
    std::vector<std::string> LabelsAt(long source)
    {
        // Keeps the catalogue's order, ascending UID, so the labels come in the order they were
        // saved: after d3 is deleted the result is d1, d2.
        std::vector<std::string> labels;
        for (const Header& h : Catalogue())
            if (h.source == source)
                labels.push_back(h.label);
        return labels;
    }
    // The catalogue stamps a snapshot with the time it arrived; the test's known times go into its database.
    static bool SetTimes(const std::map<long, DATE>& times)
    {
        using namespace zp::objectstore;
        std::shared_ptr<Database> db;
        // Opens the server's database directly from the test process, as the snapshot logs offer
        // no way here to keep a chosen time.
        if (FAILED(Database::Open(zp::server::ReadServerValue(zp::hobrin::kDatabaseValue), OpenMode::Update,
                                  db)))
            return false;
        bool bDone = false;
        try
        {
            // True only if the transaction committed; any other outcome, like an exception, leaves
            // bDone false and fails initTestCase.
            bDone = RunTransaction(*db, ZP_TX_LABEL("times"), TransactionKind::Update,
                                   [&](Transaction& tx)
                                   {
                                       auto* dictionary =
                                           tx.Get(zp::hobrin::FindCollection(tx)->m_pSnapshots);
                                       // The result of Pick is dereferenced unchecked, so each UID
                                       // in the map must exist in the dictionary. initTestCase
                                       // guarantees this by taking the UIDs from the catalogue
                                       // itself.
                                       for (const auto& [uid, time] : times)
                                           tx.Get(*dictionary->Pick(uid))->m_dTime = time;
                                   }) == TransactionOutcome::Committed;
        }
        catch (const std::exception& e)
        {
            std::fprintf(stderr, "times: %s\n", e.what());
        }
        // Reached after a standard exception too, because the handler above catches it; the
        // database is not left open for update while the tests run.
        db->Close();
        return bDone;
    }
    // The dialog's port filter as the tree's command sets it for ports alone.
    static void PortMode(CSavedDataDlg& dlg, const std::vector<std::pair<long, std::string>>& ports)
    {
        // Filters stay in the dialog from one opening to the next, so the old ones are cleared
        // first. The mode is switched off when the dialog closes, which is why a test calls this
        // again before each opening that needs it. With {7003, "Port A"} the list holds "a one"
        // but not "a two", whose port is 7013.
        dlg.ClearPortFilter();
        dlg.m_bPortMode = TRUE;
        for (const auto& [uid, label] : ports)
            dlg.AddPortFilter(uid, label);
    }
    // Both values are deleted first and written only if given, so passing nullopt twice puts the
    // dialog in the state of a user who has never sorted. Call it before the dialog is shown, as
    // the stored order is applied at opening. In greatestFirst, 0 means smallest first and 1
    // greatest first.
    static void WriteSort(CAldmoorApp& app, std::optional<DWORD> column, std::optional<DWORD> greatestFirst)
    {
        zp::reg::CRegistryKey key;
        // A failure here returns from this helper only; the test is marked as failed, but the
        // calling slot goes on.
        QCOMPARE(app.GetAppSectionKey("SavedData", key), static_cast<LONG>(ERROR_SUCCESS));
        (void)key.DeleteValue("SortColumn");
        (void)key.DeleteValue("SortAscending");
        if (column)
            (void)key.WriteDword("SortColumn", *column);
        if (greatestFirst)
            (void)key.WriteDword("SortAscending", *greatestFirst);
    }
    bool Register(const std::string& progId, const std::string& clsid)
    {
        // The program path and the class ID are put in single quotes because the string is run as
        // a command line.
        const auto registered = zp::remote::test::RunCommand(std::string("'") + ZP_TEST_DOCUMENT_EXE +
                                                             "' -Regserver " + progId + " '" + clsid + "'");
        return registered.status == 0;
    }
    std::string HobrinScript(const std::string& action)
    {
        // The "failed: " prefix serves the callers: std::atoi turns such a text into 0, which the
        // check for pid > 0 rejects, and the "disable" step looks for the prefix itself.
        const auto result =
            m_site->Site().Script("server '" + m_site->Path().string() + "' " + action + " Hobrin");
        return result.status == 0 ? result.output : std::string("failed: ") + result.output;
    }
    // The harness logged in as the user.
    static void Login(CAldmoorHarness& harness, const char* user, const char* password)
    {
        // Only queues the answer to the login dialog, so it must come before harness.Start().
        harness.QueueLogin({"localhost", user, password});
    }

private slots:
    void initTestCase()
    {
        // The process ID in the name keeps two runs on the same machine from reading each other's
        // logs.
        m_log =
            std::filesystem::temp_directory_path() / ("snapshots-documents-" + std::to_string(::getpid()));
        m_starts = m_log;
        // The operator += appends to the file name without a separator, giving a sibling file such
        // as snapshots-documents-123.starts rather than an entry inside a directory.
        m_starts += ".starts";
        m_site = std::make_unique<CClientTestSite>();
        QVERIFY2(m_site->Ready(), m_site->Path().c_str());
        QCOMPARE(m_site->WriteClientDir(), static_cast<long>(ERROR_SUCCESS));
        // Set before any document is started, since a process receives its environment when it
        // starts.
        qputenv("ZP_TEST_DOCUMENT_LOG", m_log.c_str());
        qputenv("ZP_TEST_DOCUMENT_STARTS", m_starts.c_str());
        QCOMPARE(StartClient(), S_OK);
        QVERIFY(m_site->MakeAccounts());
        // The sessions can be opened only after MakeAccounts has created the users.
        m_admin = LoginAs("admin", kAdminPassword);
        QCOMPARE(m_admin.code, 0);
        m_oper = LoginAs("oper", kOperPassword);
        QCOMPARE(m_oper.code, 0);
        QVERIFY(Register(Zephrin::Wendle::ProgIDWendle, Zephrin::Wendle::CLSIDWendle));
        QVERIFY(Register(Zephrin::Wendle3D::ProgIDWendle3D, Zephrin::Wendle3D::CLSIDWendle3D));
        QVERIFY(Register(Zephrin::SpectrumAnalyzer::ProgIDSpectrumAnalyzer,
                         Zephrin::SpectrumAnalyzer::CLSIDSpectrumAnalyzer));
        QVERIFY(Register(Zephrin::Tolvane::ProgIDDemodAnalyzer, Zephrin::Tolvane::CLSIDDemodAnalyzer));
        {
            // The central server's label collection, as the central server writes it.
            zp::server::LabelCollection writer(false);
            // The enclosing block ends the writer's life once the labels are in, before the first
            // snapshot is saved.
            QVERIFY(writer.is_open());
            for (const auto& [uid, label] : kLabels)
                writer.insert_element(uid, label);
        }
        const int admin = m_admin.token;
        // The order of the rows is part of the test data: UIDs ascend in the order of saving, and
        // the code below pairs catalogue row i with saved[i] to give it its time. The sorting test
        // also relies on admin's "B" being saved before oper's.
        const struct
        {
            Kind kind;
            int token;
            const char* label;
            long source;
            // The time the tests expect in the catalogue, put there by SetTimes after all the
            // snapshots are saved.
            DATE time;
        } saved[] = {
            {Kind::Live, admin, "open live", kOpenPort, kDay},
            {Kind::Fat, admin, "open fat", kOpenPort, kDay + 0.01},
            {Kind::Fap, admin, "open fap", kOpenPort, kDay + 0.02},
            {Kind::Analyzer, admin, "open sa", kOpenPort, kDay + 0.03},
            {Kind::Demod, admin, "open demod", kOpenPort, kDay + 0.04},
            {Kind::Live, admin, "a one", kPortA, kDay + 1},
            {Kind::Analyzer, admin, "b one", kPortB, kDay + 1},
            {Kind::Live, admin, "a two", kPortA2, kDay + 1},
            {Kind::Demod, admin, "unit one", kUnit, kDay + 1},
            // The older snapshot's date text sorts after the newer one's.
            {Kind::Live, admin, "alpha", kSortPort, COleDateTime(2025, 12, 31, 12, 0, 0).m_dt},
            {Kind::Live, admin, "zeta", kSortPort, COleDateTime(2026, 1, 2, 12, 0, 0).m_dt},
            {Kind::Live, admin, "B", kLabelPort, kDay + 2},
            {Kind::Live, m_oper.token, "B", kLabelPort, kDay + 2},
            {Kind::Live, admin, "A", kLabelPort, kDay + 2},
            {Kind::Live, admin, "d1", kDeletePort, kDay + 3},
            {Kind::Live, admin, "d2", kDeletePort, kDay + 3},
            {Kind::Live, admin, "d3", kDeletePort, kDay + 3},
            {Kind::Live, admin, "admin's", kRightsPort, kDay + 4},
            {Kind::Live, admin, "gone", kGonePort, kDay + 5},
        };
        for (const auto& s : saved)
            QCOMPARE(SaveSnapshot(s.kind, s.token, s.label, s.source, s.time), 0);
        zp::remote::RemoteQI qi{"ISnapshotHeaders", nullptr, E_NOINTERFACE};
        QVERIFY(SUCCEEDED(zp::remote::CreateInstanceEx(zp::hobrin::CLSID_SnapshotHeaders, "localhost", 1, &qi,
                                                       &m_headersObject)) &&
                SUCCEEDED(qi.hr));
        m_headers = Ice::uncheckedCast<H::ISnapshotHeadersPrx>(qi.itf);
        // Rows in ascending UID: the order of saving.
        const auto rows = Catalogue();
        // Must match the number of rows in the table above. It also protects the loop below, which
        // indexes that table by catalogue row.
        QCOMPARE(rows.size(), std::size_t(19));
        std::map<long, DATE> times;
        for (std::size_t i = 0; i < rows.size(); ++i)
        {
            // Checks the pairing by position before a time is assigned. For the two rows labelled
            // "B" the label cannot show a swap, but they share the same time.
            QCOMPARE(rows[i].label, std::string(saved[i].label));
            times[rows[i].uid] = saved[i].time;
        }
        QVERIFY(SetTimes(times));
    }
    void cleanupTestCase()
    {
        // Torn down in the reverse order of the set-up: the proxy and its object, then the
        // sessions, then the client, and the site last, since the others depend on it.
        m_headers.reset();
        m_headersObject.reset();
        m_admin = {};
        m_oper = {};
        StopClient();
        m_site.reset();
        qunsetenv("ZP_TEST_DOCUMENT_LOG");
        qunsetenv("ZP_TEST_DOCUMENT_STARTS");
        std::filesystem::remove(m_log);
        std::filesystem::remove(m_starts);
    }
    void init()
    {
        // Runs before each test, so line counts in both files start from zero. Removing a file
        // that does not exist is not an error for std::filesystem::remove.
        std::filesystem::remove(m_log);
        std::filesystem::remove(m_starts);
    }

    // The application's command lists every snapshot with its type, source name, time and user, and the
    // sources line says all sources; the catalogue's object is in the ping list.
    void everySnapshotFromTheCommand()
    {
        CAldmoorHarness harness;
        Login(harness, "admin", kAdminPassword);
        QVERIFY(harness.Start());
        CAldmoorApp& app = harness.App();
        CSavedDataDlg* dlg = app.GetSavedDataDlg();
        QVERIFY(dlg != nullptr && dlg->IsConnected());
        std::vector<Item> items;
        std::string filters;
        // A filter of the tree's left behind: the command clears it.
        dlg->AddPortFilter(kPortA, "Port A");
        // The command does not return while the dialog is open, so the dialog has to be read and
        // closed from inside its own event loop. The timer is started before the command and fires
        // there.
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout,
                         [&, poll]
                         {
                             // Ticks that come before the dialog is on screen do nothing, and the
                             // timer keeps running.
                             if (!dlg->isVisible())
                                 return;
                             // The timer is destroyed only once control is back in the event loop,
                             // so the rest of this handler can still run safely on its captures.
                             poll->deleteLater();
                             items = ItemsOf(*dlg);
                             filters = FilterText(*dlg);
                             dlg->resize(700, 420);
                             zp::ui::testing::SaveScreenshot(dlg, "AldmoorSnapshotsDialog_EveryKind");
                             Button(*dlg, zp::ui::IDOK)->click();
                         });
        poll->start(20);
        QVERIFY(ChooseMenuItem(*app.GetMainFrame(), "Tools", ID_SNAPSHOTS));
        // Compared with the catalogue's present size instead of a fixed number. Equal sizes also
        // show that the port filter left behind above was cleared; with it, just the snapshots of
        // "Port A" would be listed.
        QCOMPARE(items.size(), Catalogue().size());
        QCOMPARE(filters, std::string("Show All Times\nShow All Sources\nShow All Snapshot Types"));
        std::map<std::string, Item> byLabel;
        // Rows with the same label overwrite each other, so look up only labels that were saved
        // once; "B" would give the last of its two rows.
        for (const Item& item : items)
            byLabel[item.label] = item;
        QCOMPARE(byLabel["open live"].type, std::string("Monitoring View"));
        QCOMPARE(byLabel["open fat"].type, std::string("3D Monitoring View"));
        QCOMPARE(byLabel["open fap"].type, std::string("3D Monitoring View"));
        QCOMPARE(byLabel["open sa"].type, std::string("Spectrum Analyzer"));
        QCOMPARE(byLabel["open demod"].type, std::string("Lumivex Analyzer"));
        QCOMPARE(byLabel["open live"].source, std::string("Open Port"));
        QCOMPARE(byLabel["open live"].user, std::string("admin"));
        // The text is month/day/year, so 2 January 2026 becomes 01/02/26. QVERIFY2 prints the
        // actual text if it differs.
        QVERIFY2(byLabel["zeta"].time == "01/02/26 12:00:00", byLabel["zeta"].time.c_str());
        const auto& pings = app.GetPingList().Entries();
        QVERIFY(std::any_of(pings.begin(), pings.end(),
                            [](const auto& e) { return e.strPingIid == "IZephrinPingSC"; }));
        QVERIFY(harness.Messages().empty());
        QCOMPARE(harness.Exit(), 0);
    }

    // Port filters as the tree's command sets them: ports alone list only theirs, by UID (the other element
    // labelled "Port A" stays out), with their labels on the sources line; a port and then a unit leave the
    // port's label in the name filter (both "Port A" elements); thousands of ports are all sent.
    void portFilters()
    {
        CAldmoorHarness harness;
        Login(harness, "admin", kAdminPassword);
        QVERIFY(harness.Start());
        CSavedDataDlg& dlg = *harness.App().GetSavedDataDlg();
        // Column 0 with direction 0 sorts by label, smallest first, so the expected lists below do
        // not depend on the order an earlier test stored.
        WriteSort(harness.App(), 0, 0);
        std::vector<std::string> labels;
        std::string filters;
        auto take = [&]
        {
            labels = LabelsOf(dlg);
            filters = FilterText(dlg);
        };

        PortMode(dlg, {{kPortA, "Port A"}, {kPortB, "Port B"}});
        QVERIFY(RunWhenShown(dlg, take));
        QCOMPARE(labels, (std::vector<std::string>{"a one", "b one"}));
        QCOMPARE(filters, std::string("Show All Times\nPort A;Port B\nShow All Snapshot Types"));
        QVERIFY(!dlg.m_bPortMode); // off again after the closing

        PortMode(dlg, {{kPortA, "Port A"}});
        // The mode was on while the port was added, so its label is in the name filter as well.
        // Switching the mode off leaves the name to decide: "Port A" matches 7003 and 7013, giving
        // "a one" and "a two", while the sources line goes back to "Show All Sources".
        dlg.m_bPortMode = FALSE; // then a control unit
        QVERIFY(RunWhenShown(dlg, take));
        QCOMPARE(labels, (std::vector<std::string>{"a one", "a two"}));
        QCOMPARE(filters, std::string("Show All Times\nShow All Sources\nShow All Snapshot Types"));

        std::vector<std::pair<long, std::string>> many;
        // Gives 2999 UIDs, 100000 to 102998, that have no snapshots. The two real ports are added
        // last, so they would be missing from the list if the filter were cut short.
        for (long uid = 100000; uid < 102999; ++uid)
            many.emplace_back(uid, "P");
        many.emplace_back(kPortA, "Port A");
        many.emplace_back(kPortB, "Port B");
        QCOMPARE(many.size(), std::size_t(3001));
        PortMode(dlg, many);
        QVERIFY(RunWhenShown(dlg, take));
        QCOMPARE(labels, (std::vector<std::string>{"a one", "b one"}));
        QVERIFY(harness.Messages().empty());
        QCOMPARE(harness.Exit(), 0);
    }

    // Set Filters: OK with one kind lists only that kind's snapshots, the kinds line shows it and the first
    // item is selected; Cancel changes nothing.
    void setFilters()
    {
        CAldmoorHarness harness;
        Login(harness, "admin", kAdminPassword);
        QVERIFY(harness.Start());
        CAldmoorApp& app = harness.App();
        CSavedDataDlg& dlg = *app.GetSavedDataDlg();
        WriteSort(app, 0, 0);
        std::vector<Item> before, afterCancel, afterOk;
        std::string filters;
        // Must be called before button 1093 is clicked: the click does not return until the
        // filters dialog closes, and this timer is what operates and closes it.
        auto chooseInFilters = [&](bool bOk)
        {
            auto* poll = new QTimer;
            QObject::connect(poll, &QTimer::timeout,
                             [&dlg, poll, bOk]
                             {
                                 CSavedDataFiltersDlg& f = dlg.m_filters;
                                 if (!f.isVisible())
                                     return;
                                 poll->deleteLater();
                                 dynamic_cast<QAbstractButton*>(f.GetDlgItem(1305))->click();
                                 auto* tools = dynamic_cast<CCheckListBoxEx*>(f.GetDlgItem(1343));
                                 // Finds the entry by its text, so the order of the kinds in the
                                 // list does not matter.
                                 for (int i = 0; i < tools->count(); ++i)
                                     if (tools->item(i)->text() == "Spectrum Analyzer")
                                         tools->SetCheck(i, 1);
                                 dynamic_cast<QAbstractButton*>(
                                     f.GetDlgItem(bOk ? zp::ui::IDOK : zp::ui::IDCANCEL))
                                     ->click();
                             });
            poll->start(20);
        };
        QVERIFY(RunWhenShown(dlg,
                             [&]
                             {
                                 // The Cancel round comes first, while the filter is still
                                 // untouched; after the OK round there would be no unfiltered list
                                 // to compare with.
                                 before = ItemsOf(dlg);
                                 chooseInFilters(false);
                                 Button(dlg, 1093)->click();
                                 afterCancel = ItemsOf(dlg);
                                 chooseInFilters(true);
                                 Button(dlg, 1093)->click();
                                 afterOk = ItemsOf(dlg);
                                 filters = FilterText(dlg);
                             }));
        QCOMPARE(afterCancel.size(), before.size());
        // Two snapshots were saved as Kind::Analyzer, "open sa" and "b one"; sorted by label, "b
        // one" comes first.
        QCOMPARE(afterOk.size(), std::size_t(2));
        QCOMPARE(afterOk[0].label, std::string("b one"));
        QCOMPARE(afterOk[1].label, std::string("open sa"));
        QVERIFY(afterOk[0].selected && !afterOk[1].selected);
        // The kinds line ends with a semicolon after the last name, unlike the ports line, which
        // reads "Port A;Port B".
        QCOMPARE(filters, std::string("Show All Times\nShow All Sources\nSpectrum Analyzer;"));
        QVERIFY(harness.Messages().empty());
        // The next tests start from every kind again.
        zp::reg::CRegistryKey key;
        QCOMPARE(app.GetAppSectionKey("SavedDataFilters", key), static_cast<LONG>(ERROR_SUCCESS));
        // These values are stored for the user and would otherwise limit the lists of the later
        // tests to one kind.
        for (const char* name : {"strToolsList", "nAllTypesRadio", "nAllTimeRadio", "nPastValue"})
            (void)key.DeleteValue(name);
        QCOMPARE(harness.Exit(), 0);
    }

    // Sorting: "Date/Time" clicked twice while sorted by "Label" goes newest first, then oldest first, by the
    // stored times; B, B, A in list order sorted by label smallest first gives A, the second B, the first B;
    // without a stored direction the labels run from A to Z.
    void sorting()
    {
        CAldmoorHarness harness;
        Login(harness, "admin", kAdminPassword);
        QVERIFY(harness.Start());
        CAldmoorApp& app = harness.App();
        CSavedDataDlg& dlg = *app.GetSavedDataDlg();

        WriteSort(app, 0, 0);
        std::vector<std::vector<std::string>> seen;
        PortMode(dlg, {{kSortPort, "Sort Port"}});
        QVERIFY(RunWhenShown(dlg,
                             [&]
                             {
                                 seen.push_back(LabelsOf(dlg));
                                 // Emitting the header's signal stands in for a click on the
                                 // column heading; column 3 is "Date/Time".
                                 emit dlg.GetList()->header()->sectionClicked(3);
                                 seen.push_back(LabelsOf(dlg));
                                 emit dlg.GetList()->header()->sectionClicked(3);
                                 seen.push_back(LabelsOf(dlg));
                             }));
        // The dates are chosen so that sorting by text would fail: "12/31/25" (alpha) is greater
        // than "01/02/26" (zeta) as text, though alpha is older. Newest first must therefore put
        // zeta on top.
        const std::vector<std::vector<std::string>> expected = {
            {"alpha", "zeta"}, {"zeta", "alpha"}, {"alpha", "zeta"}};
        // Builds a readable failure message, since a plain comparison of nested lists would not
        // print them. Each round adds its first label and its count, so a passing run would spell
        // "alpha,2 zeta,2 alpha,2 ".
        std::string spelled;
        for (const auto& labels : seen)
            spelled += labels.empty() ? std::string("-")
                                      : labels.front() + "," + std::to_string(labels.size()) + " ";
        QVERIFY2(seen == expected, spelled.c_str());

        WriteSort(app, 0, 0);
        std::vector<Item> items;
        PortMode(dlg, {{kLabelPort, "Label Port"}});
        QVERIFY(RunWhenShown(dlg, [&] { items = ItemsOf(dlg); }));
        QCOMPARE(items.size(), std::size_t(3));
        QCOMPARE(items[0].label + "/" + items[0].user, std::string("A/admin"));
        // Rows with equal labels come out in the reverse of their saved order, so oper's "B",
        // saved after admin's, stands before it. A stable sort would swap these two rows and fail
        // here.
        QCOMPARE(items[1].label + "/" + items[1].user, std::string("B/oper")); // saved second
        QCOMPARE(items[2].label + "/" + items[2].user, std::string("B/admin"));

        WriteSort(app, std::nullopt, std::nullopt);
        PortMode(dlg, {{kSortPort, "Sort Port"}, {kLabelPort, "Label Port"}});
        std::vector<std::string> labels;
        QVERIFY(RunWhenShown(dlg, [&] { labels = LabelsOf(dlg); }));
        // Case is ignored in the comparison: by character codes "B" (66) would come before "alpha"
        // (97), giving A, B, B, alpha, zeta.
        QCOMPARE(labels, (std::vector<std::string>{"A", "alpha", "B", "B", "zeta"}));
        QCOMPARE(harness.Exit(), 0);
    }

    // Widths, sort column and direction survive a closing: "SortAscending" 1 is greatest first.
    void layoutKept()
    {
        CAldmoorHarness harness;
        Login(harness, "admin", kAdminPassword);
        QVERIFY(harness.Start());
        CAldmoorApp& app = harness.App();
        CSavedDataDlg& dlg = *app.GetSavedDataDlg();
        WriteSort(app, 0, 0);
        PortMode(dlg, {{kLabelPort, "Label Port"}});
        QVERIFY(RunWhenShown(dlg,
                             [&]
                             {
                                 // These are the widths without a stored change; no earlier test
                                 // alters a column's width. Being inside the lambda, a failed
                                 // QCOMPARE leaves only the lambda.
                                 QCOMPARE(dlg.GetList()->GetColumnWidth(0), 105);
                                 QCOMPARE(dlg.GetList()->GetColumnWidth(4), 50);
                                 dlg.GetList()->SetColumnWidth(0, 150);
                                 emit dlg.GetList()->header()->sectionClicked(4); // User, greatest first
                             }));
        zp::reg::CRegistryKey key;
        QCOMPARE(app.GetAppSectionKey("SavedData", key), static_cast<LONG>(ERROR_SUCCESS));
        // Read after RunWhenShown has returned, because the layout is kept when the dialog closes.
        QCOMPARE(key.ReadDword("Column0"), std::optional<DWORD>(150));
        QCOMPARE(key.ReadDword("SortColumn"), std::optional<DWORD>(4));
        QCOMPARE(key.ReadDword("SortAscending"), std::optional<DWORD>(1));
        int width = 0;
        std::vector<std::string> users;
        PortMode(dlg, {{kLabelPort, "Label Port"}});
        QVERIFY(RunWhenShown(dlg,
                             [&]
                             {
                                 width = dlg.GetList()->GetColumnWidth(0);
                                 for (const Item& item : ItemsOf(dlg))
                                     users.push_back(item.user);
                             }));
        QCOMPARE(width, 150);
        QCOMPARE(dlg.m_nSortColumn, 4);
        QVERIFY(dlg.m_bGreatestFirst);
        // Sorted by user with the greatest first, "oper" precedes the two rows of "admin".
        QCOMPARE(users, (std::vector<std::string>{"oper", "admin", "admin"}));
        QCOMPARE(harness.Exit(), 0);
    }

    // Every kind opens in its viewer through the test document: one call with the snapshot's UID, the
    // session's token and the server; two selected: View disabled, Delete enabled, a double click opens the
    // first selected. Header rows of the array as it came stand in for the kinds no snapshot log saves (a 3D
    // snapshot of subtype 0, type 8): the 3D document is created and not called, type 8 starts nothing.
    void opensEveryKind()
    {
        CAldmoorHarness harness;
        Login(harness, "admin", kAdminPassword);
        QVERIFY(harness.Start());
        CAldmoorApp& app = harness.App();
        CSavedDataDlg& dlg = *app.GetSavedDataDlg();
        WriteSort(app, 0, 0);
        // The client's own token, not m_admin's: it is what the dialog must hand to the viewers.
        const std::string token = std::to_string(app.GetSecurityToken());
        std::string names;
        {
            VARIANT v;
            // Builds the threshold names with the client's own function and spells them through
            // the same wire form, so the expected text follows the application's present names
            // instead of a fixed list.
            QCOMPARE(MakeThresholdNames(app.GetThresholdNames(), &v), S_OK);
            std::shared_ptr<Zephrin::Types::Variant> wire;
            QCOMPARE(zp::remote::VariantToWire(v, wire), S_OK);
            (void)VariantClear(&v);
            names = zp::test::SpellVariant(wire);
        }
        // Asks the catalogue for the UID, so the expected calls do not rely on what the dialog
        // believes it to be.
        auto uid = [&](const char* label) { return std::to_string(UidOf(label)); };
        // The order is also the order of opening, and the first entry is used again for the double
        // click.
        const std::vector<std::pair<std::string, std::string>> opens = {
            {"open live", "IWendle.MVHistoricalWithThreshNames(" + uid("open live") + ", " + token +
                              ", \"localhost\", " + names + ")"},
            {"open fat",
             "IWendle3D.FATMV3DHistorical(" + uid("open fat") + ", " + token + ", \"localhost\")"},
            {"open fap",
             "IWendle3D.FAPMV3DHistorical(" + uid("open fap") + ", " + token + ", \"localhost\")"},
            {"open sa",
             "ISpectrumAnalyzer.LaunchSnapshot(" + uid("open sa") + ", " + token + ", \"localhost\")"},
            {"open demod", "IDemodAnalyzer.LaunchDemodAnalyzerSnapshot(" + uid("open demod") + ", " + token +
                               ", \"localhost\")"},
        };
        // Each flag starts as the opposite of what is expected, so the checks fail if the lambda
        // never gets that far.
        bool bViewWithTwo = true, bDeleteWithTwo = false;
        PortMode(dlg, {{kOpenPort, "Open Port"}});
        QVERIFY(RunWhenShown(dlg,
                             [&]
                             {
                                 std::vector<std::string> expected;
                                 for (const auto& [label, line] : opens)
                                 {
                                     Select(dlg, {IndexOf(dlg, label)});
                                     QVERIFY(Button(dlg, 1102)->isEnabled());
                                     Button(dlg, 1102)->click();
                                     expected.push_back(line);
                                     // The viewer is a process of its own and writes its line some
                                     // time after the click. Waiting for each line before the next
                                     // opening also keeps the log in the order of opens.
                                     QTRY_COMPARE_WITH_TIMEOUT(Lines(m_log).size(), expected.size(), 15000);
                                 }
                                 QCOMPARE(Lines(m_log), expected);
                                 QCOMPARE(Lines(m_starts).size(), std::size_t(5));
                                 // Two selected; the double click lands on the second.
                                 Select(dlg, {IndexOf(dlg, "open live"), IndexOf(dlg, "open sa")});
                                 bViewWithTwo = Button(dlg, 1102)->isEnabled();
                                 bDeleteWithTwo = Button(dlg, 1104)->isEnabled();
                                 CListCtrlEx* list = dlg.GetList();
                                 // The double click lands on "open sa", but both rows are selected
                                 // and the list is sorted by label, where "open live" stands
                                 // before "open sa". So the call expected next is the one for
                                 // "open live".
                                 emit list->itemDoubleClicked(list->topLevelItem(IndexOf(dlg, "open sa")), 0);
                                 expected.push_back(opens[0].second);
                                 QTRY_COMPARE_WITH_TIMEOUT(Lines(m_log).size(), expected.size(), 15000);
                                 QCOMPARE(Lines(m_log), expected);
                             }));
        QVERIFY(!bViewWithTwo);
        QVERIFY(bDeleteWithTwo);

        // The rows of an array as the catalogue sends it: (column, row), 8 columns.
        std::filesystem::remove(m_log);
        // The checks that follow count from zero again, as init runs only between tests.
        std::filesystem::remove(m_starts);
        // Each bound is a count and a lower limit: 8 columns and 2 rows, both starting at 0.
        SAFEARRAYBOUND bounds[2] = {{8, 0}, {2, 0}};
        zp::com::CVariant headers;
        headers.vt = VT_ARRAY | VT_VARIANT;
        headers.parray = SafeArrayCreate(VT_VARIANT, 2, bounds);
        const SHORT rows[2][3] = {{2, 0, 901}, {8, 0, 902}}; // type, subtype, uid
        for (LONG r = 0; r < 2; ++r)
        {
            // The widths match those in the catalogue's own rows: 16 bits for type and subtype, 32
            // bits for the UID.
            const zp::com::CVariant cells[3] = {zp::com::CVariant(rows[r][0]), zp::com::CVariant(rows[r][1]),
                                                zp::com::CVariant(static_cast<LONG>(rows[r][2]))};
            // The target columns of the three cells: type in 0, subtype in 7, UID in 4. The
            // remaining columns stay empty variants.
            const LONG at[3] = {0, 7, 4};
            for (int i = 0; i < 3; ++i)
            {
                const LONG index[2] = {at[i], r};
                QCOMPARE(SafeArrayPutElement(headers.parray, index, static_cast<const VARIANT*>(&cells[i])),
                         S_OK);
            }
        }
        // Replaces the rows from the last query, so OpenSnapshot sees kinds that the catalogue
        // does not hold. The list gets two matching items, as OpenSnapshot is called by item
        // number.
        dlg.m_varHeaders = headers;
        dlg.GetList()->DeleteAllItems();
        (void)dlg.GetList()->AddColumn("Label", 0);
        dlg.GetList()->InsertItem(0, "3D, subtype 0");
        dlg.GetList()->InsertItem(1, "type 8");
        dlg.OpenSnapshot(0);
        // The 3D document leaves a line in the starts file although it receives no call, which is
        // what separates "created" from "called".
        QTRY_COMPARE_WITH_TIMEOUT(Lines(m_starts).size(), std::size_t(1), 15000);
        dlg.OpenSnapshot(1);
        // Nothing signals that a start did not happen, so the test gives a wrong one half a second
        // to show up. The count staying at 1 means type 8 added none.
        QTest::qWait(500);
        QCOMPARE(Lines(m_starts).size(), std::size_t(1));
        QVERIFY(Lines(m_log).empty());
        dlg.GetList()->DeleteAllItems();
        QVERIFY(harness.Messages().empty());
        QCOMPARE(harness.Exit(), 0);
    }

    // A viewer whose ProgID is not registered: nothing starts and nothing is shown.
    void unregisteredViewer()
    {
        zp::com::ClassRegistration registration;
        QCOMPARE(GUIDFromString(Zephrin::Wendle::CLSIDWendle, &registration.clsid), S_OK);
        registration.progId = Zephrin::Wendle::ProgIDWendle + ".1";
        registration.versionIndependentProgId = Zephrin::Wendle::ProgIDWendle;
        // Done before the client starts; the other viewers stay registered.
        QCOMPARE(zp::remote::UnregisterAutomationDocument(registration), S_OK);
        CAldmoorHarness harness;
        Login(harness, "admin", kAdminPassword);
        QVERIFY(harness.Start());
        CSavedDataDlg& dlg = *harness.App().GetSavedDataDlg();
        PortMode(dlg, {{kOpenPort, "Open Port"}});
        QVERIFY(RunWhenShown(dlg,
                             [&]
                             {
                                 Select(dlg, {IndexOf(dlg, "open live")});
                                 Button(dlg, 1102)->click();
                                 // A fixed wait, because the expected outcome is that no line ever
                                 // appears.
                                 QTest::qWait(500);
                             }));
        QVERIFY(Lines(m_log).empty());
        QVERIFY(Lines(m_starts).empty());
        QVERIFY(harness.Messages().empty());
        QCOMPARE(harness.Exit(), 0);
        // Puts the registration back, as the site is shared with the tests that follow.
        QVERIFY(Register(Zephrin::Wendle::ProgIDWendle, Zephrin::Wendle::CLSIDWendle));
    }

    // Delete: No selects the items again and deletes nothing; Yes on the last item deletes it at the
    // catalogue and selects the new last item.
    void deleteLastItem()
    {
        CAldmoorHarness harness;
        Login(harness, "admin", kAdminPassword);
        QVERIFY(harness.Start());
        CAldmoorApp& app = harness.App();
        CSavedDataDlg& dlg = *app.GetSavedDataDlg();
        WriteSort(app, 0, 0);
        std::vector<Item> afterNo, afterYes;
        PortMode(dlg, {{kDeletePort, "Delete Port"}});
        QVERIFY(RunWhenShown(dlg,
                             [&]
                             {
                                 Select(dlg, {0, 2});
                                 // The answer is queued before the click, because the question is
                                 // asked and answered while click is still running.
                                 harness.Ui().QueueAnswer(zp::ui::IDNO);
                                 Button(dlg, 1104)->click();
                                 afterNo = ItemsOf(dlg);
                                 Select(dlg, {2});
                                 harness.Ui().QueueAnswer(zp::ui::IDYES);
                                 Button(dlg, 1104)->click();
                                 afterYes = ItemsOf(dlg);
                             }));
        QCOMPARE(harness.Messages(),
                 (std::vector<std::string>{"Delete selected Snapshot(s)?", "Delete selected Snapshot(s)?"}));
        QCOMPARE(afterNo.size(), std::size_t(3));
        // Rows 0 and 2 are selected again and row 1 is not, so a refused deletion leaves the
        // user's choice as it was.
        QVERIFY(afterNo[0].selected && !afterNo[1].selected && afterNo[2].selected);
        QCOMPARE(afterYes.size(), std::size_t(2));
        QCOMPARE(afterYes[1].label, std::string("d2"));
        QVERIFY(!afterYes[0].selected && afterYes[1].selected);
        // Asks the server, not the dialog, so a row removed merely from the list would not pass.
        QCOMPARE(LabelsAt(kDeletePort), (std::vector<std::string>{"d1", "d2"}));
        QCOMPARE(harness.Exit(), 0);
    }

    // A snapshot another client deleted meanwhile: code 9, which has no text; the list is not refreshed.
    void deletedMeanwhile()
    {
        CAldmoorHarness harness;
        Login(harness, "admin", kAdminPassword);
        QVERIFY(harness.Start());
        CSavedDataDlg& dlg = *harness.App().GetSavedDataDlg();
        std::vector<std::string> labels;
        bool bOpen = false;
        PortMode(dlg, {{kGonePort, "Gone Port"}});
        QVERIFY(RunWhenShown(
            dlg,
            [&]
            {
                int result = -1;
                const int uid = static_cast<int>(UidOf("gone"));
                // Deletes through the test's own session while the dialog is already filled, so
                // the list still shows a snapshot that is gone from the catalogue.
                QCOMPARE(
                    zp::remote::Modal([&] { return m_headers->DeleteSnapshot(m_admin.token, uid, result); }),
                    S_OK);
                QCOMPARE(result, 0);
                Select(dlg, {0});
                harness.Ui().QueueAnswer(zp::ui::IDYES);
                Button(dlg, 1104)->click();
                labels = LabelsOf(dlg);
                bOpen = dlg.isVisible();
            }));
        // The confirmation is the only message: the failed deletion itself adds none.
        QCOMPARE(harness.Messages(), std::vector<std::string>{"Delete selected Snapshot(s)?"});
        QCOMPARE(labels, std::vector<std::string>{"gone"});
        QVERIFY(bOpen);
        QCOMPARE(harness.Exit(), 0);
    }

    // oper (viewing rights only) deletes admin's snapshot: the catalogue refuses, the code's text, the
    // dialog closes and the snapshot stays.
    void viewerCannotDeleteAdminsSnapshot()
    {
        CAldmoorHarness harness;
        Login(harness, "oper", kOperPassword);
        QVERIFY(harness.Start());
        CSavedDataDlg& dlg = *harness.App().GetSavedDataDlg();
        bool bOpen = true;
        int nResult = -1;
        PortMode(dlg, {{kRightsPort, "Rights Port"}});
        QVERIFY(RunWhenShown(
            dlg,
            [&]
            {
                // Shows that oper can see admin's snapshot, so the refusal below concerns the
                // deletion and not the listing.
                QCOMPARE(LabelsOf(dlg), std::vector<std::string>{"admin's"});
                Select(dlg, {0});
                harness.Ui().QueueAnswer(zp::ui::IDYES);
                Button(dlg, 1104)->click();
                bOpen = dlg.isVisible();
            },
            &nResult));
        QCOMPARE(harness.Messages(),
                 (std::vector<std::string>{"Delete selected Snapshot(s)?", kNoPermission}));
        QVERIFY(!bOpen);
        QCOMPARE(nResult, static_cast<int>(zp::ui::IDCANCEL));
        QCOMPARE(LabelsAt(kRightsPort), std::vector<std::string>{"admin's"});
        QCOMPARE(harness.Exit(), 0);
    }

    // The query's return codes close the dialog with their texts: a name filter that matches no element (4),
    // then the session logged off by the administrator (30).
    void queryCodesCloseTheDialog()
    {
        CAldmoorHarness harness;
        Login(harness, "admin", kAdminPassword);
        QVERIFY(harness.Start());
        CSavedDataDlg& dlg = *harness.App().GetSavedDataDlg();
        int nResult = -1;
        // The UID belongs to a real port, but with the mode switched off in the next line the
        // label decides, and no element has it.
        PortMode(dlg, {{kPortA, "No Such Port"}});
        dlg.m_bPortMode = FALSE;
        // RunWhenShown gives false when the dialog ends without being shown, so the empty lambda
        // is not expected to run.
        QVERIFY(!RunWhenShown(
            dlg, [] {}, &nResult));
        QCOMPARE(nResult, static_cast<int>(zp::ui::IDCANCEL));
        QCOMPARE(harness.Messages(), std::vector<std::string>{kEmptyQuery});
        // One session is expected to be ended, the one the client logged in with; the dialog's
        // next query meets the logged-off state.
        QCOMPARE(KickOffClientSessions(m_admin.token, "admin", "v2.7"), 1);
        // Without this the name filter would still match nothing, and the first code could come
        // back instead of the one for the ended session.
        dlg.ClearPortFilter();
        QVERIFY(!RunWhenShown(
            dlg, [] {}, &nResult));
        QCOMPARE(nResult, static_cast<int>(zp::ui::IDCANCEL));
        // The harness keeps its messages across openings, so the first text is expected again
        // before the new one.
        QCOMPARE(harness.Messages(), (std::vector<std::string>{kEmptyQuery, kLoggedOff}));
        (void)harness.Exit();
    }

    // The catalogue killed after the start-up: the query fails, 42855 with the code, the dialog closes.
    void catalogueLostAfterStartUp()
    {
        CAldmoorHarness harness;
        Login(harness, "admin", kAdminPassword);
        QVERIFY(harness.Start());
        CSavedDataDlg& dlg = *harness.App().GetSavedDataDlg();
        QVERIFY(dlg.IsConnected());
        // If the script fails, its text begins with "failed: ", std::atoi gives 0 and the check
        // below stops the test before any signal is sent.
        const int pid = std::atoi(HobrinScript("pid").c_str());
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid, SIGKILL), 0);
        // Signal 0 delivers nothing and only tests whether the process exists, so this waits until
        // it is really gone before the dialog queries.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid, 0) != 0, 10000);
        int nResult = -1;
        QVERIFY(!RunWhenShown(
            dlg, [] {}, &nResult));
        // The failed call ends the dialog with 0, while the catalogue's own return codes end it
        // with IDCANCEL.
        QCOMPARE(nResult, 0);
        const auto messages = harness.Messages();
        QCOMPARE(messages.size(), std::size_t(1));
        const std::string prefix = "Could not obtain Snapshots information due to a problem communicating "
                                   "with the Server. HRESULT = 0x";
        // The code after the prefix depends on how the connection broke, so the test asks only
        // that some code follows.
        QVERIFY2(messages[0].rfind(prefix, 0) == 0 && messages[0].size() > prefix.size(),
                 messages[0].c_str());
        QCOMPARE(harness.Exit(), 0);
        // The test's own object went with that process.
        m_headers.reset();
        // The proxy and object point to the killed process. From here on Catalogue, UidOf and
        // LabelsAt cannot be used.
        m_headersObject.reset();
    }

    // The catalogue not deployed at the start-up: "Unable to Connect to the Server-" and the code once;
    // every opening ends at once.
    void catalogueMissingAtStartUp()
    {
        (void)HobrinScript("stop");
        // Passes if the output does not begin with "failed". The result of the stop before it is
        // ignored, since the previous test may have left no process to stop.
        QCOMPARE(HobrinScript("disable").rfind("failed", 0), std::string::npos);
        CAldmoorHarness harness;
        Login(harness, "admin", kAdminPassword);
        // The result is kept and checked only after the catalogue has been enabled again, so a
        // failed start does not leave the site with it disabled.
        const BOOL bStarted = harness.Start();
        (void)HobrinScript("enable");
        QVERIFY(bStarted);
        CSavedDataDlg& dlg = *harness.App().GetSavedDataDlg();
        QVERIFY(!dlg.IsConnected());
        // The code is taken from the dialog, as its value depends on how the connection failed;
        // the text around it is fixed.
        const std::vector<std::string> expected = {
            "Unable to Connect to the Server-" +
            [&]
            {
                // A 32-bit value takes at most 8 hexadecimal digits and the closing zero, so 16
                // characters are enough.
                char code[16];
                std::snprintf(code, sizeof code, "%x", static_cast<unsigned>(dlg.GetConnectResult()));
                return std::string(code);
            }() +
            "\n"};
        QVERIFY(FAILED(dlg.GetConnectResult()));
        QCOMPARE(harness.Messages(), expected);
        // Opens the dialog twice to show that the refusal repeats without a new message: the
        // comparison after the loop still expects just the one from the start-up.
        for (int i = 0; i < 2; ++i)
        {
            int nResult = -1;
            QVERIFY(!RunWhenShown(
                dlg, [] {}, &nResult));
            QCOMPARE(nResult, static_cast<int>(zp::ui::IDCANCEL));
        }
        QCOMPARE(harness.Messages(), expected);
        QCOMPARE(harness.Exit(), 0);
    }
};

// The .moc include after this line is needed because the Q_OBJECT class is defined in a source
// file and not in a header.
ZP_QTEST_SUITE(AldmoorSnapshotsDialog, AldmoorSnapshotsDialogTest)
#include "AldmoorSnapshotsDialogTest.moc"
