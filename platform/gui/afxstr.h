// CString: the program's narrow string (bytes, no encoding of its own; the layer treats
// them as UTF-8 wherever they meet Qt). No Qt here.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/gui/wintypes.h"

class CString {
  public:
    CString() = default;
    CString(const char* s) : m_s(s ? s : "") {}
    CString(const char* s, int length) : m_s(s ? std::string(s, length) : std::string()) {}
    CString(char c, int repeat = 1) : m_s(repeat > 0 ? repeat : 0, c) {}
    CString(std::string s) : m_s(std::move(s)) {}
    CString(std::string_view s) : m_s(s) {}

    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    char GetAt(int i) const { return m_s[i]; }
    void SetAt(int i, char c) { m_s[i] = c; }
    char operator[](int i) const { return m_s[i]; }
    operator const char*() const { return m_s.c_str(); }
    const char* GetString() const { return m_s.c_str(); }
    const std::string& str() const { return m_s; }

    CString& operator=(const char* s) {
        m_s = s ? s : "";
        return *this;
    }
    CString& operator+=(const CString& s) {
        m_s += s.m_s;
        return *this;
    }
    CString& operator+=(const char* s) {
        m_s += s ? s : "";
        return *this;
    }
    CString& operator+=(char c) {
        m_s += c;
        return *this;
    }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_s + b.m_s); }
    friend CString operator+(const CString& a, const char* b) {
        return CString(a.m_s + (b ? b : ""));
    }
    friend CString operator+(const char* a, const CString& b) {
        return CString((a ? a : "") + b.m_s);
    }
    friend CString operator+(const CString& a, char b) { return CString(a.m_s + b); }
    friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
    friend bool operator==(const CString& a, const char* b) { return a.m_s == (b ? b : ""); }
    friend bool operator<(const CString& a, const CString& b) { return a.m_s < b.m_s; }

    // Byte-wise comparison, as the run-time library's strcmp.
    int Compare(const char* s) const { return m_s.compare(s ? s : ""); }

    CString Left(int n) const { return CString(m_s.substr(0, Clamp(n))); }
    CString Right(int n) const { return CString(m_s.substr(m_s.size() - Clamp(n))); }
    CString Mid(int first) const { return CString(m_s.substr(Clamp(first))); }
    CString Mid(int first, int n) const {
        const std::size_t f = Clamp(first);
        return CString(m_s.substr(f, n < 0 ? 0 : static_cast<std::size_t>(n)));
    }
    // Index of the first (last) occurrence, -1 when there is none.
    int Find(char c, int start = 0) const { return Pos(m_s.find(c, Clamp(start))); }
    int Find(const char* s, int start = 0) const { return Pos(m_s.find(s, Clamp(start))); }
    int ReverseFind(char c) const { return Pos(m_s.rfind(c)); }

    // printf-style formatting into this string.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);

    // Loads string `id` of the program's string table; FALSE (and empty) when it is absent.
    BOOL LoadString(UINT id);

    // Direct buffer access, as the C functions that fill strings expect: the buffer holds at
    // least `minLength` characters plus a terminator; ReleaseBuffer cuts at the terminator
    // (or at `newLength` when it is not -1).
    char* GetBuffer(int minLength);
    void ReleaseBuffer(int newLength = -1);

  private:
    std::size_t Clamp(int n) const {
        return n < 0 ? 0 : (static_cast<std::size_t>(n) > m_s.size() ? m_s.size() : n);
    }
    static int Pos(std::size_t p) { return p == std::string::npos ? -1 : static_cast<int>(p); }

    std::string m_s;
};
