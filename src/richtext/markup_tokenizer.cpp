// The markup tokenizer: words, the tags the renderer knows, and the white space between them.
#include "src/richtext/markup_tokenizer.h"

#include "platform/sys/trace.h"

namespace vyrel::markup {
namespace {

constexpr const char* kSource = "src/richtext/markup_tokenizer";

struct TagEntry {
    const char* name;
    int length;
    int token;
    bool parameters; // "<font color=...>": attributes follow the name
    bool block;      // a line break: white space around it is dropped
};

// Looked up from the last entry down, so "br" is tried before "b". Entry 0 is "not a tag".
constexpr TagEntry kTags[11] = {
    {"", 0, 0, false, false},    {"b", 1, 1, false, false},      {"br", 2, 2, false, true},
    {"em", 2, 4, false, false},  {"font", 4, 3, true, false},    {"i", 1, 4, false, false},
    {"p", 1, 5, false, true},    {"strong", 6, 1, false, false}, {"sub", 3, 6, false, false},
    {"sup", 3, 7, false, false}, {"u", 1, 8, false, false},
};

} // namespace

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

bool IsMarkupSpace(unsigned char byte) {
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

int NextMarkupToken(const char** text, int* remaining, int* tokenLength, int* whiteSpace) {
    VY_ASSERT(kSource, text != nullptr && *text != nullptr);
    VY_ASSERT(kSource, remaining != nullptr);
    if (!text || !*text || !remaining)
        return -1;
    const char* start = *text;
    int size = *remaining;
    // The flag as it came in decides whether a tag takes the white space after it.
    bool white_on_entry = false;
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
        for (int i = 10; i >= 1; --i) {
            if (kTags[i].length <= size - name &&
                equal_ignoring_case(start + name, kTags[i].name, kTags[i].length)) {
                index = i;
                break;
            }
        }
        if (index != 0) {
            if (kTags[index].parameters && !closing) {
                while (end < size && start[end] != '<' && start[end] != '>')
                    ++end;
            } else if (end >= size || start[end] != '>') {
                index = 0; // "<b class=x>": the name is not a tag by itself
            }
        }
        if (index != 0 && kTags[index].block && whiteSpace)
            *whiteSpace = 0;
        if (end < size && start[end] == '>')
            ++end;
        if (index != 0 && (kTags[index].block || white_on_entry))
            while (end < size && IsMarkupSpace(static_cast<unsigned char>(start[end])))
                ++end;
        length = end;
        code = kTags[index].token | closing;
    }
    if (tokenLength)
        *tokenLength = length;
    *remaining = size - length;
    return code;
}

} // namespace vyrel::markup
