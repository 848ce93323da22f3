/*
 * Colours a combo box from the system colours when it is made and again when the application
 * palette changes.
 */
#include "Common/SuperComboBox.h"

#include "Ui/SysColor.h"

#include <QEvent>

#include <initializer_list>

CSuperComboBox::CSuperComboBox(QWidget* parent) : QComboBox(parent)
{
    ApplyColours();
}

void CSuperComboBox::ApplyColours()
{
    // Starting from the current palette keeps the roles not set below.
    QPalette pal = palette();
    const QColor back = zp::ui::GetSysColor(zp::ui::COLOR_INACTIVEBORDER);
    const QColor text = zp::ui::GetSysColor(zp::ui::COLOR_WINDOWTEXT);
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Button, QPalette::Window})
        pal.setColor(role, back);
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        pal.setColor(role, text);
    // This raises PaletteChange, not ApplicationPaletteChange, so changeEvent does not call back
    // here without end.
    setPalette(pal);
}

void CSuperComboBox::changeEvent(QEvent* event)
{
    // A new application palette (the user's colour scheme) brings new system colours.
    if (event->type() == QEvent::ApplicationPaletteChange)
        ApplyColours();
    QComboBox::changeEvent(event);
}
