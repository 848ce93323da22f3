/*
 * Hands out the installed sound service, or one process-wide Qt service, built at first need, when
 * none is installed.
 */
#include "Sound/SoundService.h"

#include "Sound/QtSoundService.h"

namespace zp::sound
{
namespace
{
ISoundService* g_pInstalledSound = nullptr;

ISoundService& QtSound()
{
    static CQtSoundService service;
    return service;
}
} // namespace

ISoundService& SoundService()
{
    return g_pInstalledSound != nullptr ? *g_pInstalledSound : QtSound();
}

void SetSoundService(ISoundService* service)
{
    g_pInstalledSound = service;
}
} // namespace zp::sound
