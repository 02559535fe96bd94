#include "kit/webview/windows/olefailure_win.h"

#include "kit/webview/windows/comptr_win.h"
#include "kit/webview/windows/olevalue_win.h"

#include <oaidl.h>

#include <cstdio>
#include <stdexcept>

namespace quorvel {

namespace {

std::string utf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring systemMessage(HRESULT code)
{
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t *>(&buffer),
                                        0, nullptr);
    std::wstring text;
    if (buffer) {
        text.assign(buffer, length);
        LocalFree(buffer);
    }
    // The system ends its messages with a line break.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n'))
        text.pop_back();
    return text;
}

} // namespace

std::string oleFailureText(HRESULT code, const std::wstring &description)
{
    if (!description.empty())
        return utf8(description);
    const std::wstring message = systemMessage(code);
    if (!message.empty())
        return utf8(message);
    char text[32];
    std::snprintf(text, sizeof text, "Erreur OLE %.8lx", static_cast<unsigned long>(code));
    return text;
}

std::wstring objectErrorDescription(IUnknown *object, REFIID iid)
{
    ComPtr<ISupportErrorInfo> support;
    if (!object || FAILED(object->QueryInterface(IID_ISupportErrorInfo, support.putVoid())) ||
        support->InterfaceSupportsErrorInfo(iid) != S_OK)
        return {};
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return {};
    Bstr description;
    if (FAILED(info->GetDescription(description.put())))
        return {};
    return description.text();
}

void throwIfFailed(HRESULT code, IUnknown *object, REFIID iid)
{
    if (SUCCEEDED(code))
        return;
    throw std::runtime_error(oleFailureText(code, objectErrorDescription(object, iid)));
}

} // namespace quorvel
