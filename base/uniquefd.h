#pragma once

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdint>
#include <utility>

namespace rates {

#ifdef _WIN32

// Owns one Windows kernel handle (a file's, a thread's) and closes it once.
// Both of the API's "no handle" values count as none. A HANDLE is a void
// pointer; spelled so here, the header does not bring <windows.h> and its
// macros to every file that holds a handle.
class UniqueHandle
{
public:
    using HANDLE = void *;
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : m_handle(valid(handle) ? handle : nullptr) {}
    ~UniqueHandle() { close(); }
    UniqueHandle(UniqueHandle &&other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    UniqueHandle &operator=(UniqueHandle &&other) noexcept
    {
        UniqueHandle(std::move(other)).swap(*this);
        return *this;
    }
    UniqueHandle(const UniqueHandle &) = delete;
    UniqueHandle &operator=(const UniqueHandle &) = delete;

    HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    void swap(UniqueHandle &other) noexcept { std::swap(m_handle, other.m_handle); }

private:
    static bool valid(HANDLE handle)
    {
        return handle != nullptr && handle != reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
    }
    void close() noexcept; // uniquehandle_win.cpp
    HANDLE m_handle = nullptr;
};

#else

// Owns one POSIX file descriptor and closes it once.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UniqueFd(UniqueFd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        UniqueFd(std::move(other)).swap(*this);
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void swap(UniqueFd &other) noexcept { std::swap(m_fd, other.m_fd); }

private:
    int m_fd = -1;
};

#endif

} // namespace rates
