// CString's out-of-line members.
#include <cstdio>
#include <cstring>

#include "platform/gui/afxstr.h"
#include "platform/gui/resources.h"

// Formats, loads and exposes the text held in m_s; GetBuffer hands out the string's own storage,
// so ReleaseBuffer must follow a write to set the length again.
void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::FormatV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    // Measures first on a copy, since a pass uses up its va_list and args is needed again.
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) {
        m_s.clear();
        return;
    }
    // Writes to a separate string because an argument may point into m_s, as when a string is
    // formatted into itself.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
    m_s = std::move(out);
}

BOOL CString::LoadString(UINT id) {
    const char* text = AfxFindString(id);
    m_s = text ? text : "";
    return text != nullptr;
}

char* CString::GetBuffer(int minLength) {
    if (minLength > 0 && m_s.size() < static_cast<std::size_t>(minLength)) {
        m_s.resize(static_cast<std::size_t>(minLength), '\0');
    }
    // std::string keeps a terminator after size(), so minLength + 1 bytes are writable.
    return m_s.data();
}

void CString::ReleaseBuffer(int newLength) {
    if (newLength < 0) {
        m_s.resize(std::strlen(m_s.c_str()));
    } else if (static_cast<std::size_t>(newLength) <= m_s.size()) {
        m_s.resize(static_cast<std::size_t>(newLength));
    }
}
