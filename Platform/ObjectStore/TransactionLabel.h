// The label every transaction carries: source file, line and a snake_case name ("get_uid").
#pragma once

#include <string>

namespace zp::objectstore
{
struct TransactionLabel
{
    const char* m_file = "";
    int m_line = 0;
    const char* m_name = "";

    // "file:line:name", the form logs and errors show.
    std::string Text() const;
};
} // namespace zp::objectstore

// ZP_TX_LABEL("get_uid") names a transaction at the place where it is begun.
#define ZP_TX_LABEL(name) (::zp::objectstore::TransactionLabel{__FILE__, __LINE__, name})
