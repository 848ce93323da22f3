// The one door through which client programs play sounds (the audible alarms): a wave file played once, or
// looping until stopped, and stop. Programs run with the Qt service (Qt Multimedia); tests install a
// recording service that keeps every request, so nothing needs an audio device. GUI thread only.
#pragma once

#include <string>

namespace zp::sound
{
enum class PlayMode
{
    Once,
    Looping,
};

class ISoundService
{
public:
    virtual ~ISoundService() = default;
    // Plays the wave file at path; a new sound replaces the one playing. A file that cannot be played, or a
    // machine without audio output, stays silent: the caller is never failed for it.
    virtual void Play(const std::string& path, PlayMode mode) = 0;
    // Stops whatever plays; nothing playing is no fault.
    virtual void Stop() = 0;
};

// The installed service; the Qt service of the process until another is installed.
ISoundService& SoundService();
// Installs a service (null: back to the Qt service). The caller keeps it alive while it is installed.
void SetSoundService(ISoundService* service);
} // namespace zp::sound
