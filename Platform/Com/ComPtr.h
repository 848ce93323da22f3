// ComPtr<T>: an owning interface pointer. Copying adds a reference, moving hands it over, destruction
// releases.
#pragma once

#include "Interfaces.h"

#include <cstddef>
#include <utility>

namespace zp::com
{
template <class T> class ComPtr
{
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Adds a reference: the caller keeps its own.
    explicit ComPtr(T* p) noexcept : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    ComPtr(const ComPtr& other) noexcept : ComPtr(other.m_p) {}
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(const ComPtr& other) noexcept
    {
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept
    {
        Reset();
        return *this;
    }

    // Takes over a reference the caller owns (an [out] pointer of some call), no AddRef.
    void Attach(T* p) noexcept
    {
        Reset();
        m_p = p;
    }
    // Gives the reference to the caller, who must release it.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(m_p, nullptr); }
    void Reset() noexcept
    {
        if (T* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    void Swap(ComPtr& other) noexcept { std::swap(m_p, other.m_p); }

    T* Get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    T& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    // For [out] parameters: releases the pointer held so far and gives the slot to fill.
    T** operator&() noexcept
    {
        Reset();
        return &m_p;
    }

    // QueryInterface for U into an [out] slot, usually p.As(&other); on failure the slot is null.
    template <class U> HRESULT As(U** out) const
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!m_p)
            return E_POINTER;
        return m_p->QueryInterface(UuidOf<U>(), reinterpret_cast<void**>(out));
    }
    // The same, for callers that only need the pointer or nothing.
    template <class U> ComPtr<U> As() const
    {
        ComPtr<U> out;
        (void)As<U>(&out); // a failed query leaves out null, which is the answer
        return out;
    }
    // Hands out one more reference, for [out] parameters of our own methods.
    HRESULT CopyTo(T** pp) const
    {
        if (!pp)
            return E_POINTER;
        *pp = m_p;
        if (m_p)
            m_p->AddRef();
        return S_OK;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.m_p == b.m_p; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.m_p == nullptr; }

private:
    T* m_p = nullptr;
};
} // namespace zp::com
