// The sound service of tests: every request is kept in order (the file and its mode, or a stop), and nothing
// plays.
#pragma once

#include "Sound/SoundService.h"

#include <string>
#include <vector>

namespace zp::sound
{
class CRecordingSoundService final : public ISoundService
{
public:
    struct Request
    {
        bool bStop = false;
        std::string path;
        PlayMode mode = PlayMode::Once;
    };

    void Play(const std::string& path, PlayMode mode) override { m_requests.push_back({false, path, mode}); }
    void Stop() override { m_requests.push_back({true, {}, PlayMode::Once}); }

    const std::vector<Request>& Requests() const { return m_requests; }
    // The play requests alone.
    std::vector<Request> Plays() const;
    void Clear() { m_requests.clear(); }

private:
    std::vector<Request> m_requests;
};

// Installs a recording service for one scope and puts the previous one back.
class CScopedRecordingSound
{
public:
    CScopedRecordingSound() { SetSoundService(&m_service); }
    ~CScopedRecordingSound() { SetSoundService(nullptr); }
    CScopedRecordingSound(const CScopedRecordingSound&) = delete;
    CScopedRecordingSound& operator=(const CScopedRecordingSound&) = delete;
    CRecordingSoundService& Service() { return m_service; }

private:
    CRecordingSoundService m_service;
};
} // namespace zp::sound
