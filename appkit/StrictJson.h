#pragma once

#include <string_view>

namespace kettleworks::appkit
{

// Checks for text that comes from outside before the framework reads it. The framework's UTF-8
// check lets overlong forms and surrogates through, and its JSON parser accepts more than JSON
// (single-quoted strings among it) and recurses without a limit; both checks here are plain
// loops, so no answer, however hostile, can exhaust the stack.

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no stray or
// missing continuation bytes.
bool isStrictUtf8 (std::string_view bytes);

// One JSON text by the strict grammar (a value between optional blanks, double-quoted strings
// only, no control characters in strings, plain numbers, nothing after the value), whose
// arrays and objects nest no deeper than maxDepth. Escapes of U+0000 and of surrogates are
// refused as well: the framework's parser ends a string at the first and turns the others
// into invalid text.
bool isStrictJson (std::string_view text, int maxDepth);

} // namespace kettleworks::appkit
