// Passwords for the command-line tools: from a file or standard input, and the
// argument form wiped from the process's argument memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "PasswordArg.h"
#include "TempDir.h"

TEST(PasswordArg, FirstLineOfTheFileWithoutLineEndOrByteOrderMark) {
  TempDir dir;
  const std::pair<std::string, std::string> table[] = {
      {"11112222", "11112222"},
      {"11112222\n", "11112222"},
      {"11112222\r\nsecond line\r\n", "11112222"},
      {"\xEF\xBB\xBF" "11112222\r\n", "11112222"},
      {" pass word \n", " pass word "},             // blanks are part of a password
      {"\xCF\xE0\xF0\xEE\xEB\xFC\r\n", "Пароль"},     // cp1251, as the program writes files
      {"\xEF\xBB\xBFПароль\n", "Пароль"},              // UTF-8 from an editor
      {"\n", ""},                                     // an empty first line is an empty password
  };
  std::istringstream noInput;
  for (const auto& [content, password] : table) {
    dir.write("pw", content);
    EXPECT_EQ(ReadPasswordFile(dir.file("pw"), noInput), password) << content;
  }
  std::istringstream in("\xEF\xBB\xBF" "from stdin\r\nrest\n");
  EXPECT_EQ(ReadPasswordFile("-", in), "from stdin");
}

TEST(PasswordArg, UnusableFilesAreRussianErrorsNamingTheFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("folder"));
  dir.write("empty", "");
  const std::pair<std::string, std::string> table[] = {
      {dir.file("missing"), "Файл пароля не найден: " + dir.file("missing")},
      {dir.file("folder"), "Не удается прочитать файл пароля: " + dir.file("folder")},
      {dir.file("empty"), "Файл пароля пуст: " + dir.file("empty")},
      {"-", "Пароль не получен со стандартного ввода"},
  };
  for (const auto& [path, text] : table) {
    std::istringstream emptyInput;
    try {
      ReadPasswordFile(path, emptyInput);
      ADD_FAILURE() << path << " was read";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  }
}

TEST(PasswordArg, BlankArgumentWipesEveryByteInPlace) {
  char argv[] = "meterctl\0--password\0Secret77\0type";
  char* value = argv + 20;
  BlankArgument(value);
  EXPECT_EQ(std::string(argv, sizeof argv - 1), std::string("meterctl\0--password\0\0\0\0\0\0\0\0\0\0type", sizeof argv - 1));
  BlankArgument(nullptr);  // nothing to wipe
}
