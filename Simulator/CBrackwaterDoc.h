// The simulator's document: the one control unit (with its modem), the card manager and the event
// channel, and the document file that holds them: the unit's record (ending with the modem's), the card
// manager's record, then the event channel's notify mark.
//
// The model lock: one mutex over the unit, the modem and the cards. Every RPC procedure, headless command
// and the watchdog's reads take it for the duration of their model work, never while they wait for the
// network. The event channel guards itself. It is also the lock of the ports' plans; the card data
// senders take it only to make a round's values (CSimConnection.h). It knows its holder (CModelLock.h),
// so the card manager's connection tables and the waits for senders check how they are called.
#pragma once

#include "Simulator/CEventManager.h"
#include "Simulator/CJbnMgr.h"
#include "Simulator/CModelLock.h"
#include "Simulator/CQnb.h"
#include "Simulator/CSimConnection.h"

#include "Com/HResult.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class CBrackwaterDoc
{
public:
    // strOwnAddress: the unit's address; strHostAddress: the address its system controller entries take
    // by default; firmwareFolder: the folder the unit lists ("Firmware" and "Firmware/JBN1" are created).
    CBrackwaterDoc(const std::string& strOwnAddress, const std::string& strHostAddress,
                   const std::filesystem::path& firmwareFolder);

    // The unit back to its defaults; the modem, the cards and the event channel keep their state.
    void New();
    // The document file's bytes of the current model.
    std::vector<std::uint8_t> Store();
    // Replaces the model from a document's bytes; on a short or corrupt document nothing changes and the
    // result is E_FAIL with "Unexpected file format." in strError. Empty data changes nothing.
    HRESULT Load(const std::vector<std::uint8_t>& data, std::string& strError);

    // The same through files; a file that cannot be read or written gives the class library's texts
    // ("Failed to open document.", "Failed to save document.").
    HRESULT Save(const std::filesystem::path& path, std::string& strError);
    HRESULT Open(const std::filesystem::path& path, std::string& strError);

    // Card models in line with the detected slot types (caller holds the model lock).
    void AlignCardModels();
    // Ends the card data connections that were retired (reset, failed senders). Any thread but a sender,
    // without the model lock.
    void ReapConnections();
    // What the card data connections use of the document.
    SimCardModel CardModel() { return {m_lock, m_jbnMgr}; }

    CModelLock m_lock; // the model lock (see above)
    CQnb m_qnb;
    CJbnMgr m_jbnMgr;
    CEventManager m_events;
};

inline constexpr const char* kUnexpectedFileFormat = "Unexpected file format.";
