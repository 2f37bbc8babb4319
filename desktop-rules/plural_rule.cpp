#include "plural_rule.hpp"

namespace zel::rules {
namespace {

// A descent by C's precedence, one function a level; a fault anywhere leaves
// `ok` false and the rest of the value meaningless.
class Rule {
 public:
  Rule(std::string_view text, std::uint64_t n) : text_(text), n_(n) {}

  std::optional<std::uint64_t> Value() {
    const std::uint64_t value = Conditional();
    Skip();
    if (!ok_ || at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void Skip() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  // Takes `token` where it comes next, and not as the start of a longer one.
  bool Take(std::string_view token) {
    Skip();
    if (text_.substr(at_, token.size()) != token) return false;
    const char after = at_ + token.size() < text_.size() ? text_[at_ + token.size()] : '\0';
    if (token.size() == 1 && (token == "<" || token == ">" || token == "!") && after == '=')
      return false;
    at_ += token.size();
    return true;
  }

  std::uint64_t Conditional() {
    const std::uint64_t test = Or();
    if (!Take("?")) return test;
    const std::uint64_t yes = Conditional();
    if (!Take(":")) ok_ = false;
    const std::uint64_t no = Conditional();
    return test ? yes : no;
  }
  std::uint64_t Or() {
    std::uint64_t value = And();
    while (Take("||")) value = (And() || value) ? 1 : 0;
    return value;
  }
  std::uint64_t And() {
    std::uint64_t value = Equality();
    while (Take("&&")) value = (Equality() && value) ? 1 : 0;
    return value;
  }
  std::uint64_t Equality() {
    std::uint64_t value = Relation();
    for (;;) {
      if (Take("=="))
        value = value == Relation();
      else if (Take("!="))
        value = value != Relation();
      else
        return value;
    }
  }
  std::uint64_t Relation() {
    std::uint64_t value = Sum();
    for (;;) {
      if (Take("<="))
        value = value <= Sum();
      else if (Take(">="))
        value = value >= Sum();
      else if (Take("<"))
        value = value < Sum();
      else if (Take(">"))
        value = value > Sum();
      else
        return value;
    }
  }
  std::uint64_t Sum() {
    std::uint64_t value = Product();
    for (;;) {
      if (Take("+"))
        value += Product();
      else if (Take("-"))
        value -= Product();
      else
        return value;
    }
  }
  std::uint64_t Product() {
    std::uint64_t value = Unary();
    for (;;) {
      const bool divides = Take("/");
      if (!divides && !Take("%")) {
        if (!Take("*")) return value;
        value *= Unary();
        continue;
      }
      const std::uint64_t by = Unary();
      if (by == 0) {
        ok_ = false;
        return 0;
      }
      value = divides ? value / by : value % by;
    }
  }
  std::uint64_t Unary() {
    if (Take("!")) return Unary() == 0;
    if (Take("(")) {
      const std::uint64_t value = Conditional();
      if (!Take(")")) ok_ = false;
      return value;
    }
    if (Take("n")) return n_;
    Skip();
    if (at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9') {
      ok_ = false;
      return 0;
    }
    std::uint64_t value = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
      value = value * 10 + static_cast<std::uint64_t>(text_[at_++] - '0');
    return value;
  }

  const std::string_view text_;
  const std::uint64_t n_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace

std::optional<std::uint64_t> PluralForm(std::string_view rule, std::uint64_t n) {
  return Rule(rule, n).Value();
}

}  // namespace zel::rules
