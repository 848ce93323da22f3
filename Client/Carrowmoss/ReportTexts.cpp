/*
 * Maps errno values to the wording shown to users, with several codes sharing one text;
 * CReportView uses the same wording for the causes of a failed load.
 */
#include "Client/Carrowmoss/ReportTexts.h"

#include <cerrno>

namespace carrowmoss
{
std::string FileErrorCauseText(int error)
{
    switch (error)
    {
    case ENOENT:
        return "File not found.";
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
        return "All or part fo the path is invalid.";
    case EMFILE:
    case ENFILE:
        return "The permitted numver of open files was exceeded.";
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return "The file could not be accessed.";
    case EIO:
        return "There was a hardware error.";
    case ENOSPC:
    case EDQUOT:
        return "The disk is full.";
    // Reached for 0 as well, so the answer is never empty.
    default:
        return "An unspecified error occured.";
    }
}
} // namespace carrowmoss
