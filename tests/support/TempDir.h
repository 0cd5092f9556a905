#pragma once
#include <string>

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;

 private:
  std::string path_;
};

// Points GSM_SERVICE_HOME at a folder for the life of the object.
class ScopedProgramFolder {
 public:
  explicit ScopedProgramFolder(const std::string& folder);
  ~ScopedProgramFolder();

 private:
  std::string old_;
  bool had_;
};
