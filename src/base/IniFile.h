#pragma once
// INI files as the program has always used them (Windows profile semantics):
// section and key names compare without regard to letter case, values are trimmed,
// every write changes one key and keeps everything else in the file, and a missing
// file or key simply yields the caller's default.
#include <string>
#include <vector>

class TIniFile {
 public:
  explicit TIniFile(std::string path);

  const std::string& path() const { return path_; }

  std::string readString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  // Decimal, with an optional sign, or hex with "0x"/"$"; anything else gives def.
  long long readInteger(const std::string& section, const std::string& key, long long def) const;

  // Throws std::runtime_error with the file name when the file cannot be written.
  void writeString(const std::string& section, const std::string& key, const std::string& value);
  void writeInteger(const std::string& section, const std::string& key, long long value);

  std::vector<std::string> sectionKeys(const std::string& section) const;

 private:
  std::vector<std::string> loadLines() const;
  std::string path_;
};

// Parses a whole integer the way the profile readers do; false when it is not one.
bool parseIniInteger(const std::string& text, long long& value);
