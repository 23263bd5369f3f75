/*
 * Checks how a language code is taken from installer-language.txt. installer_language_code maps
 * one exact numeric identifier, after trimming ASCII and Unicode white space, to a two-letter
 * code, and gives "" for anything else. installer_language reads that file beside a given
 * executable path and gives "" when the file or the path is absent.
 */
#include <gtest/gtest.h>

#include "core/api/installer_language.h"
#include "core/util/file_io.h"
#include "support/temp_dir.h"

namespace orvale {
namespace {

TEST(InstallerLanguage, KnownIdentifiersOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1026", "bg"}, {"1031", "de"}, {"1032", "el"}, {"1033", "en"}, {"1034", "es"},
      {"3082", "es"}, {"1036", "fr"}, {"1040", "it"}, {"1049", "ru"}, {"1055", "tr"},
      {"1031\n", "de"}, {"\r\n\t 1031 \r\n", "de"},
      {"\xc2\xa0" "1049\xe2\x80\x83", "ru"},  // Unicode white space is trimmed too
      {"1027", ""}, {"01031", ""}, {"103", ""}, {"10 31", ""}, {"", ""}, {"de", ""},
      {"1031\xff", ""},  // not UTF-8
  };
  // A leading zero, an inner space, a partial or unknown number, letters, or invalid UTF-8 all
  // give "". Two identifiers, 1034 and 3082, both give "es".
  for (const auto& [content, code] : cases)
    EXPECT_EQ(installer_language_code(content), code) << "content: " << content;
}

TEST(InstallerLanguage, ReadsTheFileBesideTheExecutable) {
  testing::TempDir dir;
  const auto executable = dir / "orvale";
  EXPECT_EQ(installer_language(executable), "");  // no file
  // The file's CRLF ending shows that trimming also applies when the value is read through a file.
  ASSERT_TRUE(write_file_atomic(dir / "installer-language.txt", "3082\r\n").ok());
  EXPECT_EQ(installer_language(executable), "es");
  EXPECT_EQ(installer_language(std::nullopt), "");
  // Beside the running test binary there is none.
  ASSERT_TRUE(executable_path().has_value());
  EXPECT_TRUE(std::filesystem::exists(*executable_path()));
}

}  // namespace
}  // namespace orvale
