// Save writes a ".new" file beside the document and renames it over the old one, so a failed save keeps it.
// Store and Load hold the model lock over the unit and the cards; the notify mark goes through its own lock.
#include "Simulator/CBrackwaterDoc.h"

#include "Simulator/CSimArchive.h"
#include "Simulator/CSimConnection.h"

#include "Log/Assert.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

CBrackwaterDoc::CBrackwaterDoc(const std::string& strOwnAddress, const std::string& strHostAddress,
                               const std::filesystem::path& firmwareFolder)
    : m_qnb(strOwnAddress, strHostAddress),
      m_events(
          [this](std::uint32_t& ulUid, std::int16_t& nState, std::uint32_t& ulInterval)
          {
              std::lock_guard guard(m_lock);
              ulUid = m_qnb.m_ulUID;
              nState = m_qnb.m_nWatchDogState;
              ulInterval = m_qnb.m_ulWatchDogInterval;
          },
          m_lock)
{
    m_jbnMgr.GuardWith(m_lock);
    m_qnb.m_firmwareFolder = firmwareFolder;
    m_jbnMgr.m_firmwareFolder = firmwareFolder / "JBN1";
    std::error_code ec; // an existing folder is the normal case; other failures show at the first listing
    std::filesystem::create_directories(firmwareFolder / "JBN1", ec);
}

void CBrackwaterDoc::New()
{
    std::lock_guard guard(m_lock);
    m_qnb.SetDefaults();
}

std::vector<std::uint8_t> CBrackwaterDoc::Store()
{
    CSimArchive ar;
    {
        std::lock_guard guard(m_lock);
        m_qnb.Serialize(ar);
        m_jbnMgr.Serialize(ar);
    }
    ar.WriteDword(m_events.NotifyMark());
    return ar.Bytes();
}

HRESULT CBrackwaterDoc::Load(const std::vector<std::uint8_t>& data, std::string& strError)
{
    if (data.empty())
        return S_OK;
    std::lock_guard guard(m_lock);
    // Read into copies, so that what the file does not store (flags, disks, the clock) stays as it is and a
    // bad file changes nothing at all.
    CQnb qnb = m_qnb;
    CJbnMgr cards = m_jbnMgr;
    CSimArchive ar(data);
    qnb.Serialize(ar);
    cards.Serialize(ar);
    const std::uint32_t ulMark = ar.ReadDword();
    if (ar.Failed())
    {
        strError = kUnexpectedFileFormat;
        return E_FAIL;
    }
    m_qnb = std::move(qnb);
    m_jbnMgr = std::move(cards);
    m_events.SetNotifyMark(ulMark);
    return S_OK;
}

HRESULT CBrackwaterDoc::Save(const std::filesystem::path& path, std::string& strError)
{
    const std::vector<std::uint8_t> bytes = Store();
    // Written beside the target and renamed over it, so a failed save keeps the old document.
    const std::filesystem::path temp = path.string() + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out)
        {
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            strError = "Failed to save document.";
            return E_FAIL;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec)
    {
        std::filesystem::remove(temp, ec);
        strError = "Failed to save document.";
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CBrackwaterDoc::Open(const std::filesystem::path& path, std::string& strError)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        strError = "Failed to open document.";
        return E_FAIL;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    if (in.bad())
    {
        strError = "Failed to open document.";
        return E_FAIL;
    }
    return Load(bytes, strError);
}

void CBrackwaterDoc::AlignCardModels()
{
    ZP_ASSERT(m_lock.HeldByThisThread(), "the caller holds the model lock");
    for (std::uint16_t slot = 0; slot < CQnb::kMaxSlots; ++slot)
    {
        // Slot 0 (the controller) and slots past the last card hold no card model to align. The puts
        // below refuse only a slot without one, so their results can go.
        if (!m_jbnMgr.IsValidCard(slot))
            continue;
        // Both refuse only an invalid card, which the check above skips.
        switch (m_qnb.m_slots[slot].usDevTypeDetected)
        {
        case kDevJBN1:
            (void)m_jbnMgr.SetModelNo(slot, "JBN1");
            (void)m_jbnMgr.SetFreqRange(slot, 5.0, 65.0);
            break;
        case kDevJBN2:
            (void)m_jbnMgr.SetModelNo(slot, "JBN2");
            (void)m_jbnMgr.SetFreqRange(slot, 5.0, 65.0);
            break;
        case kDevJBN3:
            (void)m_jbnMgr.SetModelNo(slot, "JBN3");
            (void)m_jbnMgr.SetFreqRange(slot, 0.5, 85.0);
            break;
        default:
            break;
        }
    }
}

void CBrackwaterDoc::ReapConnections()
{
    ZP_ASSERT(!m_lock.HeldByThisThread(), "card data connections are reaped without the model lock");
    std::vector<std::shared_ptr<CSimConnection>> retired;
    {
        std::lock_guard guard(m_lock);
        retired = m_jbnMgr.TakeRetired();
    }
    for (const auto& connection : retired)
        connection->Join();
}
