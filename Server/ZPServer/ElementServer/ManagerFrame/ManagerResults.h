// The central server's result codes (the 0x80044xxx family, facility 4) that its manager methods answer,
// beside those of the database services and the process globals. The clients show their own texts for many.
#pragma once

#include "Server/ZPServer/ElementServer/ObjectDatabase/ObjectDatabaseResults.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerResults.h"

#include "Com/HResult.h"

// ZPS_E_DATABASE_EXCEPTION 0x80044000, ZPS_E_ROOT_MISSING 0x80044001, ZPS_E_DATABASE_OPEN 0x80044007 and
// ZPS_E_NO_MEMORY 0x80044014: ObjectDatabaseResults.h. ZPS_E_NOT_INITIALIZED 0x80044010,
// ZPS_E_ALREADY_INITIALIZED 0x80044011, ZPS_E_NO_SERVER_IP_ADDRESS 0x80044012: ServerResults.h.

inline constexpr HRESULT ZPS_E_ELEMENT_MISSING = static_cast<HRESULT>(0x80044003u); // no such element
inline constexpr HRESULT ZPS_E_ELEMENT_EXISTS = static_cast<HRESULT>(0x80044004u);  // exists already
inline constexpr HRESULT ZPS_E_NO_PERMISSION = static_cast<HRESULT>(0x80044005u);   // right not granted
inline constexpr HRESULT ZPS_E_USER_LOGGED_OFF = static_cast<HRESULT>(0x80044009u); // session ended
inline constexpr HRESULT ZPS_E_COMM_FAILURE = static_cast<HRESULT>(0x80044016u);    // device or interface
inline constexpr HRESULT ZPS_E_NO_SUCH_ELEMENT = static_cast<HRESULT>(0x80044020u); // no element of the kind
inline constexpr HRESULT ZPS_E_NO_CONNECTION = static_cast<HRESULT>(0x80044022u);   // cannot connect
inline constexpr HRESULT ZPS_E_NOT_CONNECTED = static_cast<HRESULT>(0x80044023u);   // device not connected
inline constexpr HRESULT ZPS_E_DEVICE_ARGUMENT = static_cast<HRESULT>(0x80044025u); // device errors:
inline constexpr HRESULT ZPS_E_DEVICE_STATE = static_cast<HRESULT>(0x80044026u);    //   argument, state,
inline constexpr HRESULT ZPS_E_DEVICE_ALREADY_CONNECTED = static_cast<HRESULT>(0x80044027u); // connection
inline constexpr HRESULT ZPS_E_DEVICE_BAD_ARGUMENT = static_cast<HRESULT>(0x80044028u);
inline constexpr HRESULT ZPS_E_SINK_STATE = static_cast<HRESULT>(0x80044031u);       // event sink state
inline constexpr HRESULT ZPS_E_SINK_NOT_ADVISED = static_cast<HRESULT>(0x80044032u); // sink not advised
inline constexpr HRESULT ZPS_E_NO_DATA = static_cast<HRESULT>(0x80044311u);          // device data
inline constexpr HRESULT ZPS_E_NO_ARCHIVE_DATA = static_cast<HRESULT>(0x80044313u);  // archive
inline constexpr HRESULT ZPS_E_REQUEST_PENDING = static_cast<HRESULT>(0x80044316u);  // request
inline constexpr HRESULT ZPS_E_NO_REQUEST = static_cast<HRESULT>(0x80044317u);
inline constexpr HRESULT ZPS_E_REQUEST_FAILED = static_cast<HRESULT>(0x80044318u);
inline constexpr HRESULT ZPS_E_ROUTE_EXISTS = static_cast<HRESULT>(0x8004431Au);   // route
inline constexpr HRESULT ZPS_S_NO_DATA_QUEUED = static_cast<HRESULT>(0x00044313u); // success: nothing yet
inline constexpr HRESULT ZPS_E_MODEM_DRIVER = static_cast<HRESULT>(0x80044401u);   // modem driver and
inline constexpr HRESULT ZPS_E_ROUTE_LIMIT = static_cast<HRESULT>(0x80044402u);    //   route results
inline constexpr HRESULT ZPS_E_MODEM_0405 = static_cast<HRESULT>(0x80044405u);
inline constexpr HRESULT ZPS_E_MODEM_0406 = static_cast<HRESULT>(0x80044406u);
