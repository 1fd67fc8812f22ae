// Name search over the model tree: a typed name, a wildcard pattern or a regular expression
// (ECMAScript grammar), with or without case, stepped through the tree's walk order. A node
// matches when its entity's whole name matches, or for an instance the whole name of its group.
//
// Matching runs on wide characters (UTF-32 on this platform). The expression text and the names
// tried are limited in length (KxNameFilterLimit) so that the recursive matcher stays within the
// stack: a longer expression is refused like a bad one, a longer name is not tried.
#pragma once

#include "interaction/KxassmTREE.h"

#include <cstdint>
#include <regex>
#include <string>
#include <string_view>

inline constexpr std::size_t KxNameFilterLimit = 1023;

// The exact-name form: the fourteen special characters "$()*+.?[\]^{|}" escaped.
std::u16string KxExactNameToRegex(std::u16string_view text);
// The wildcard form: "*" any run, "?" any one character, "#" one digit, "[!" a negated set,
// "\" before a special character makes it literal.
std::u16string KxWildcardToRegex(std::u16string_view text);

class KxnameFILTER
{
  public:
    enum Syntax : int32_t { Exact = 0, Wildcard = 1, RegExp = 2 };

    explicit KxnameFILTER(const KxassmTREE& tree) : walker(tree) {}

    // Starts a new search from the first node. A null text only clears the pattern (the search is
    // restarted when the model or the options change); a pattern that does not compile (or is too
    // long) writes 63082, clears the pattern and answers false.
    bool SetPattern(const std::u16string* text, bool matchCase, int32_t syntax);
    // The next matching node; null at the end, and from then on until the next SetPattern.
    KxassmNODE* FindNext();
    // The pattern as typed; empty when no search runs.
    const std::u16string& Pattern() const { return pattern; }

  private:
    bool MatchP(const KxdbENTITY* e) const;

    KxassmTREEiter walker;
    std::u16string pattern;
    bool matchCase = false;
    int32_t syntax = Exact;
    const KxassmNODE* position = nullptr;
    std::wregex expression;
};
