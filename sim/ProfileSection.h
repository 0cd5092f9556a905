#pragma once
// The keys of one section of a meter-sim profile, or the KEY=VALUE pairs given for a slot
// on the command line, read strictly: a value that is not what its key takes is an error
// for the user, not a silent default, and a key nobody reads (a typing mistake) is one too.
#include <map>
#include <set>
#include <string>

class TIniFile;

namespace sim {

class TProfileSection {
 public:
  // where: how messages name the source, e.g. "[slot1]" or "--slot1".
  explicit TProfileSection(std::string where) : where_(std::move(where)) {}

  void set(const std::string& key, const std::string& value);
  bool has(const std::string& key) const;
  bool empty() const { return values_.empty(); }
  const std::string& where() const { return where_; }

  std::string text(const std::string& key, const std::string& def) const;
  long long integer(const std::string& key, long long def, long long min, long long max) const;
  // 1/0, true/false, yes/no, on/off.
  bool flag(const std::string& key, bool def) const;
  // Throws std::invalid_argument naming the first key that was never read.
  void checkAllRead() const;
  // The keys that were given, read or not.
  std::set<std::string> keys() const;

 private:
  std::string where_;
  std::map<std::string, std::string> values_;  // keys in lower case: the profile ignores case
  mutable std::set<std::string> read_;
};

// The section as the profile holds it. A remark after a value (a blank, then ';' and
// anything) is not part of it: `code=2   ; GSM` is code 2.
TProfileSection readProfileSection(const TIniFile& ini, const std::string& section);

std::string withoutRemark(const std::string& value);

}  // namespace sim
