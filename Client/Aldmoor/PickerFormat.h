// A strftime pattern of the user's locale (Time/LocaleFormat.h) as the display format of the Qt date and
// time pickers: the fields the locale patterns use; other text is kept literally.
#pragma once

#include <QString>

#include <string>

QString PickerFormat(const std::string& pattern);
