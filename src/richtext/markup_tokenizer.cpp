// The markup tokenizer: words, the tags the renderer knows, and the white space between them.
#include "src/richtext/markup_tokenizer.h"

#include <cstdint>
#include <cstring>

#include "platform/sys/trace.h"

namespace vyrel::markup {
namespace {

// Cuts markup into words and tags, one token a call, and replaces the character references in a
// word as a separate step. NextMarkupToken skips white space, then reads a word up to the next
// space or '<', or a tag it looks up in kTags. The position between calls is held by the caller,
// who must move *text on by *tokenLength; *remaining has already been lowered. The tokenizer does
// not decode references, so a word that spells '<' as one is not taken for a tag.
constexpr const char* kSource = "src/richtext/markup_tokenizer";

// Several names may share a token: b and strong both give 1, i and em both give 4.
struct TagEntry {
    const char* name;
    int length;
    int token;
    bool parameters; // "<font color=...>": attributes follow the name
    bool block;      // a line break: white space around it is dropped
};

// Looked up from the last entry down, so "br" and "big" are tried before "b". Entry 0 is "not a
// tag".
constexpr TagEntry kTags[] = {
    {"", 0, 0, false, false},       {"b", 1, 1, false, false},   {"big", 3, 9, false, false},
    {"br", 2, 2, false, true},      {"em", 2, 4, false, false},  {"font", 4, 3, true, false},
    {"i", 1, 4, false, false},      {"p", 1, 5, false, true},    {"small", 5, 10, false, false},
    {"strong", 6, 1, false, false}, {"sub", 3, 6, false, false}, {"sup", 3, 7, false, false},
    {"u", 1, 8, false, false},
};
constexpr int kLastTag = int(sizeof kTags / sizeof kTags[0]) - 1;

// Appends cp as one to four UTF-8 bytes. The no-break space 0xA0 takes the two-byte branch: 0xC0 |
// 2 and 0x80 | 0x20, so C2 A0. Four bytes are enough because read_entity refuses values above
// 0x10FFFF.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// The reference at text[0] == '&': its length and character, or 0 when it is none.
int read_entity(const char* text, int length, uint32_t& cp) {
    struct Named {
        const char* name;
        int length;
        uint32_t cp;
    };
    // The names are matched with their ';' and with case, so an upper-case spelling is not a
    // reference.
    static constexpr Named kNamed[] = {
        {"&lt;", 4, '<'},   {"&gt;", 4, '>'},    {"&amp;", 5, '&'},
        {"&quot;", 6, '"'}, {"&nbsp;", 6, 0xA0},
    };
    for (const Named& n : kNamed)
        if (n.length <= length && std::memcmp(text, n.name, size_t(n.length)) == 0) {
            cp = n.cp;
            return n.length;
        }
    // The shortest numeric reference, such as &#9; in form, has four bytes; the length test also
    // keeps the reads of text[1] and text[2] inside the word.
    if (length < 4 || text[1] != '#')
        return 0;
    const bool hex = text[2] == 'x' || text[2] == 'X';
    int i = hex ? 3 : 2;
    const int first = i;
    uint32_t value = 0;
    // Seven digits reach past the last character in either base; more are not a reference.
    for (; i < length && i - first < 7; ++i) {
        const int d =
            hex ? hex_digit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (d < 0)
            break;
        // Seven hexadecimal digits fill 28 bits, so value cannot overflow. For &#x41; it goes 4,
        // then 4 * 16 + 1 = 65, and the function returns 6, the bytes up to and including the ';'.
        value = value * (hex ? 16 : 10) + uint32_t(d);
    }
    // Refuses a reference with no digits, one cut off by the end of the word, and one with an
    // eighth digit, which stands where the ';' has to be.
    if (i == first || i >= length || text[i] != ';')
        return 0;
    // Zero, tab and line feed count as controls too, so a reference cannot put a NUL or a line
    // break into the text.
    const bool control = value < 0x20 || (value >= 0x7F && value < 0xA0);
    const bool surrogate = value >= 0xD800 && value < 0xE000;
    if (control || surrogate || value > 0x10FFFF)
        return 0;
    cp = value;
    return i + 1;
}

} // namespace

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Both pointers must have length readable bytes; a terminating NUL does not stop the comparison.
// Only A to Z are folded, whatever the locale.
bool equal_ignoring_case(const char* a, const char* b, int length) {
    for (int i = 0; i < length; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// Copies the stretches between references and appends each decoded character. The result is built
// in a local string and moved to out last, so out stays as it was on false, and word may even
// point into it.
bool decode_entities(const char* word, int length, std::string& out) {
    const void* amp = length > 0 ? std::memchr(word, '&', size_t(length)) : nullptr;
    if (!amp)
        return false;
    std::string decoded;
    int start = 0;
    bool any = false;
    for (int i = int(static_cast<const char*>(amp) - word); i < length; ++i) {
        if (word[i] != '&')
            continue;
        uint32_t cp = 0;
        const int n = read_entity(word + i, length - i, cp);
        // The '&' stays part of the pending stretch that begins at start, and the search goes on
        // with the next byte.
        if (n == 0)
            continue;
        decoded.append(word + start, size_t(i - start));
        append_utf8(decoded, cp);
        start = i + n;
        // The loop's own ++i adds the last step. Decoded text is not read again: &amp;lt; becomes
        // &lt; and stays so.
        i += n - 1;
        any = true;
    }
    if (!any)
        return false;
    decoded.append(word + start, size_t(length - start));
    out = std::move(decoded);
    return true;
}

// Space and the bytes 9 to 13. No byte of a multibyte UTF-8 sequence matches, so a no-break space
// does not split a word.
bool IsMarkupSpace(unsigned char byte) {
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

int NextMarkupToken(const char** text, int* remaining, int* tokenLength, int* whiteSpace) {
    VY_ASSERT(kSource, text != nullptr && *text != nullptr);
    VY_ASSERT(kSource, remaining != nullptr);
    // Null arguments give -1, the same answer as text that is used up, and leave the outputs
    // untouched.
    if (!text || !*text || !remaining)
        return -1;
    const char* start = *text;
    int size = *remaining;
    // The flag as it came in decides whether a tag takes the white space after it.
    bool white_on_entry = false;
    // Without the flag white_on_entry stays false, and only block tags take the white space after
    // them.
    if (whiteSpace) {
        white_on_entry = *whiteSpace == 1;
        *whiteSpace =
            white_on_entry || (size > 0 && IsMarkupSpace(static_cast<unsigned char>(*start)));
    }
    while (size > 0 && IsMarkupSpace(static_cast<unsigned char>(*start))) {
        ++start;
        --size;
    }
    *text = start;
    *remaining = size;
    if (size <= 0) {
        if (tokenLength)
            *tokenLength = 0;
        return -1;
    }

    int length = 0;
    int code = kTokenWord;
    // A word has at least one byte here, since white space is skipped and '<' goes to the other
    // branch. A tag token has at least its '<'. So *remaining drops with each token and a caller's
    // loop ends.
    if (*start != '<') {
        while (length < size && !IsMarkupSpace(static_cast<unsigned char>(start[length])) &&
               start[length] != '<')
            ++length;
    } else {
        int closing = 0;
        int name = 1;
        if (name < size && start[name] == '/') {
            closing = kClosingMark;
            ++name;
        }
        int end = name;
        while (end < size && !IsMarkupSpace(static_cast<unsigned char>(start[end])) &&
               start[end] != '<' && start[end] != '>')
            ++end;
        int index = 0;
        for (int i = kLastTag; i >= 1; --i) {
            // The length test comes first, so the comparison cannot read past the counted bytes
            // when the text ends inside a name.
            if (kTags[i].length <= size - name &&
                equal_ignoring_case(start + name, kTags[i].name, kTags[i].length)) {
                index = i;
                break;
            }
        }
        if (index != 0) {
            // An opening font tag runs on to its '>' through spaces and attributes, but stops at a
            // '<' or at the end of the text, and is still taken as a tag when the '>' is absent.
            // Its closing tag takes no attributes and falls under the stricter test below.
            if (kTags[index].parameters && !closing) {
                while (end < size && start[end] != '<' && start[end] != '>')
                    ++end;
            } else if (end >= size || start[end] != '>') {
                index = 0; // "<b class=x>": the name is not a tag by itself
            }
        }
        // Clearing the flag drops the white space before the break; the loop below takes what
        // follows it. The next word therefore starts its line with no space.
        if (index != 0 && kTags[index].block && whiteSpace)
            *whiteSpace = 0;
        if (end < size && start[end] == '>')
            ++end;
        // Keeps a run of spaces split by tags down to one. In "a", space, b tag, space, i tag,
        // space, "c", the first tag sets the flag and leaves the space after it; the second enters
        // with the flag at 1 and swallows the space that follows. "c" then sees a flag of 1 once.
        if (index != 0 && (kTags[index].block || white_on_entry))
            while (end < size && IsMarkupSpace(static_cast<unsigned char>(start[end])))
                ++end;
        length = end;
        // Entry 0 has token 0, so an unknown opening tag comes back as a word with its literal
        // bytes, while an unknown closing tag gives kClosingMark alone.
        code = kTags[index].token | closing;
    }
    if (tokenLength)
        *tokenLength = length;
    *remaining = size - length;
    return code;
}

} // namespace vyrel::markup
