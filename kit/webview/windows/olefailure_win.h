#pragma once

#include <windows.h>

#include <string>

namespace quorvel {

// The text of a failed call into a COM object, in UTF-8: the description the
// object gave with it, else the system's message for the failure code, else
// "Erreur OLE" and the code as eight hexadecimal digits.
std::string oleFailureText(HRESULT code, const std::wstring &description);

// The description that the object last set for this thread with a failure
// of a call through the interface iid, if it sets any for that interface.
std::wstring objectErrorDescription(IUnknown *object, REFIID iid);

// Throws std::runtime_error with the text of a failed call through iid on
// object; returns when code is a success.
void throwIfFailed(HRESULT code, IUnknown *object, REFIID iid);

} // namespace quorvel
