#pragma once

// Owners of the automation values that calls into a COM object pass and get
// back: each frees what it holds when it goes.

#include <oleauto.h>

#include <string>
#include <string_view>
#include <utility>

namespace quorvel {

class Bstr
{
public:
    Bstr() = default;
    // A copy of text; inner NULs are kept, as the length counts them.
    explicit Bstr(std::wstring_view text)
        : m_s(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())))
    {
    }
    Bstr(const Bstr &) = delete;
    Bstr &operator=(const Bstr &) = delete;
    ~Bstr() { SysFreeString(m_s); }

    BSTR get() const { return m_s; }
    BSTR *put()
    {
        SysFreeString(std::exchange(m_s, nullptr));
        return &m_s;
    }
    // Hands the string to a holder that frees it itself (a VARIANT).
    BSTR release() { return std::exchange(m_s, nullptr); }
    std::wstring text() const { return m_s ? std::wstring(m_s, SysStringLen(m_s)) : std::wstring(); }

private:
    BSTR m_s = nullptr;
};

class Variant
{
public:
    Variant() { VariantInit(&m_v); }
    Variant(const Variant &) = delete;
    Variant &operator=(const Variant &) = delete;
    ~Variant() { VariantClear(&m_v); }

    VARIANT *get() { return &m_v; }
    const VARIANT *get() const { return &m_v; }

    // An automation string, taken over.
    static void setString(VARIANT *v, Bstr &&s)
    {
        VariantClear(v);
        V_VT(v) = VT_BSTR;
        V_BSTR(v) = s.release();
    }
    // The automation convention for an optional argument left out.
    static void setOmitted(VARIANT *v)
    {
        VariantClear(v);
        V_VT(v) = VT_ERROR;
        V_ERROR(v) = DISP_E_PARAMNOTFOUND;
    }

private:
    VARIANT m_v;
};

// What an automation call reports about the exception it raised.
class ExcepInfo
{
public:
    ExcepInfo() = default;
    ExcepInfo(const ExcepInfo &) = delete;
    ExcepInfo &operator=(const ExcepInfo &) = delete;
    ~ExcepInfo()
    {
        SysFreeString(m_e.bstrSource);
        SysFreeString(m_e.bstrDescription);
        SysFreeString(m_e.bstrHelpFile);
    }

    EXCEPINFO *get() { return &m_e; }
    // Fills in what the object left for later.
    void complete()
    {
        if (m_e.pfnDeferredFillIn) {
            m_e.pfnDeferredFillIn(&m_e);
            m_e.pfnDeferredFillIn = nullptr;
        }
    }
    // The failure code the object gave, or 0.
    HRESULT code() const { return m_e.scode; }
    std::wstring description() const
    {
        return m_e.bstrDescription ? std::wstring(m_e.bstrDescription, SysStringLen(m_e.bstrDescription))
                                   : std::wstring();
    }

private:
    EXCEPINFO m_e{};
};

} // namespace quorvel
