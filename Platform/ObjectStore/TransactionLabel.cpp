// Text form of transaction labels.
#include "ObjectStore/TransactionLabel.h"

#include <cstring>

namespace zp::objectstore
{
std::string TransactionLabel::Text() const
{
    // Only the file's own name: build paths say nothing in a log line.
    const char* slash = std::strrchr(m_file, '/');
    return std::string(slash ? slash + 1 : m_file) + ":" + std::to_string(m_line) + ":" + m_name;
}
} // namespace zp::objectstore
