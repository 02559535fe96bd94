#pragma once

#include <windows.h>

namespace quorvel {

// OLE on the calling thread, in a single-threaded apartment, for as long as
// this object lives: the browser control runs only there. Every successful
// OleInitialize, also the ones that find it already done (by the toolkit),
// is paired with one OleUninitialize on the same thread.
class OleApartment
{
public:
    // Throws std::runtime_error when the thread is in another kind of
    // apartment already, or OLE cannot start.
    OleApartment();
    ~OleApartment();
    OleApartment(const OleApartment &) = delete;
    OleApartment &operator=(const OleApartment &) = delete;

private:
    DWORD m_thread;
};

} // namespace quorvel
