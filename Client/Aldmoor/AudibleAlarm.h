// The least of the audible alarm that the Options dialog needs: the four severity flags, the play mode (0
// never, 1 once, 2 until silenced), the sound file and the sound folder. It never plays; the alarm list's
// issue replaces it with the real one.
#pragma once

#include "Com/Types.h"

#include <string>

class CAudibleAlarm
{
public:
    BOOL IsPlaying() const { return FALSE; }
    void Stop() {}

    BOOL m_bCritical = TRUE;
    BOOL m_bMajor = TRUE;
    BOOL m_bMinor = FALSE;
    BOOL m_bWarning = FALSE;
    int m_nPlayMode = 0;
    std::string m_strSoundFile;
    std::string m_strSoundDir;
};
