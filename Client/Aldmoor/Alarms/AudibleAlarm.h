// The audible alarm (one per client): which severities sound, the sound file and its folder, and how long
// it plays (0 never, 1 once, 2 until silenced). The settings come from the user's "AudibleAlarms" section
// and the machine's "SOFTWARE\Kestrow\YD\Client\AudibleAlarms" "SoundFileDir" when it is made with a
// section, and go back to the section (never the folder) when it is destroyed. It plays through the
// process's sound service (Platform/Sound). GUI thread only.
#pragma once

#include "Com/Types.h"
#include "Registry/RegistryKey.h"

#include <functional>
#include <string>

class CAudibleAlarm
{
public:
    // Opens (creates) the user's "AudibleAlarms" section.
    using SectionOpener = std::function<LONG(zp::reg::CRegistryKey& key)>;

    // Without an opener nothing is read or written (the application before its login).
    explicit CAudibleAlarm(SectionOpener opener = {});
    ~CAudibleAlarm();
    CAudibleAlarm(const CAudibleAlarm&) = delete;
    CAudibleAlarm& operator=(const CAudibleAlarm&) = delete;

    // A new alarm of that severity (5 critical to 2 warning): plays when its flag is set and answers TRUE
    // (also in mode never), so that the caller opens the notice; FALSE for another severity or a clear flag.
    BOOL OnNewAlarm(int nSeverity);
    void Play();
    BOOL IsPlaying() const { return m_bPlaying; }
    void Stop();
    // Told when the playing state changes (the main window updates Silence Alarms).
    std::function<void()> m_onPlayingChanged;

    BOOL m_bCritical = FALSE;
    BOOL m_bMajor = FALSE;
    BOOL m_bMinor = FALSE;
    BOOL m_bWarning = FALSE;
    int m_nPlayMode = 0;
    std::string m_strSoundFile;
    std::string m_strSoundDir;

private:
    void ReadSettings();
    void WriteSettings();

    SectionOpener m_opener;
    BOOL m_bPlaying = FALSE;
};
