// The reader of comma-terminated number lists in the text formats (mask specifications,
// layouts).
#pragma once

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>

namespace vyrel::display {

// Decimal numbers, each ended by a comma and at most 15 characters long, as the 16-byte buffers
// of the text formats allow. A number without its comma or longer than that ends the list, and
// so does every read after it. Values beyond the int range are clamped.
class NumberReader {
  public:
    explicit NumberReader(const char* text) : m_text(text), m_ok(text != nullptr) {}
    bool Next(int& value) {
        if (!m_ok)
            return false;
        // A number and its comma fit the 16-byte buffer the formats were written for.
        char buffer[16];
        size_t length = 0;
        while (m_text[length] && m_text[length] != ',') {
            if (length == sizeof buffer - 1) {
                m_ok = false;
                return false;
            }
            buffer[length] = m_text[length];
            ++length;
        }
        if (m_text[length] != ',') {
            m_ok = false;
            return false;
        }
        buffer[length] = '\0';
        m_text += length + 1;
        errno = 0;
        const long long parsed = std::strtoll(buffer, nullptr, 10);
        value = parsed > INT_MAX ? INT_MAX : parsed < INT_MIN ? INT_MIN : static_cast<int>(parsed);
        return true;
    }
    bool ok() const { return m_ok; }

  private:
    const char* m_text;
    bool m_ok;
};

} // namespace vyrel::display
