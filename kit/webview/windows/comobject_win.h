#pragma once

// The reference count of a COM object that this program implements, for
// one thread's apartment (the objects here are only ever called on it).

#include "kit/webview/windows/comptr_win.h"

#include <unknwn.h>

#include <utility>

namespace quorvel {

// Derived: a class implementing COM interfaces whose QueryInterface is its
// own; it is deleted with its last reference.
template <typename Derived>
class ComRefCount
{
public:
    // A new object with the one reference the caller holds.
    template <typename... Args>
    static ComPtr<Derived> make(Args &&...args)
    {
        auto *object = new Derived(std::forward<Args>(args)...);
        ComPtr<Derived> held(object); // 2 references
        object->Release();            // the caller's one left
        return held;
    }

protected:
    ComRefCount() = default;
    ~ComRefCount() = default;
    ULONG addRef() { return ++m_count; }
    ULONG release()
    {
        const ULONG left = --m_count;
        if (left == 0)
            delete static_cast<Derived *>(this);
        return left;
    }

private:
    ULONG m_count = 1;
};

} // namespace quorvel
