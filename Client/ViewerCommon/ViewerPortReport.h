// What the viewers' reports print of the port: IJBNPortProperties::GetReportData (ViewerRemote.h asks it).
#pragma once

#include <string>

struct ViewerPortReport
{
    std::string qnbLabel;
    std::string qnbLocation;
    short slot = 0;
    short port = 0;
    std::string portLocation;
    double testPointComp = 0.0;
    double maxInputPower = 0.0;
};
