// The sound service of the programs: one QSoundEffect, so a new sound replaces the one playing. A missing or
// unplayable file and a machine without audio output stay silent and are written to the log once each.
#pragma once

#include "Sound/SoundService.h"

#include <memory>
#include <string>

class QSoundEffect;

namespace zp::sound
{
class CQtSoundService final : public ISoundService
{
public:
    CQtSoundService();
    ~CQtSoundService() override;

    void Play(const std::string& path, PlayMode mode) override;
    void Stop() override;

    // What the effect was last given: its source file (empty when stopped or never set) and loop count
    // (0 when stopped).
    std::string Source() const;
    int LoopCount() const;

private:
    QSoundEffect& Effect();

    std::unique_ptr<QSoundEffect> m_effect;
    bool m_bMissingLogged = false;
    bool m_bNoOutputLogged = false;
    bool m_bErrorLogged = false;
};
} // namespace zp::sound
