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
  // The section names in the order the file has them, each once (a name repeated further
  // down, in any letter case, is the same section).
  std::vector<std::string> sectionNames() const;

 private:
  std::vector<std::string> loadLines() const;
  std::string path_;
};

// Several key writes that reach the file together: the edits are made on the file's lines
// as they were when the edit began, and commit() replaces the whole file at once, so an
// interrupted save leaves the old file, never half of the new one. Everything else in the
// file stays, as with TIniFile's writes.
class TIniEdit {
 public:
  explicit TIniEdit(std::string path);
  void writeString(const std::string& section, const std::string& key, const std::string& value);
  void writeInteger(const std::string& section, const std::string& key, long long value);
  // newFileMode: the permissions of a file that did not exist (an existing file keeps its own).
  void commit(unsigned newFileMode = 0644);

 private:
  std::string path_;
  std::vector<std::string> lines_;
};

// Parses a whole integer the way the profile readers do; false when it is not one.
bool parseIniInteger(const std::string& text, long long& value);
