/*
 * Plays wave files through a single QSoundEffect that is created at the first Play and reused from
 * then on. Play stops the old sound, checks the file, hands over source and loop count, and starts
 * only if an audio output exists. Stop, Source and LoopCount never create the effect, so they work
 * on a service that has played nothing. Three flags limit each kind of trouble to one log line per
 * service object.
 */
#include "Sound/QtSoundService.h"

#include "Log/Log.h"

#include <QAudioDevice>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace zp::sound
{
CQtSoundService::CQtSoundService() = default;

CQtSoundService::~CQtSoundService() = default;

QSoundEffect& CQtSoundService::Effect()
{
    if (!m_effect)
    {
        m_effect = std::make_unique<QSoundEffect>();
        // A file that loads but cannot be decoded reports itself here, once.
        QObject::connect(m_effect.get(), &QSoundEffect::statusChanged, m_effect.get(),
                         [this]
                         {
                             // The lambda may use this: the effect is owned by the service, and
                             // the connection ends with the effect.
                             if (m_effect->status() == QSoundEffect::Error && !m_bErrorLogged)
                             {
                                 m_bErrorLogged = true;
                                 zp::log::Write(zp::log::Level::Warning, "Sound", "cannot play %s",
                                                m_effect->source().toLocalFile().toUtf8().constData());
                             }
                         });
    }
    return *m_effect;
}

void CQtSoundService::Play(const std::string& path, PlayMode mode)
{
    QSoundEffect& effect = Effect();
    effect.stop();
    const QString file = QString::fromStdString(path);
    if (!QFileInfo(file).isFile())
    {
        if (!m_bMissingLogged)
        {
            m_bMissingLogged = true;
            zp::log::Write(zp::log::Level::Warning, "Sound", "no sound file %s", path.c_str());
        }
        // Clears the earlier source, so Source() answers empty and LoopCount() 0 after a missing
        // file.
        effect.setSource(QUrl());
        return;
    }
    effect.setSource(QUrl::fromLocalFile(file));
    effect.setLoopCount(mode == PlayMode::Looping ? QSoundEffect::Infinite : 1);
    // Checked after source and loop count are set, so both can be read back on a machine without
    // audio.
    if (QMediaDevices::audioOutputs().isEmpty())
    {
        if (!m_bNoOutputLogged)
        {
            m_bNoOutputLogged = true;
            zp::log::Write(zp::log::Level::Info, "Sound", "no audio output: sounds stay silent");
        }
        return;
    }
    effect.play();
}

void CQtSoundService::Stop()
{
    if (!m_effect)
        return;
    m_effect->stop();
    m_effect->setSource(QUrl());
}

std::string CQtSoundService::Source() const
{
    return m_effect ? m_effect->source().toLocalFile().toStdString() : std::string();
}

int CQtSoundService::LoopCount() const
{
    // The effect keeps a count of at least one; without a source nothing loops.
    return m_effect && !m_effect->source().isEmpty() ? m_effect->loopCount() : 0;
}
} // namespace zp::sound
