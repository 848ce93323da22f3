// The method table of the card, port and modem managers: every method's kind and the permission values its
// rights check asks, in order. Each manager method takes its frame call from here (frame_call), so that a
// method's rights are stated once.
#pragma once

#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace zp::server
{
enum class ManagerClass
{
    JBNPortManager,
    JBNManager,
    ZDAManager,
};

enum class MethodKind
{
    CheckedElement,  // rights, lookup with type check, connection status
    CheckedNoStatus, // rights, lookup with type check
    ConnectionId,    // no rights; lookup with type check
    ManagerLevel,    // rights; works on a parent, a root or a default
    NoTransaction,   // runs no transaction (its rights, if any, below)
};

struct ManagerMethod
{
    ManagerClass manager;
    std::string_view iface;
    std::string_view method; // "*": every method of the interface that has no row of its own
    MethodKind kind;
    std::array<DWORD, 2> values{};
    std::size_t count = 0; // how many of values are asked; 0: no rights check

    std::span<const DWORD> permissions() const { return {values.data(), count}; }
};

// Every row, manager by manager.
std::span<const ManagerMethod> manager_methods();
// The method's row (its own, else its interface's "*" row); null when the interface is not the manager's.
const ManagerMethod* find_manager_method(ManagerClass manager, std::string_view iface,
                                         std::string_view method);

// The frame call of the method: its rights from the table (the token ignored where there are none), the
// label, and whether a failure aborts. The method must have a row.
FrameCall frame_call(ManagerClass manager, std::string_view iface, std::string_view method, LONG token,
                     const TransactionLabel& label, bool abortOnFailure = true);

// Whether the element is of the kind the manager serves: a card, a port, or a modem (real or virtual).
bool is_kind_of(ManagerClass manager, CNetworkElement& element);

// What an element method adds to its row: whether a failure aborts, the version-number output, the
// backup lock it honours (none for most), and the transaction's kind (a read for a method that writes
// nothing).
struct ElementMethodOptions
{
    bool abortOnFailure = true;
    LONG* version = nullptr;
    std::function<HRESULT()> backupLock;
    TransactionKind kind = TransactionKind::Update;
};

// One element method of a manager through the frame: the rights of its row (none for a connection-id
// method), the element looked up and checked against the manager's kind, its connection status checked for
// a checked element method (anything but S_OK gives 0x80044010), then the operation.
[[nodiscard]] HRESULT run_element_method(ManagerClass manager, std::string_view iface,
                                         std::string_view method, LONG token, const TransactionLabel& label,
                                         LONG uid,
                                         const std::function<HRESULT(Transaction&, CNetworkElement&)>& op,
                                         const ElementMethodOptions& options = {});

// VerifyAndSetAll's check, where `version` is given: 0x80044021 with the user who changed the element last
// when it is no longer the element's (someone else changed it since the caller read it); else S_OK, the
// last user's output (when given) cleared.
HRESULT check_edit_version(CNetworkElement& element, const LONG* version, std::string* lastUser);

// An element method whose unit calls run between two frames, so that no update transaction is open across
// them. `before` runs in the method's frame (as run_element_method: the row's rights, the backup lock, the
// lookup and status check) with a CDeferredUnitWork of the thread gathering: it reads what the calls need
// into plain values, and may make the method's stores to read them back (and pass the state down, so that
// the children gather theirs), for that frame is undone whatever it did; its failure is the answer, with no
// unit call (when children gathered work before it failed, `whole` runs instead). `calls` runs outside any
// transaction, then the children's gathered work unless `calls` answered false (its own calls failed).
// `after` runs in a new update frame on the element found again, the children replaying (no second rights
// check; 0x80044020 when it is gone meanwhile): it stores for good, and its result is the answer (a failure
// aborts, so that nothing of the method stays). When some code gathered said it cannot be split, `whole` runs
// instead of the calls and `after`, in a new frame as `after` would: the method as it was, its unit calls
// inside that frame.
[[nodiscard]] HRESULT
run_split_element_method(ManagerClass manager, std::string_view iface, std::string_view method, LONG token,
                         const TransactionLabel& label, LONG uid,
                         const std::function<HRESULT(Transaction&, CNetworkElement&)>& before,
                         const std::function<bool()>& calls,
                         const std::function<HRESULT(Transaction&, CNetworkElement&)>& after,
                         const std::function<HRESULT(Transaction&, CNetworkElement&)>& whole,
                         const ElementMethodOptions& options = {});
} // namespace zp::server
