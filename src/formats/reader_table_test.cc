/*
 * Checks the reader table against what depends on it: the format chosen for a file name, the usage
 * text, and the fuzz targets and corpora in the source tree. The tests walk reader_table() rather
 * than naming formats, so a new entry in the table is checked without a change here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "formats/reader_choice.h"

namespace {

bool is_directory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TEST(ReaderTable, EveryReaderIsChosenByItsExtensionInAnyCase) {
  // An empty table would let the loop below pass without checking anything.
  ASSERT_FALSE(reader_table().empty());
  std::set<std::string> extensions;
  for (const ReaderEntry& reader : reader_table()) {
    const std::string extension = reader.extension;
    // input_format_of returns the first entry that matches, so a second one with the same
    // extension could not be chosen.
    EXPECT_TRUE(extensions.insert(extension).second) << extension << " twice";
    std::string upper = extension;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    EXPECT_EQ(input_format_of("m." + extension), reader.format) << extension;
    EXPECT_EQ(input_format_of("dir.x/m." + upper), reader.format) << extension;
    // Only the last extension of the last component counts.
    EXPECT_EQ(input_format_of("m." + extension + ".bak"), InputFormat::kList) << extension;
    // The last dot stands before the last slash here, so the extension is empty and the name falls
    // to the list.
    EXPECT_EQ(input_format_of("m." + extension + "/m"), InputFormat::kList) << extension;
  }
}

TEST(ReaderTable, TheListIsStreamedAndEveryOtherReaderReadsWholeFiles) {
  size_t lists = 0;
  for (const ReaderEntry& reader : reader_table()) {
    // read_mesh_file passes over an entry whose read is null, so only the list may have none.
    EXPECT_EQ(reader.read == nullptr, reader.format == InputFormat::kList) << reader.extension;
    if (reader.format == InputFormat::kList) ++lists;
  }
  EXPECT_EQ(lists, 1u);
}

TEST(ReaderTable, EveryReaderHasItsFuzzTargetAndCorpus) {
  const std::string fuzz = std::string(GLAMBER_SOURCE_DIR) + "/fuzz/";
  std::set<std::string> targets;
  for (const ReaderEntry& reader : reader_table()) {
    const std::string target = reader.fuzz_target;
    EXPECT_TRUE(targets.insert(target).second) << target << " twice";
    // With position 0, rfind can match only at the start, which makes this a prefix test.
    EXPECT_EQ(target.rfind("fuzz_", 0), 0u) << target;
    EXPECT_TRUE(is_file(fuzz + target + ".cc")) << target;
    EXPECT_TRUE(is_directory(fuzz + "corpus/" + target)) << target;
  }
}

TEST(ReaderTable, TheUsageNamesTheReadersInTheTablesOrder) {
  const std::string usage = reader_usage();
  size_t from = 0;
  for (const ReaderEntry& reader : reader_table()) {
    EXPECT_NE(std::string(reader.usage).find(std::string(".") + reader.extension),
              std::string::npos)
        << reader.usage;
    // Searching from the end of the previous name is what checks the order.
    const size_t at = usage.find(reader.usage, from);
    ASSERT_NE(at, std::string::npos) << reader.usage << " in " << usage;
    from = at + std::string(reader.usage).size();
  }
  EXPECT_EQ(from, usage.size()) << usage;
}

}  // namespace
