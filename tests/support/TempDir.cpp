/*
 * Gives tests their own folder in the file system and sets the folder the program uses. TempDir
 * creates a unique folder with mkdtemp and removes it with all its contents when it goes, ignoring
 * errors. write and read handle whole files in it in binary mode. ScopedProgramFolder saves
 * GSM_SERVICE_HOME, sets it, and restores or unsets it when it goes.
 */
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TempDir::TempDir() {
  // mkdtemp replaces the Xs in place, so the template must be a writable array.
  char tmpl[] = "/tmp/gsm-test-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload of remove_all keeps the destructor from throwing.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  // The temporary stream is flushed and closed at the end of the statement, so the bytes are on
  // disk when write returns; an existing file is overwritten.
  std::ofstream(file(name), std::ios::binary) << bytes;
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  // A missing file gives an empty string. The extra parentheses stop the line from being read as a
  // function declaration.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ScopedProgramFolder::ScopedProgramFolder(const std::string& folder) {
  const char* old = std::getenv("GSM_SERVICE_HOME");
  // had_ tells an unset variable apart from one set to an empty value, so the destructor can
  // restore the first state exactly.
  had_ = old != nullptr;
  if (had_) old_ = old;
  ::setenv("GSM_SERVICE_HOME", folder.c_str(), 1);
}

ScopedProgramFolder::~ScopedProgramFolder() {
  if (had_) ::setenv("GSM_SERVICE_HOME", old_.c_str(), 1);
  else ::unsetenv("GSM_SERVICE_HOME");
}
