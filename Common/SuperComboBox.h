// A combo box drawn in the system's inactive-border colour with window-text coloured text.
#pragma once

#include <QComboBox>

class CSuperComboBox : public QComboBox
{
public:
    explicit CSuperComboBox(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void ApplyColours();
};
