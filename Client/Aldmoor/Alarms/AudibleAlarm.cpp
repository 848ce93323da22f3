/*
 * Decides whether a new alarm sounds and plays it through the sound service. The settings are read
 * in the constructor and written in the destructor, so changes to the public fields reach the
 * registry only when the object is destroyed. OnNewAlarm checks the severity's flag and hands over
 * to Play, which loops the sound or plays it once.
 */
#include "Client/Aldmoor/Alarms/AudibleAlarm.h"

#include "Common/RegistryUtil.h"
#include "Sound/SoundService.h"

namespace
{
constexpr const char* kAudibleMachineKey = "SOFTWARE\\Kestrow\\YD\\Client\\AudibleAlarms";
} // namespace

CAudibleAlarm::CAudibleAlarm(SectionOpener opener) : m_opener(std::move(opener))
{
    if (m_opener)
        ReadSettings();
}

CAudibleAlarm::~CAudibleAlarm()
{
    if (m_opener)
        WriteSettings();
    // Only a looping sound sets this flag, so one that plays once is left to finish.
    if (m_bPlaying)
        zp::sound::SoundService().Stop();
}

void CAudibleAlarm::ReadSettings()
{
    zp::reg::CRegistryKey key;
    if (m_opener(key) == ERROR_SUCCESS)
    {
        m_bCritical = static_cast<BOOL>(CRegistryUtil::ReadDword(key.Handle(), "Critical"));
        m_bMajor = static_cast<BOOL>(CRegistryUtil::ReadDword(key.Handle(), "Major"));
        m_bMinor = static_cast<BOOL>(CRegistryUtil::ReadDword(key.Handle(), "Minor"));
        m_bWarning = static_cast<BOOL>(CRegistryUtil::ReadDword(key.Handle(), "Warning"));
        m_nPlayMode = static_cast<int>(CRegistryUtil::ReadDword(key.Handle(), "Continuous"));
        m_strSoundFile = CRegistryUtil::ReadString(key.Handle(), "SoundFile");
    }
    // At most 255 bytes each; missing: empty.
    m_strSoundDir =
        CRegistryUtil::GetLocalMachineString(HKEY_LOCAL_MACHINE, kAudibleMachineKey, "SoundFileDir");
}

void CAudibleAlarm::WriteSettings()
{
    zp::reg::CRegistryKey key;
    if (m_opener(key) != ERROR_SUCCESS)
        return;
    (void)key.WriteDword("Critical", static_cast<DWORD>(m_bCritical));
    (void)key.WriteDword("Major", static_cast<DWORD>(m_bMajor));
    (void)key.WriteDword("Minor", static_cast<DWORD>(m_bMinor));
    (void)key.WriteDword("Warning", static_cast<DWORD>(m_bWarning));
    (void)key.WriteDword("Continuous", static_cast<DWORD>(m_nPlayMode));
    (void)key.WriteString("SoundFile", m_strSoundFile);
}

BOOL CAudibleAlarm::OnNewAlarm(int nSeverity)
{
    BOOL bFlag = FALSE;
    switch (nSeverity)
    {
    case 5:
        bFlag = m_bCritical;
        break;
    case 4:
        bFlag = m_bMajor;
        break;
    case 3:
        bFlag = m_bMinor;
        break;
    case 2:
        bFlag = m_bWarning;
        break;
    default:
        return FALSE;
    }
    if (!bFlag)
        return FALSE;
    Play();
    return TRUE;
}

void CAudibleAlarm::Play()
{
    if (m_strSoundFile.empty())
        return;
    // The folder and the file joined with "/" (the registry's paths are this platform's).
    std::string path = m_strSoundDir;
    // "/sounds" and "a.wav" give "/sounds/a.wav"; an empty folder leaves the file name alone.
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += m_strSoundFile;
    if (m_nPlayMode == 2)
    {
        // Set before the callback, so that a handler asking IsPlaying sees the new state. The
        // single play below never sets it.
        m_bPlaying = TRUE;
        zp::sound::SoundService().Play(path, zp::sound::PlayMode::Looping);
        if (m_onPlayingChanged)
            m_onPlayingChanged();
    }
    else if (m_nPlayMode == 1)
        zp::sound::SoundService().Play(path, zp::sound::PlayMode::Once);
}

void CAudibleAlarm::Stop()
{
    zp::sound::SoundService().Stop();
    // The old state is kept so that the callback runs only on a real change, after the flag is
    // cleared. The service is stopped in either case.
    const BOOL bWas = m_bPlaying;
    m_bPlaying = FALSE;
    if (bWas && m_onPlayingChanged)
        m_onPlayingChanged();
}
