#pragma once

// One reference to a COM object, released when the holder goes.

#include <unknwn.h>

#include <utility>

namespace quorvel {

template <typename T>
class ComPtr
{
public:
    ComPtr() = default;
    // Takes a new reference on p.
    explicit ComPtr(T *p)
        : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    ComPtr(const ComPtr &other)
        : ComPtr(other.m_p)
    {
    }
    ComPtr(ComPtr &&other) noexcept
        : m_p(std::exchange(other.m_p, nullptr))
    {
    }
    ComPtr &operator=(ComPtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset()
    {
        if (T *p = std::exchange(m_p, nullptr))
            p->Release();
    }
    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    // For a call that hands out a reference: the one held so far is dropped.
    T **put()
    {
        reset();
        return &m_p;
    }
    void **putVoid() { return reinterpret_cast<void **>(put()); }

    // The same object through another of its interfaces.
    template <typename U>
    HRESULT as(ComPtr<U> &other) const
    {
        if (!m_p) {
            other.reset();
            return E_POINTER;
        }
        return m_p->QueryInterface(__uuidof(U), other.putVoid());
    }

private:
    T *m_p = nullptr;
};

} // namespace quorvel
