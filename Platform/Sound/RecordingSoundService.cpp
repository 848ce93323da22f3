/*
 * Filters the recorded requests down to the plays, in their order, as copies independent of the
 * recorder.
 */
#include "Sound/RecordingSoundService.h"

namespace zp::sound
{
std::vector<CRecordingSoundService::Request> CRecordingSoundService::Plays() const
{
    std::vector<Request> plays;
    for (const Request& request : m_requests)
        if (!request.bStop)
            plays.push_back(request);
    return plays;
}
} // namespace zp::sound
