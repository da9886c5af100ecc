// Reads an OSD snapshot that ostrel-sim wrote (NAME.txt in the board
// folder) back into its lines, as a person would read them.
#pragma once

#include <map>
#include <sstream>
#include <string>

namespace testsupport {

struct SnapshotLine {
  std::string text;  // trailing blanks dropped
  bool inverted = false;
};

// Line number -> line, from the text of a snapshot file.
inline std::map<int, SnapshotLine> snapshot_lines(const std::string& snapshot_text) {
  std::map<int, SnapshotLine> out;
  std::istringstream in(snapshot_text);
  std::string l;
  while (std::getline(in, l)) {
    // "NN FLAGS |text|": the flags I inverted, S stippled, arrows, offset.
    size_t bar = l.find('|');
    if (l.size() < 11 || bar != 9 || l.back() != '|') continue;
    int n = std::stoi(l.substr(0, 2));
    std::string text = l.substr(10, l.size() - 11);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out[n] = SnapshotLine{text, l[3] == 'I'};
  }
  return out;
}

}  // namespace testsupport
