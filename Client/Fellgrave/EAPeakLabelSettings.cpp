/*
 * Loads the two label sensitivities from the registry on construction and stores them on
 * destruction, both only while the save flag is set, so values chosen with the flag off last no
 * longer than the object.
 */
#include "Client/Fellgrave/EAPeakLabelSettings.h"

#include "Client/Fellgrave/EARegKey.h"

ZP_CEAPeakLabelSettings::ZP_CEAPeakLabelSettings()
{
    ZP_CEARegKey key;
    (void)key.Flag(EA_REG_READ, "PeakLabel_Save", &m_bSave);
    if (!m_bSave)
        return;
    DWORD value = static_cast<DWORD>(m_nSensitivity);
    if (key.Number(EA_REG_READ, "PeakLabel_Sensitivity", &value) != 0)
        m_nSensitivity = static_cast<int>(value);
    value = static_cast<DWORD>(m_nEdgeSensitivity);
    if (key.Number(EA_REG_READ, "PeakLabel_EdgeSensitivity", &value) != 0)
        m_nEdgeSensitivity = static_cast<int>(value);
}

ZP_CEAPeakLabelSettings::~ZP_CEAPeakLabelSettings()
{
    ZP_CEARegKey key;
    (void)key.Flag(EA_REG_WRITE, "PeakLabel_Save", &m_bSave);
    if (!m_bSave)
        return;
    DWORD value = static_cast<DWORD>(m_nSensitivity);
    (void)key.Number(EA_REG_WRITE, "PeakLabel_Sensitivity", &value);
    value = static_cast<DWORD>(m_nEdgeSensitivity);
    (void)key.Number(EA_REG_WRITE, "PeakLabel_EdgeSensitivity", &value);
}

bool ZP_CEAPeakLabelSettings::Set(bool save, int sensitivity, int edgeSensitivity)
{
    // The save flag isn't counted, so true means that a sensitivity differs and peaks computed
    // with the old ones are out of date.
    const bool changed = sensitivity != m_nSensitivity || edgeSensitivity != m_nEdgeSensitivity;
    m_bSave = save;
    m_nSensitivity = sensitivity;
    m_nEdgeSensitivity = edgeSensitivity;
    return changed;
}
