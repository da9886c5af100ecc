// Text from outside (file names, core names, the core's configuration
// string, tape texts) as the log prints it: a control byte (below 0x20, or
// 0x7F) is written as \xNN, so that a name cannot move the cursor, clear the
// terminal or split a log line. Text without such bytes prints unchanged.
#pragma once

#include <cstddef>
#include <string>

class ConsoleText {
 public:
  explicit ConsoleText(const char* s) : raw_(s ? s : "") {
    for (const char* p = raw_; *p; p++) {
      if (!is_control(static_cast<unsigned char>(*p))) continue;
      escape_from(p);
      break;
    }
  }
  ConsoleText(const ConsoleText&) = delete;
  ConsoleText& operator=(const ConsoleText&) = delete;

  const char* c_str() const { return escaped_ ? text_.c_str() : raw_; }

 private:
  static bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

  void escape_from(const char* first) {
    static constexpr char kHex[] = "0123456789abcdef";
    escaped_ = true;
    text_.assign(raw_, static_cast<size_t>(first - raw_));
    for (const char* p = first; *p; p++) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (!is_control(c)) {
        text_.push_back(*p);
        continue;
      }
      text_ += "\\x";
      text_.push_back(kHex[c >> 4]);
      text_.push_back(kHex[c & 15]);
    }
  }

  const char* raw_;
  bool escaped_ = false;
  std::string text_;
};
